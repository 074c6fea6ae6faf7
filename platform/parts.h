#pragma once

#include <QtGlobal>
#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace platform {

// Long readings of an opened result (a listing, a worksheet) are split into parts read side by
// side on the processor's cores while the user-interface thread waits for them; the parts only
// read what they share.

// How many parts are worth it for count rows: one per 16,384 rows, at most one per core (and 8).
inline int partsFor(qsizetype count)
{
    const qsizetype cores = std::clamp<qsizetype>(std::thread::hardware_concurrency(), 1, 8);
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

} // namespace platform
