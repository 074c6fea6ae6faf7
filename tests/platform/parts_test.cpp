// Parts of a long reading on a process bound to one core: run under "taskset -c 0".

#include "platform/parts.h"

#include <atomic>
#include <gtest/gtest.h>

TEST(PartsOnOneCore, AReadingOnOneAllowedCoreIsOnePart)
{
    ASSERT_EQ(platform::usableCores(), 1) << "run bound to one core";
    EXPECT_EQ(platform::partsFor(qsizetype(1) << 24), 1);

    std::atomic<int> ran = 0;
    EXPECT_FALSE(platform::runParts(platform::partsFor(qsizetype(1) << 24), [&](int) { ++ran; }));
    EXPECT_EQ(ran, 1);
}
