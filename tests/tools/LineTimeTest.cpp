// The line's time, exact to the microsecond with times the test chooses.
#include "LineTime.h"

#include <gtest/gtest.h>

namespace {

using sim::LineTime;
using sim::Us;

TEST(LineTime, CharacterAndSilenceTimes) {
    struct Row {
        int rate;
        bool parity;
        int stopBits;
        Us charUs, silenceUs;
    };
    const Row rows[] = {
        {9600, false, 1, 1042, 3646},  // 10 bits
        {9600, true, 1, 1146, 4011},   // 11 bits
        {9600, false, 2, 1146, 4011},  // 11 bits
        {9600, true, 2, 1250, 4375},   // 12 bits
        {4800, false, 1, 2084, 7292},
        {19200, false, 1, 521, 1750},  // from 19200 up the silence is fixed
        {115200, false, 1, 87, 1750},
    };
    for (const Row& r : rows) {
        LineTime line;
        line.SetFormat(r.rate, r.parity, r.stopBits);
        EXPECT_EQ(line.CharUs(), r.charUs) << r.rate << ' ' << r.parity << ' ' << r.stopBits;
        EXPECT_EQ(line.SilenceUs(), r.silenceUs) << r.rate << ' ' << r.parity << ' ' << r.stopBits;
    }
}

TEST(LineTime, BytesInFollowEachOtherByACharacter) {
    LineTime line;
    line.SetFormat(9600, false, 1);
    ByteArray rx;
    const std::uint8_t request[8] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
    line.Receive(request, 4, 1000, rx);
    EXPECT_EQ(line.LastByteUs(), 1000 + 4 * 1042);
    // The rest, handed over sooner than the line could carry it, queues behind.
    line.Receive(request + 4, 4, 2000, rx);
    EXPECT_EQ(line.LastByteUs(), 1000 + 8 * 1042);
    EXPECT_EQ(rx, ByteArray(request, request + 8));
    // After a pause the next byte starts when it is handed over.
    line.Receive(request, 1, 50000, rx);
    EXPECT_EQ(line.LastByteUs(), 50000 + 1042);
}

TEST(LineTime, BytesOutAtTheirCharacterTimeOneChunkAfterAnother) {
    LineTime line;
    line.SetFormat(9600, false, 1);
    EXPECT_EQ(line.Out(10000, 7, 9999), 0u);
    EXPECT_EQ(line.NextOutUs(10000, 0), 10000u);
    EXPECT_EQ(line.Out(10000, 7, 10000), 0u);
    EXPECT_EQ(line.NextOutUs(10000, 0), 11042u);
    EXPECT_EQ(line.Out(10000, 7, 11041), 0u);
    EXPECT_EQ(line.Out(10000, 7, 11042), 1u);
    EXPECT_EQ(line.Out(10000, 7, 13200), 3u);
    EXPECT_EQ(line.NextOutUs(10000, 3), 10000u + 4 * 1042);
    EXPECT_EQ(line.Out(10000, 7, 99999), 7u);
    line.ChunkDone();
    // A chunk due while the one before was still on the line starts after its last byte.
    const Us end = 10000 + 7 * 1042;
    EXPECT_EQ(line.NextOutUs(12000, 0), end);
    EXPECT_EQ(line.Out(12000, 5, end - 1), 0u);
    EXPECT_EQ(line.Out(12000, 5, end + 1042), 1u);
}

TEST(LineTime, BytesThatMeetAReplyAreLost) {
    LineTime line;
    line.SetFormat(9600, false, 1);
    ASSERT_EQ(line.Out(10000, 7, 10000), 0u);  // the reply is on the line until 17294
    ByteArray rx;
    const std::uint8_t bytes[3] = {0x11, 0x22, 0x33};
    line.Receive(bytes, 3, 7000, rx);  // 7000..10126: the last one overlaps the reply
    EXPECT_EQ(rx, (ByteArray{0x11, 0x22}));
    rx.clear();
    line.Receive(bytes, 3, 16500, rx);  // 16500..19626: the first one overlaps
    EXPECT_EQ(rx, (ByteArray{0x22, 0x33}));
    EXPECT_EQ(line.BytesLost(), 2);
}

TEST(LineTime, InstantTakesNoTimeAndLosesNothing) {
    LineTime line(true);
    line.SetFormat(9600, false, 1);
    EXPECT_EQ(line.CharUs(), 0u);
    EXPECT_EQ(line.Out(500, 7, 499), 0u);
    EXPECT_EQ(line.Out(500, 7, 500), 7u);
    ByteArray rx;
    const std::uint8_t b = 1;
    line.Receive(&b, 1, 500, rx);
    EXPECT_EQ(rx.size(), 1u);
    EXPECT_EQ(line.LastByteUs(), 500u);
    EXPECT_EQ(line.BytesLost(), 0);
}

}  // namespace
