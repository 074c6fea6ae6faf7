// Parts of a long reading on a process bound to one core: run under "taskset -c 0".

#include "store/parts.h"

#include <atomic>
#include <gtest/gtest.h>

TEST(PartsOnOneCore, AReadingOnOneAllowedCoreIsOnePart)
{
    ASSERT_EQ(store::usableCores(), 1) << "run bound to one core";
    EXPECT_EQ(store::partsFor(qsizetype(1) << 24), 1);

    std::atomic<int> ran = 0;
    EXPECT_FALSE(store::runParts(store::partsFor(qsizetype(1) << 24), [&](int) { ++ran; }));
    EXPECT_EQ(ran, 1);
}
