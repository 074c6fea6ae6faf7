#pragma once

#include <QString>

namespace testsupport {

// The interpreter that carries Debian's independent table readers (python3-dbfread,
// python3-dbf): the system's own, which a python3 earlier on PATH (pyenv, a venv) does not
// share its modules with.
QString systemPython();

} // namespace testsupport
