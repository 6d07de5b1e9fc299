/*
 * Checks how a list of register addresses is grouped into runs of neighbours, each given by its
 * first register, its length and the places in the input that it serves, with a cap on the length.
 */
#include "ReadRuns.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* what;
    std::vector<std::uint16_t> registers;
    std::uint16_t most;
    // first, count and the places given, run by run
    std::vector<ReadRuns::Run> runs;
};

TEST(ReadRuns, GroupsNeighboursInTheOrderGiven) {
    // For 0F, 0E, 10 the run starts at 0E and holds 3 registers, and asked lists the input places
    // 0, 1, 2. A register given twice adds a place but not to the count, so 04, 05, 04 gives count
    // 2 with three places.
    const Case cases[] = {
        {"one register", {0x21}, 125, {{0x21, 1, {0}}}},
        {"neighbours in any order", {0x0F, 0x0E, 0x10}, 125, {{0x0E, 3, {0, 1, 2}}}},
        {"a gap splits", {0x00, 0x01, 0x03}, 125, {{0x00, 2, {0, 1}}, {0x03, 1, {2}}}},
        {"runs in the order of their first given",
         {0x21, 0x00, 0x01},
         125,
         {{0x21, 1, {0}}, {0x00, 2, {1, 2}}}},
        {"a register given twice is asked once", {0x04, 0x05, 0x04}, 125, {{0x04, 2, {0, 1, 2}}}},
        {"a run no longer than most",
         {0, 1, 2, 3, 4},
         2,
         {{0, 2, {0, 1}}, {2, 2, {2, 3}}, {4, 1, {4}}}},
        {"nothing given", {}, 125, {}},
    };
    for (const Case& c : cases) {
        const auto runs = ReadRuns::Group(c.registers, c.most);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].first, c.runs[i].first) << c.what;
            EXPECT_EQ(runs[i].count, c.runs[i].count) << c.what;
            EXPECT_EQ(runs[i].asked, c.runs[i].asked) << c.what;
        }
    }
}

}  // namespace
