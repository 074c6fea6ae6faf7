"""Drives the built program as a user does: the program copied into a fresh program folder with
tables written by python3-dbf, started on the X server of the test run, its windows found through
the accessibility bus (pyatspi), the mouse and keys sent as real X input (xdotool), and the
tables read back afterwards with dbfread."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import unittest

import dbf
import dbfread
import pyatspi

STOREKEEPERS = ["1. Ардинова О.Т.", "2. Бранцева Р.Г.", "3. Гольдина Ф.Ш.",
                "4. Дервенко Я.Ю.", "5. Жилкова Ц.Э."]


def write_table(path, fields, records):
    """A dBASE III table with the Windows-1251 code page, as the supplying systems write it."""
    table = dbf.Table(path, fields, dbf_type="db3", codepage="cp1251")
    table.open(dbf.READ_WRITE)
    for record in records:
        table.append(record)
    table.close()


def write_catalogue(folder, records):
    """records: (name, price) pairs."""
    write_table(os.path.join(folder, "KACZCH.DBF"),
                "NCHTO C(50); CHTO C(18); OCN N(14,2); VES N(12,3); EI C(2); CI C(2); KZK C(6)",
                [(name, str(8000000 + i), price, 1.25, "01", "03", "123456")
                 for i, (name, price) in enumerate(records)])


def write_waybills(folder, lines):
    """lines: (workshop, name, quantity, waybill number, price)."""
    write_table(os.path.join(folder, "ARA.DBF"),
                "CI C(2); NCHTO C(50); KOL N(10,0); NAKL N(6,0); OCN N(12,2)", lines)


def read_table(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return []
    return [dict(r) for r in dbfread.DBF(path, encoding="cp1251", char_decode_errors="strict")]


def wait_for(condition, seconds=10.0, what="condition"):
    end = time.monotonic() + seconds
    while True:
        try:
            value = condition()
        except Exception:  # the accessible tree changes under us while windows come and go
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True)
    time.sleep(0.25)


def keys(*names):
    xdotool("key", "--delay", "80", *names)


def type_text(text):
    xdotool("type", "--delay", "100", text)


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def find_all(root, role, name=None, depth=8):
    """Accessibles under root with this role (and name), not looking into grids' cells."""
    found = []
    if depth < 0:
        return found
    for child in children(root):
        if child is None:
            continue
        if child.getRoleName() == role and (name is None or child.name == name):
            found.append(child)
        if child.getRoleName() not in ("table", "list"):
            found.extend(find_all(child, role, name, depth - 1))
    return found


def find(root, role, name=None):
    found = find_all(root, role, name)
    if not found:
        raise LookupError(f"no {role} {name!r}")
    return found[0]


def centre(accessible):
    e = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2


def click(accessible, offset=None):
    x, y = centre(accessible)
    if offset:
        e = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y = e.x + offset[0] if offset[0] >= 0 else e.x + e.width + offset[0], y
    xdotool("mousemove", str(x), str(y), "sleep", "0.05", "click", "1")


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def active(accessible):
    """Whether the window is the active one, which its keys go to."""
    return accessible.getState().contains(pyatspi.STATE_ACTIVE)


class FocusWatch:
    """What the accessibility bus says gets the focus from now on, as a screen reader follows it:
    the sources of the focus events, in the order they came."""

    def __init__(self):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.focused = []
        pyatspi.Registry.registerEventListener(self._on_focus, "object:state-changed:focused")

    def _on_focus(self, event):
        if event.detail1:
            self.focused.append(event.source)

    def wait_for(self, condition, seconds=10.0, what="the focus"):
        """The first accessible focused since the watch began for which condition holds."""
        def found():
            while self.context.pending():
                self.context.iteration(False)
            return next((a for a in self.focused if condition(a)), None)
        return wait_for(found, seconds, what)

    def stop(self):
        pyatspi.Registry.deregisterEventListener(self._on_focus, "object:state-changed:focused")


def do_action(accessible, name):
    """Runs the accessible's action of that name, as an assistive technology does."""
    actions = accessible.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if name not in names:
        raise LookupError(f"no action {name!r} of {accessible.name!r}: {names}")
    actions.doAction(names.index(name))


def pick_storekeeper(window, number):
    """Chooses storekeeper number (1 to 5) in the window's storekeeper box by keys."""
    combo = [c for c in find_all(window, "combo box")
             if STOREKEEPERS[0] in [i.name for i in children(c.getChildAtIndex(0))]][-1]
    click(combo)
    keys("ctrl+a")
    type_text(str(number))
    return combo


class Grid:
    def __init__(self, table):
        self.table = table
        self.cells = table.queryTable()

    def cell(self, row, column):
        """Body rows from 0 (the heading row is not a row of the accessible table)."""
        return self.cells.getAccessibleAt(row, column)

    def text(self, row, column):
        return self.cell(row, column).name

    def rows(self):
        return self.cells.nRows

    def click(self, row, column):
        click(self.cell(row, column))


class Program:
    """The program in a fresh program folder of its own."""

    def __init__(self, executable):
        self.folder = tempfile.mkdtemp(prefix="sklad-e2e-")
        # The program finds its tables beside its executable file (the resolved path of the
        # running image), so the program folder gets a copy, not a link.
        shutil.copy2(executable, os.path.join(self.folder, "sklad"))
        self.process = None
        self.app = None

    def start(self, locale="ru_RU.UTF-8"):
        """Starts the program under that locale (the PC's regional settings)."""
        env = dict(os.environ, LC_ALL=locale, LANG=locale, QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.log = open(os.path.join(self.folder, "program.log"), "w")
        self.process = subprocess.Popen([os.path.join(self.folder, "sklad")], cwd=self.folder,
                                        env=env, stdout=self.log, stderr=subprocess.STDOUT)
        desktop = pyatspi.Registry.getDesktop(0)

        def application():
            self.assert_running()
            for app in children(desktop):
                if app is not None and app.get_process_id() == self.process.pid:
                    frames = [c for c in children(app) if c.getRoleName() == "frame"]
                    if frames and showing(frames[0]):
                        return app
            return None

        self.app = wait_for(application, 20, "the program's main window")
        time.sleep(0.5)
        return self

    def assert_running(self):
        if self.process.poll() is not None:
            self.log.flush()
            with open(os.path.join(self.folder, "program.log")) as log:
                output = log.read()
            raise AssertionError(f"the program ended with status {self.process.returncode}:\n"
                                 + output)

    def window(self, title):
        """A top-level window of the program by its caption, once it is shown."""
        def shown():
            for child in children(self.app):
                if child is not None and child.name == title and showing(child):
                    return child
            return None
        return wait_for(shown, 10, "window " + title)

    def message_box(self):
        """The message box open now: its window and its text."""
        def box():
            self.assert_running()
            for child in children(self.app):
                if child is None or not showing(child):
                    continue
                if child.getRoleName() in ("alert", "dialog") and child.name == "Склад":
                    labels = [l.name for l in find_all(child, "label") if l.name]
                    return child, " ".join(labels)
            return None
        return wait_for(box, 10, "a message box")

    def answer_box(self, key="Return"):
        box, text = self.message_box()
        time.sleep(0.3)  # read it first
        keys(key)
        wait_for(lambda: not showing(box) or box not in children(self.app), 10, "the box to close")
        self.assert_running()
        return text

    def press_in_box(self, caption):
        """Clicks the button of that caption in the message box open now; returns the box's text."""
        box, text = self.message_box()
        time.sleep(0.3)  # read it first
        click(find(box, "push button", caption))
        wait_for(lambda: not showing(box) or box not in children(self.app), 10, "the box to close")
        self.assert_running()
        return text

    def no_message_box(self):
        for child in children(self.app):
            if child is not None and showing(child) and child.name == "Склад":
                return False
        return True

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if getattr(self, "log", None):
            self.log.close()

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


# The built program's executable: the test modules take it from their command line.
PROGRAM = os.environ.get("SKLAD_PROGRAM", "")


class ProgramCase(unittest.TestCase):
    """A test that starts the program afresh in a program folder of its own, with the catalogue
    and waybill tables of the class, under the class's locale."""

    catalogue = []
    waybills = []
    locale = "ru_RU.UTF-8"

    def setUp(self):
        if os.environ.get("SKLAD_NO_XSERVER"):
            self.skipTest("no X server: " + os.environ["SKLAD_NO_XSERVER"])
        self.program = Program(PROGRAM)
        write_catalogue(self.program.folder, self.catalogue)
        write_waybills(self.program.folder, self.waybills)
        self.addCleanup(self.program.remove)
        self.addCleanup(self.program.stop)
        self.program.start(self.locale)
        self.main = self.program.window("Ввод остатков")
        self.grid = Grid(find(self.main, "table"))

    def table(self, name):
        return read_table(self.program.folder, name)

    def button(self, window, name):
        return find(window, "push button", name)


def main():
    """Runs the module's tests; the first argument may name the program (--program=PATH)."""
    global PROGRAM
    if len(sys.argv) > 1 and sys.argv[1].startswith("--program="):
        PROGRAM = sys.argv.pop(1).split("=", 1)[1]
    unittest.main(module="__main__", verbosity=2)
