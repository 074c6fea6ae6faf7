#pragma once
// What every fuzz target needs around its checks: a folder for its scratch files, its input read
// a byte at a time, and the way it reports a finding.
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

// The target's folder for its files, with a trailing separator: on a memory file system where
// there is one, as every write ends in a flush to disk; removed when the target ends. One per
// process (a target is an executable of its own).
inline const QString& scratchFolder(const char* target)
{
    static const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                    ? QStringLiteral("/dev/shm")
                                    : QDir::tempPath();
    static QTemporaryDir dir(base + QLatin1Char('/') + QLatin1String(target) +
                             QStringLiteral("-XXXXXX"));
    static const QString path = dir.path() + QLatin1Char('/');
    return path;
}

// The input, read a byte at a time; past its end every byte reads as 0.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_pos >= m_size; }
    int byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    int below(int n) { return n <= 0 ? 0 : byte() % n; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A finding: said on standard error and the input stopped, so that libFuzzer keeps it.
[[noreturn]] inline void finding(const char* target, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

} // namespace fuzzsupport
