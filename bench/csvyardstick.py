#!/usr/bin/python3
"""The yardstick of saving a list as CSV: Python's csv module writing the rows of lists_bench's
list (the same generator) as the program writes them: UTF-8 with a byte-order mark, ';' between
fields, CRLF line ends, the heading row first. The rows are made in memory beforehand; only the
writing is timed, as the program's save is timed from a grid that holds them.

    /usr/bin/python3 bench/csvyardstick.py [rows] [runs]

Prints the median seconds of the runs and the file's size."""

import csv
import datetime
import os
import statistics
import sys
import tempfile
import time

WORDS = ["Болт", "Шайба", "Втулка", "Корпус", "Гайка",
         "Ёрш", "Кронштейн", "Ось", "Пружина", "Фланец"]


def rows(count):
    """lists_bench's ListRandom: a 64-bit linear congruential generator from seed 17."""
    state = 17
    mask = (1 << 64) - 1

    def bounded(n):
        nonlocal state
        state = (state * 6364136223846793005 + 1442695040888963407) & mask
        return (state >> 33) % n

    first = datetime.date(2026, 1, 1)
    out = []
    for r in range(count):
        word = WORDS[bounded(10)]
        name = "%s М%d" % (word, bounded(100))
        date = (first + datetime.timedelta(days=bounded(365))).strftime("%d.%m.%Y")
        cents = bounded(100000)
        price = "%d,%02d" % (cents // 100, cents % 100)
        quantity = str(bounded(1000))
        out.append(["%04d" % (r % 10000), name, date, price, quantity])
    return out


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    table = rows(count)
    heading = ["№ карт.", "Наименование ЧТО", "Дата", "Цена", "Кол-во"]
    seconds = []
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "list.csv")
        for _ in range(runs):
            start = time.perf_counter()
            with open(path, "w", encoding="utf-8-sig", newline="") as f:
                writer = csv.writer(f, delimiter=";", lineterminator="\r\n")
                writer.writerow(heading)
                writer.writerows(table)
            seconds.append(time.perf_counter() - start)
        size = os.path.getsize(path)
    print("rows %d, median of %d runs %.3f s, %d bytes" % (count, runs, statistics.median(seconds), size))


if __name__ == "__main__":
    main()
