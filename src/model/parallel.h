#pragma once

#include <thread>

// Runs work(begin, end, part) over [0, count): on this thread alone for a
// small count, else split between this thread (part 1) and one helper
// thread (part 0), which has finished when this returns. Only for work
// whose items are independent of each other and touch nothing shared.
template<typename Work> void runInTwoParts(int count, int threshold, Work work)
{
    if (count < threshold) {
        work(0, count, 0);
        return;
    }
    const int half = count / 2;
    std::thread helper([&work, half] { work(0, half, 0); });
    work(half, count, 1);
    helper.join();
}
