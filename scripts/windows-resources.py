#!/usr/bin/env python3
"""Checks that a 64-bit Windows executable carries the program's resources.

    scripts/windows-resources.py sklad.exe 1.0.0

Reads the resource section through the PE headers (no Windows tool needed): the icon group must
hold the 16, 32, 48 and 256 pixel pictures, the version information must name the product
"Склад" with the given version, and the manifest must ask for per-monitor DPI awareness and the
common controls 6 and name Windows 10 as a supported system. Prints each fault and exits 1.
"""
import re
import struct
import sys

ICON_GROUP, VERSION, MANIFEST = 14, 16, 24


def resources(data):
    """Each resource type's entries (their bytes), by type number."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    # PE32+: the data directories start 112 bytes into the optional header; the third is the
    # resource table.
    rva = struct.unpack_from("<I", data, pe + 24 + 112 + 2 * 8)[0]
    table = pe + 24 + optional_size
    for i in range(sections):
        _, _, address, raw_size, raw_at = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if rva and address <= rva < address + raw_size:
            base = raw_at + rva - address
            break
    else:
        return {}

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", data, base + offset + 12)
        return [struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
                for i in range(named + numbered)]

    def leaves(offset):
        for _, target in entries(offset):
            if target & 0x80000000:
                yield from leaves(target & 0x7FFFFFFF)
            else:
                at, size = struct.unpack_from("<II", data, base + target)
                yield data[base + at - rva:base + at - rva + size]

    return {kind: list(leaves(target & 0x7FFFFFFF)) for kind, target in entries(0)}


def version_text(info, key):
    """A text of the version information: the key and its value, in UTF-16, 32-bit aligned."""
    found = re.search(key.encode("utf-16-le") + b"\0\0(?:\0\0)?((?:[^\0].|\0[^\0])*)\0\0", info,
                      re.S)
    return found.group(1).decode("utf-16-le") if found else None


def faults(exe, version):
    kinds = resources(open(exe, "rb").read())
    found = []
    sizes = set()
    for group in kinds.get(ICON_GROUP, []):
        count = struct.unpack_from("<H", group, 4)[0]
        sizes |= {struct.unpack_from("<B", group, 6 + 14 * i)[0] or 256 for i in range(count)}
    if sorted(sizes) != [16, 32, 48, 256]:
        found.append("the icon has the sizes %s, not 16, 32, 48 and 256" % sorted(sizes))
    info = b"".join(kinds.get(VERSION, []))
    for key, wanted in (("ProductName", "Склад"), ("FileDescription", "Склад"),
                        ("ProductVersion", version), ("FileVersion", version)):
        if version_text(info, key) != wanted:
            found.append("%s is %r, not %r" % (key, version_text(info, key), wanted))
    manifest = b"".join(kinds.get(MANIFEST, [])).decode("utf-8", "replace")
    for part in ("PerMonitorV2", "Microsoft.Windows.Common-Controls",
                 "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"):
        if part not in manifest:
            found.append("the manifest lacks " + part)
    return found


if __name__ == "__main__":
    exe, version = sys.argv[1], sys.argv[2]
    problems = faults(exe, version)
    for problem in problems:
        print("%s: %s" % (exe, problem), file=sys.stderr)
    sys.exit(1 if problems else 0)
