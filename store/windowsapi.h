#pragma once

// The Windows API where the engine calls the system itself (file locks, code pages), without
// the min and max macros that would break std::min, std::max and Qt's own headers. Elsewhere
// it adds nothing.

#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
