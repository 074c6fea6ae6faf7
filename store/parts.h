#pragma once

#include <QtGlobal>
#include <algorithm>
#include <bit>
#include <exception>
#include <thread>
#include <vector>

#if defined(Q_OS_LINUX)
#include <sched.h>
#elif defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace store {

// Long readings of an opened result (a listing, a worksheet) are split into parts read side by
// side on the processor's cores while the user-interface thread waits for them; the parts only
// read what they share.

// The cores this process may run on: a process bound to some of them (taskset, start /affinity,
// the task manager) gets no more parts than it has cores, where the count of the machine's
// cores would have its parts take turns on one.
inline int usableCores()
{
#if defined(Q_OS_LINUX)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return std::max(CPU_COUNT(&allowed), 1);
#elif defined(Q_OS_WIN)
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(quint64(process));
#endif
    return std::max(int(std::thread::hardware_concurrency()), 1);
}

// How many parts are worth it for count rows: one per 16,384 rows, at most one per usable core
// (and 8).
inline int partsFor(qsizetype count)
{
    const qsizetype cores = std::clamp<qsizetype>(usableCores(), 1, 8);
    return int(std::clamp<qsizetype>(count / (1 << 14), 1, cores));
}

// Runs run(part) for every part, the first on this thread, the others side by side, and
// returns the error of the first part in order that failed (none when all went through).
template <typename Run> std::exception_ptr runParts(int parts, Run run)
{
    std::vector<std::exception_ptr> errors(static_cast<size_t>(parts));
    const auto guarded = [&](int part) {
        try {
            run(part);
        } catch (...) {
            errors[size_t(part)] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        for (int part = 1; part < parts; ++part)
            threads.emplace_back(guarded, part);
        guarded(0);
    }
    for (const std::exception_ptr& error : errors) {
        if (error)
            return error;
    }
    return {};
}

} // namespace store
