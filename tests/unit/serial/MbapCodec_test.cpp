// Modbus TCP framing: RTU frames to ADUs and back as golden hex, and the stream reader on
// ADUs whole, split at every byte, and on headers that are not Modbus TCP.
#include <gtest/gtest.h>

#include <string>

#include "Hex.h"
#include "MbapCodec.h"
#include "Module1.h"

namespace {

using namespace serial::mbap;

TEST(MbapCodec, RtuFramesBecomeAdusAndBack) {
    struct Case {
        const char* rtu;  // without its CRC
        std::uint16_t transaction;
        const char* adu;
    };
    const Case cases[] = {
        {"01 03 00 00 00 01", 1, "00 01 00 00 00 06 01 03 00 00 00 01"},
        {"F7 06 00 04 FF FF", 0xABCD, "AB CD 00 00 00 06 F7 06 00 04 FF FF"},
        {"05 83 0B", 0xFFFF, "FF FF 00 00 00 03 05 83 0B"},
        {"00 11", 0, "00 00 00 00 00 02 00 11"},
    };
    for (const Case& c : cases) {
        const Bytes rtu = Module1::WithCRC(Hex(c.rtu));
        const auto adu = FromRtu(rtu, c.transaction);
        ASSERT_TRUE(adu) << c.rtu;
        EXPECT_EQ(Encode(*adu), Hex(c.adu)) << c.rtu;
        EXPECT_EQ(ToRtu(*adu), rtu) << c.rtu;
    }
    // Only a whole frame has a PDU to send: its CRC right, a function in it, 256 bytes at most.
    Bytes badCrc = Module1::WithCRC(Hex("01 03 00 00 00 01"));
    badCrc.back() ^= 1;
    const Bytes longest = Module1::WithCRC(Bytes(254, 0x10));
    EXPECT_TRUE(FromRtu(longest, 1));
    for (const Bytes& bad :
         {badCrc, Module1::WithCRC(Hex("01")), Bytes{}, Module1::WithCRC(Bytes(255, 0x10))})
        EXPECT_FALSE(FromRtu(bad, 1)) << Module1::GetHEXString(bad);
}

TEST(MbapCodec, ExceptionRepliesKeepTheRequestsIdentifierAndUnit) {
    const Adu request{0x1234, 9, Hex("03 00 00 00 01")};
    EXPECT_EQ(Encode(ExceptionOf(request, kTargetFailed)), Hex("12 34 00 00 00 03 09 83 0B"));
}

TEST(MbapCodec, ReaderTakesAdusHoweverTheStreamIsCut) {
    const Bytes stream =
        Hex("00 01 00 00 00 05 01 03 02 00 EA "
            "00 02 00 00 00 03 02 83 02 "
            "FF FF 00 00 00 06 03 06 00 04 FF FF");
    const std::vector<Adu> want = {
        {1, 1, Hex("03 02 00 EA")}, {2, 2, Hex("83 02")}, {0xFFFF, 3, Hex("06 00 04 FF FF")}};
    for (std::size_t cut = 1; cut <= stream.size(); ++cut) {
        Reader r;
        std::vector<Adu> got;
        for (std::size_t at = 0; at < stream.size(); at += cut) {
            r.Feed(stream.data() + at, std::min(cut, stream.size() - at));
            while (auto adu = r.Next()) got.push_back(*adu);
        }
        EXPECT_EQ(got, want) << "in pieces of " << cut;
        EXPECT_EQ(r.Pending(), 0u);
        EXPECT_FALSE(r.Broken());
    }
}

TEST(MbapCodec, AHeaderThatIsNotModbusTcpBreaksTheStreamForGood) {
    const char* bad[] = {
        "00 01 00 01 00 06 01 03 00 00 00 01",  // protocol 1
        "00 01 00 00 00 01 01",                 // a unit and no function
        "00 01 00 00 00 00",                    // nothing at all
        "00 01 00 00 00 FF 01",                 // 254 bytes of PDU: one too many
        "50 6F 72 74 20 61 6C 72 65 61 64 79",  // "Port already", a server's words
    };
    for (const char* text : bad) {
        Reader r;
        const Bytes b = Hex(text);
        r.Feed(b.data(), b.size());
        EXPECT_FALSE(r.Next()) << text;
        EXPECT_TRUE(r.Broken()) << text;
        // Nothing after it is taken either: the stream is out of step.
        const Bytes good = Hex("00 01 00 00 00 06 01 03 00 00 00 01");
        r.Feed(good.data(), good.size());
        EXPECT_FALSE(r.Next()) << text;
    }
    // The longest length that is Modbus TCP: the unit and 253 bytes of PDU.
    Bytes longest = Hex("00 01 00 00 00 FE 01");
    longest.resize(longest.size() + kMaxPdu, 0x10);
    Reader r;
    r.Feed(longest.data(), longest.size());
    const auto adu = r.Next();
    ASSERT_TRUE(adu);
    EXPECT_EQ(adu->pdu.size(), kMaxPdu);
}

}  // namespace
