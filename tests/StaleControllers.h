// Whether the instrument ended on every controller's final value: each
// controller of `expected` whose last value on the wire (`ended`) differs is
// reported, and the number of them returned.
#pragma once

#include <gtest/gtest.h>
#include <map>

inline int expectEveryFinalValue (const std::map<int, int>& expected, const std::map<int, int>& ended)
{
    int stale = 0;

    for (auto [controller, value] : expected)
    {
        const auto found = ended.find (controller);
        EXPECT_TRUE (found != ended.end() && found->second == value)
            << "controller " << controller << " ends on " << (found == ended.end() ? -1 : found->second) << ", not " << value;
        stale += (found == ended.end() || found->second != value) ? 1 : 0;
    }

    return stale;
}
