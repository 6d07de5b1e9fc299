// The Telnet / COM port option codec: bytes out, and the decoder on sequences a server sends,
// whole and split at every byte.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Hex.h"
#include "Rfc2217Codec.h"

namespace {

using serial::Rfc2217Codec;
using Bytes = Rfc2217Codec::Bytes;
using Option = Rfc2217Codec::Option;

// FF introduces a Telnet command, so an FF that is meant as a value goes out twice, in plain data
// as well as inside a subnegotiation. The closing FF F0 is a real command and stays single.
TEST(Rfc2217Codec, EncodesDataAndSubCommandsWithEveryFFDoubled) {
    struct Case {
        Bytes got;
        const char* want;
    };
    Bytes data;
    const Bytes frame = Hex("FF 06 00 21 FF FF");
    // Three of the six bytes are FF, so the encoded frame has nine.
    Rfc2217Codec::EncodeData(frame.data(), frame.size(), data);
    // The rate travels as four bytes, highest first: 9600 is 0x2580 and gives 00 00 25 80. With
    // 0x00FF00FF the two FF bytes are doubled, which makes six bytes before the terminator.
    const Case cases[] = {
        {data, "FF FF 06 00 21 FF FF FF FF"},
        {Rfc2217Codec::SetBaudrate(9600), "FF FA 2C 01 00 00 25 80 FF F0"},
        {Rfc2217Codec::SetBaudrate(0x00FF00FF), "FF FA 2C 01 00 FF FF 00 FF FF FF F0"},
        {Rfc2217Codec::SetDatasize(8), "FF FA 2C 02 08 FF F0"},
        {Rfc2217Codec::SetParity(serial::telnet::kParitySpace), "FF FA 2C 03 05 FF F0"},
        {Rfc2217Codec::SetStopsize(2), "FF FA 2C 04 02 FF F0"},
        {Rfc2217Codec::SetControl(serial::telnet::kControlRtsOff), "FF FA 2C 05 0C FF F0"},
        {Rfc2217Codec::PurgeData(serial::telnet::kPurgeBoth), "FF FA 2C 0C 03 FF F0"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, Hex(c.want)) << c.want;
}

// The byte strings are hex text for Hex(). The data and reply columns hold what has piled up after
// the whole input, not the output of a single call.
struct DecodeCase {
    const char* name;
    const char* in;
    const char* data;
    const char* reply;
    std::uint32_t rateAnswers;  // SET-BAUDRATE answers counted
    std::uint32_t rate;         // the latest one's value
};

// A server's answer carries the client's code plus 100, so SET-BAUDRATE, 01 when sent, comes back
// as 65 hex. That is why the row with 01 from the server counts no answer. The short answer is
// counted but yields rate 0, so a caller has to look at the count to tell a bad answer from none.
const DecodeCase kDecodeCases[] = {
    {"plain reply", "01 03 02 00 FA 38 07", "01 03 02 00 FA 38 07", "", 0, 0},
    {"doubled FF", "01 FF FF FF FF 02", "01 FF FF 02", "", 0, 0},
    {"NOP, GA, DM and a stray SE", "01 FF F1 02 FF F9 03 FF F2 FF F0 04", "01 02 03 04", "", 0, 0},
    {"other option's subnegotiation", "FF FA 18 01 FF FF FF F0 07", "07", "", 0, 0},
    {"rate answer amid data", "11 FF FA 2C 65 00 00 25 80 FF F0 22", "11 22", "", 1, 9600},
    {"rate answer with escaped FF", "FF FA 2C 65 00 FF FF 00 FF FF FF F0", "", "", 1, 0x00FF00FF},
    {"two answers", "FF FA 2C 65 00 00 25 80 FF F0 FF FA 2C 65 00 00 4B 00 FF F0", "", "", 2,
     19200},
    {"short rate answer", "FF FA 2C 65 25 80 FF F0", "", "", 1, 0},
    {"unknown options refused", "FF FB 01 FF FD 18 05", "05", "FF FE 01 FF FC 18", 0, 0},
    {"refusals of what we never had need no answer", "FF FC 01 FF FE 18", "", "", 0, 0},
    {"an offer storm is refused once", "FF FB 05 FF FD 06 FF FB 05 FF FD 06 01 FF FB 05 FF FD 06",
     "01", "FF FE 05 FF FC 06", 0, 0},
    {"a refusal is remembered across a withdrawal", "FF FB 05 FF FC 05 FF FB 05 FF FD 05 FF FD 05",
     "", "FF FE 05 FF FC 05", 0, 0},
    {"subnegotiation cut by a command", "FF FA 2C 65 00 00 FF FB 01 09", "09", "FF FE 01", 0, 0},
    {"empty subnegotiation", "FF FA FF F0 08", "08", "", 0, 0},
    {"client-side code from the server", "FF FA 2C 01 00 00 25 80 FF F0", "", "", 0, 0},
    {"notification not awaited", "FF FA 2C 6B 00 FF F0 FF FA 2C 71 FF F0", "", "", 0, 0},
};

class Rfc2217Decode : public ::testing::TestWithParam<DecodeCase> {};

// Both passes must give the same result, so the decoder has to carry a half-read command or
// subnegotiation from one call to the next, and to append to data and reply instead of replacing
// them.
TEST_P(Rfc2217Decode, WholeAndSplitAtEveryByte) {
    const DecodeCase& c = GetParam();
    const Bytes in = Hex(c.in);
    for (bool split : {false, true}) {
        // Each pass needs its own codec: refusals are remembered, so a reused one would leave the
        // reply empty the second time.
        Rfc2217Codec codec;
        Bytes data, reply;
        if (split) {
            for (std::uint8_t b : in) codec.Decode(&b, 1, data, reply);
        } else {
            codec.Decode(in.data(), in.size(), data, reply);
        }
        EXPECT_EQ(data, Hex(c.data)) << (split ? "split" : "whole");
        EXPECT_EQ(reply, Hex(c.reply)) << (split ? "split" : "whole");
        const auto& answer = codec.LastAnswer(serial::telnet::kSetBaudrate);
        EXPECT_EQ(answer.count, c.rateAnswers);
        EXPECT_EQ(Rfc2217Codec::RateOf(answer), c.rate);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Rfc2217Decode, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores, so "doubled
                             // FF" becomes "doubled_FF". Names that differ just in punctuation
                             // would collide, and gtest requires them to be unique.
                             std::string name;
                             for (char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(Rfc2217Codec, OverlongSubnegotiationIsDroppedAndDataAfterItKept) {
    Rfc2217Codec codec;
    Bytes in = Hex("FF FA 2C 65");
    // The filler is zeros because an FF in it could start a command and end the subnegotiation
    // before it grows too long.
    in.insert(in.end(), 10000, 0x00);
    for (std::uint8_t b : Hex("FF F0 01 02")) in.push_back(b);
    Bytes data, reply;
    codec.Decode(in.data(), in.size(), data, reply);
    EXPECT_EQ(data, Hex("01 02"));
    // The content began like a valid rate answer, yet dropping it means that it must not be
    // counted as one either.
    EXPECT_EQ(codec.LastAnswer(serial::telnet::kSetBaudrate).count, 0u);
}

TEST(Rfc2217Codec, NegotiatesWithTheOpeningOfSer2net) {
    Rfc2217Codec codec;
    // Five requests go out at once: we offer binary, suppress-go-ahead and the COM port option,
    // and ask the server for the first two.
    EXPECT_EQ(codec.Start(), Hex("FF FB 00 FF FB 03 FF FB 2C FF FD 00 FF FD 03"));
    EXPECT_FALSE(codec.NegotiationSettled());
    // What ser2net 4.3 sends on connection, then its answer to our requests.
    const Bytes hello =
        Hex("FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C FF FD 03");
    Bytes data, reply;
    // The server's WILL and DO for options we requested are answers and draw no reply. Echo (01)
    // was not requested, so its WILL is refused with DONT, and the later DONT 01 needs nothing.
    codec.Decode(hello.data(), hello.size(), data, reply);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(reply, Hex("FF FE 01"));  // no echo, thank you
    EXPECT_TRUE(codec.NegotiationSettled());
    EXPECT_TRUE(codec.NegotiationAccepted());
    EXPECT_EQ(codec.Local(serial::telnet::kSuppressGoAhead), Option::On);
    EXPECT_EQ(codec.Remote(serial::telnet::kSuppressGoAhead), Option::On);
}

TEST(Rfc2217Codec, RefusalsAndWithdrawals) {
    struct Case {
        const char* server;
        const char* reply;
        bool accepted;
        Option comPort, remoteBinary;
    };
    // Settled means that answers came, accepted that they were favourable: the second row has the
    // COM port on but loses binary and is not accepted. No row answers suppress-go-ahead, so
    // settling does not wait for it.
    const Case cases[] = {
        // Plain Telnet server: binary yes, COM port no.
        {"FF FD 00 FF FB 00 FF FE 2C", "", false, Option::Refused, Option::On},
        // Accepted, then binary withdrawn by the server: we confirm, and the port is unusable.
        {"FF FD 00 FF FB 00 FF FD 2C FF FC 00", "FF FE 00", false, Option::On, Option::Refused},
        // Repeated offers of what is already on are not answered again.
        {"FF FD 00 FF FB 00 FF FD 2C FF FD 2C FF FB 00", "", true, Option::On, Option::On},
        // Offered again after a refusal: taken.
        {"FF FE 2C FF FD 00 FF FB 00 FF FD 2C", "FF FB 2C", true, Option::On, Option::On},
    };
    for (const Case& c : cases) {
        Rfc2217Codec codec;
        // The expected replies depend on these requests being open. In the third row DO 2C answers
        // our offer and is met with silence. In the last row the same DO follows a refusal, counts
        // as a new offer and gets WILL 2C.
        codec.Start();
        const Bytes in = Hex(c.server);
        Bytes data, reply;
        codec.Decode(in.data(), in.size(), data, reply);
        EXPECT_TRUE(codec.NegotiationSettled()) << c.server;
        EXPECT_EQ(codec.NegotiationAccepted(), c.accepted) << c.server;
        EXPECT_EQ(codec.Local(serial::telnet::kComPort), c.comPort) << c.server;
        EXPECT_EQ(codec.Remote(serial::telnet::kBinary), c.remoteBinary) << c.server;
        EXPECT_EQ(reply, Hex(c.reply)) << c.server;
    }
}

TEST(Rfc2217Codec, GarbageNeverGrowsDataBeyondInputNorLosesDataAfterResync) {
    // The fixed seed repeats the same 200 inputs on each run, so a failing round can be reproduced
    // by its number.
    std::mt19937 rng(2217);
    for (int round = 0; round < 200; ++round) {
        Rfc2217Codec codec;
        codec.Start();
        Bytes in(1 + rng() % 400);
        // At least about a quarter of the bytes are FF, so commands, escapes and cut sequences
        // turn up often.
        for (auto& b : in) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
        Bytes data, reply;
        codec.Decode(in.data(), in.size(), data, reply);
        EXPECT_LE(data.size(), in.size());
        // Whatever state garbage left behind, a complete SE and NOP bring it back to data.
        const Bytes resync = Hex("FF F0 FF F1");
        const Bytes frame = Hex("01 03 02 FF FF 38 07");
        // If the garbage ended in a lone FF, the first FF here completes a doubled one and F0 is
        // then plain content. The FF F1 after it still arrives as a complete command, which also
        // cuts an open subnegotiation.
        codec.Decode(resync.data(), resync.size(), data, reply);
        // The resync bytes can themselves leave data behind, as with that F0, so it is cleared
        // before the frame is judged.
        data.clear();
        codec.Decode(frame.data(), frame.size(), data, reply);
        EXPECT_EQ(data, Hex("01 03 02 FF 38 07")) << "round " << round;
    }
}

}  // namespace
