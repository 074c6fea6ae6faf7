// The yardstick of sorting a list by a name: the names of lists_bench's list (the same
// generator), each turned into its strxfrm key in the ru_RU.UTF-8 locale, the keys laid side by
// side in one buffer, a stable sort of row numbers by them, and the names put in that order once.
// Timed as the list's sort is: keys, sort and the reordered list, from names already in memory.
//
//     sklad-sort-yardstick [rows] [runs]     (LOCPATH may name a folder made by localedef)
//
// Prints the median seconds of the runs, the first and the last name of the sorted list and a
// checksum of the order.

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

// lists_bench's ListRandom: a 64-bit linear congruential generator from seed 17.
struct ListRandom
{
    std::uint64_t state = 17;
    int bounded(int n)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return int((state >> 33) % std::uint64_t(n));
    }
};

std::vector<std::string> names(long rows)
{
    static const char* const words[] = {"Болт", "Шайба",     "Втулка", "Корпус",  "Гайка",
                                        "Ёрш",  "Кронштейн", "Ось",    "Пружина", "Фланец"};
    ListRandom random;
    std::vector<std::string> out;
    out.reserve(size_t(rows));
    for (long r = 0; r < rows; ++r) {
        std::string name = words[random.bounded(10)];
        name += " М";
        name += std::to_string(random.bounded(100));
        for (const int n : {365, 100000, 1000})
            random.bounded(n); // the date, the price and the quantity of the row
        out.push_back(std::move(name));
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (!std::setlocale(LC_COLLATE, "ru_RU.UTF-8")) {
        std::fprintf(stderr,
                     "no ru_RU.UTF-8 locale (make one with localedef, name it in LOCPATH)\n");
        return 2;
    }
    const std::vector<std::string> list = names(rows);
    std::vector<double> seconds;
    std::vector<std::string> sorted;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::string keys;
        std::vector<size_t> offsets(list.size() + 1);
        for (size_t i = 0; i < list.size(); ++i) {
            offsets[i] = keys.size();
            const size_t needed = std::strxfrm(nullptr, list[i].c_str(), 0);
            keys.resize(offsets[i] + needed + 1);
            std::strxfrm(keys.data() + offsets[i], list[i].c_str(), needed + 1);
            keys.resize(offsets[i] + needed);
        }
        offsets[list.size()] = keys.size();
        std::vector<int> order(list.size());
        std::iota(order.begin(), order.end(), 0);
        const auto key = [&](int i) {
            return std::string_view(keys).substr(offsets[size_t(i)],
                                                 offsets[size_t(i) + 1] - offsets[size_t(i)]);
        };
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
        sorted.clear();
        sorted.reserve(list.size());
        for (const int i : order)
            sorted.push_back(list[size_t(i)]);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::uint64_t checksum = 0;
    for (const std::string& name : sorted)
        checksum = checksum * 1099511628211ULL + std::hash<std::string>{}(name);
    std::printf("rows %ld, median of %d runs %.3f s, first \"%s\", last \"%s\", checksum %016llx\n",
                rows, runs, seconds[seconds.size() / 2],
                sorted.empty() ? "" : sorted.front().c_str(),
                sorted.empty() ? "" : sorted.back().c_str(), (unsigned long long)checksum);
    return 0;
}
