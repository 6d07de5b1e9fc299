/*
 * Checks the path from a request to a decoded value: a catalogue row gives a request, Frame turns
 * it into bytes, Match judges whether a reply answers it, and Decode takes the row's value out or
 * names the fault. DecodeRun, WordOf, PduOf and AnswersFrame are tested for runs, raw words and
 * frames of other functions, and WholeFrames for cutting received bytes into frames. Many bad
 * replies are built with WithCRC, so that the CRC is right and the fault under test is the one
 * that decides. The random cuts are compared with a slow version kept here as the definition.
 */
#include "ReplyDecoder.h"

#include <gtest/gtest.h>

#include <random>

#include "Hex.h"
#include "Registers.h"

namespace {

using namespace ReplyDecoder;

using namespace Requests;
using Module1::WithCRC;
using Parameters::Reading;

const Parameters::Row& RowOf(std::string_view key) {
    return *Parameters::Find(key);
}

// The row's request to station 1: its Read, or for a command row its write.
Request RequestFor(const Parameters::Row& row) {
    return Parameters::Readable(row) ? ReadOf(row, 1) : CommandOf(row, 1);
}

std::vector<const Parameters::Row*> EveryRow() {
    std::vector<const Parameters::Row*> rows;
    // All leaves out the two command rows, so they are added by hand. The loop binds by reference,
    // and the pointers therefore name the catalogue's own rows and not loop copies.
    for (const auto& row : Parameters::All()) rows.push_back(&row);
    rows.push_back(&Parameters::Restart());
    rows.push_back(&Parameters::Reset());
    return rows;
}

TEST(Requests, FramesAreTheWindowsFrames) {
    // A frame is the station, the function, the register and a word, both high byte first, then
    // the CRC with its low byte first. The word is the count for a read and the value for a write:
    // 00 09 00 02 writes 2 to register 9.
    EXPECT_EQ(Module1::GetHEXString(Frame(ReadOf(RowOf("temperature"), 1))),
              "01 03 00 00 00 01 84 0A");
    EXPECT_EQ(Module1::GetHEXString(Frame(ReadOf(RowOf("parity"), 1))), "01 03 00 09 00 01 54 08");
    EXPECT_EQ(Module1::GetHEXString(Frame(WriteOf(RowOf("parity"), 1, 2))),
              "01 06 00 09 00 02 D8 09");
    EXPECT_EQ(Module1::GetHEXString(Frame(CommandOf(Parameters::Restart(), 1))),
              "01 06 00 25 55 AA 27 2E");
    EXPECT_EQ(Module1::GetHEXString(Frame(CommandOf(Parameters::Reset(), 1))),
              "01 06 01 09 A5 5A A3 5F");

    const auto back = RequestOf(Hex("01 06 00 09 00 02 D8 09"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->station, 1);
    EXPECT_EQ(back->function, 6);
    EXPECT_EQ(back->reg, 9);
    EXPECT_EQ(back->written, 2);
    // A read's word is its count, and the frame is built back the same.
    const auto read = RequestOf(Frame(ReadRunOf(0x0E, 3, 1)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->count, 3);
    EXPECT_EQ(read->written, 0);
    // The first has a damaged CRC; the other two carry a right one, so they are turned down for
    // the function and for the byte too many.
    EXPECT_FALSE(RequestOf(Hex("01 06 00 09 00 02 D8 0A")));     // CRC
    EXPECT_FALSE(RequestOf(WithCRC(Hex("01 10 00 09 00 02"))));  // not a function we send
    EXPECT_FALSE(RequestOf(WithCRC(Hex("01 03 00 09 00 01 00"))));
}

// Every row against each shape a reply can take. The right reply decodes into the row's kind
// of value; the others decode into nothing, with their reason.
TEST(Decode, EveryRowAgainstEveryReplyShape) {
    for (const Parameters::Row* row : EveryRow()) {
        SCOPED_TRACE(std::string(row->key));
        const Request req = RequestFor(*row);
        const ByteArray sent = Frame(req);
        const std::uint8_t fn = req.function;
        // Register value 1 is chosen because it decodes under each reading a read can have: it is
        // a tenth, a word, a switch state and also an entry of each list, the shortest of which
        // has two.
        const ByteArray right = fn == Registers::FnReadHolding
                                    ? WithCRC({0x01, 0x03, 0x02, 0x00, 0x01})
                                    : sent;  // a write is answered by its echo

        const Result ok = Decode(*row, req, right);
        ASSERT_TRUE(ok.Ok()) << FaultText(ok.fault);
        switch (row->reading) {
            case Reading::TenthsOrError:
            case Reading::Tenths:
                EXPECT_EQ(std::get<Tenths>(ok.value).value, 1);
                break;
            case Reading::Word:
                EXPECT_EQ(std::get<Word>(ok.value).value, 1);
                break;
            case Reading::Code:
                EXPECT_EQ(std::get<ListIndex>(ok.value).index, 1);
                break;
            case Reading::Switch:
                EXPECT_EQ(std::get<Indicator>(ok.value).value, 1);
                break;
            case Reading::Echo:
                EXPECT_EQ(std::get<Echo>(ok.value).value, row->command);
                break;
        }

        struct Shape {
            const char* name;
            ByteArray reply;
            Fault fault;
        };
        // This is whichever of functions 3 and 6 was not asked, so a reply with it belongs to
        // another request. An exception sets the high bit of the function: 3 becomes 0x83 and 6
        // becomes 0x86.
        const std::uint8_t other = fn == 3 ? 6 : 3;
        // The cut loses the last data byte and gets a fresh CRC, so a read's seven bytes become
        // six and the length alone gives it away. For the wrong count the read's byte count is
        // raised to 3 along with the extra byte, so the reply agrees with itself but not with the
        // one register asked.
        const Shape shapes[] = {
            {"short", ByteArray(right.begin(), right.begin() + 2), Fault::Short},
            {"cut, CRC right", WithCRC(ByteArray(right.begin(), right.end() - 3)), Fault::Short},
            {"exception", WithCRC({0x01, static_cast<std::uint8_t>(fn | 0x80), 0x02}),
             Fault::Exception},
            {"wrong function", WithCRC({0x01, other, 0x02, 0x00, 0x01, 0x00}),
             Fault::WrongFunction},
            {"exception to another function",
             WithCRC({0x01, static_cast<std::uint8_t>(other | 0x80), 0x02}), Fault::WrongFunction},
            {"wrong count", WithCRC([&] {
                 ByteArray b(right.begin(), right.end() - 2);
                 b.push_back(0x00);  // one byte too many
                 if (fn == 3)
                     b[2] = 0x03;
                 return b;
             }()),
             Fault::WrongCount},
            {"wrong station", WithCRC([&] {
                 ByteArray b(right.begin(), right.end() - 2);
                 b[0] = 0x07;
                 return b;
             }()),
             Fault::WrongStation},
            {"bad CRC",
             [&] {
                 ByteArray b = right;
                 b.back() ^= 0x01;
                 return b;
             }(),
             Fault::BadCrc},
        };
        for (const Shape& s : shapes) {
            SCOPED_TRACE(s.name);
            const Result r = Decode(*row, req, s.reply);
            EXPECT_EQ(r.fault, s.fault) << FaultText(r.fault);
            // A failed result must not carry a value a caller could show; the exception's code
            // travels in its own field.
            EXPECT_TRUE(std::holds_alternative<std::monostate>(r.value));
            if (s.fault == Fault::Exception) {
                EXPECT_EQ(r.exception, 0x02);
            }
        }
    }
}

TEST(Decode, ValuesAsTheModuleHoldsThem) {
    struct Case {
        const char* key;
        std::uint8_t hi, lo;
        Value value;
    };
    // ListIndex holds the raw code and then its place in the list, -1 if the list has no such
    // code. Words are joined high byte first and tenths read as signed: FF FB is 65531, less 65536
    // gives -5. F8 00 means a sensor error for the two measured values, while an offset takes it
    // as -2048.
    const Case cases[] = {
        {"temperature", 0x00, 0xFA, Tenths{250}},
        {"temperature", 0xFF, 0xFB, Tenths{-5}},
        {"temperature", 0xF8, 0x00, SensorError{}},
        {"humidity", 0xF8, 0x00, SensorError{}},
        {"humidity_offset", 0xF8, 0x00, Tenths{-2048}},  // no error value for an offset
        {"temperature_offset", 0xFF, 0xF6, Tenths{-10}},
        {"random_id", 0xAB, 0xCD, Word{43981}},
        {"station", 0x01, 0x2C, Word{300}},
        {"update_time", 0x01, 0x2C, Word{300}},  // the whole register, not its low byte
        {"interval", 0x01, 0x2C, Word{300}},
        {"baud", 0x00, 0x08, ListIndex{8, 8}},  // 43000 reads as 43000
        {"baud", 0x00, 0x0C, ListIndex{12, -1}},
        {"parity", 0x01, 0x02, ListIndex{0x0102, -1}},  // not code 2 with a stray high byte
        {"parity", 0x00, 0x02, ListIndex{2, 2}},
        {"led", 0x00, 0x00, Indicator{0}},
        {"auto_send", 0x00, 0x02, Indicator{2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.hi * 256 + c.lo));
        const Parameters::Row& row = RowOf(c.key);
        const Result r = Decode(row, ReadOf(row, 1), WithCRC({0x01, 0x03, 0x02, c.hi, c.lo}));
        ASSERT_TRUE(r.Ok()) << FaultText(r.fault);
        // The kinds have to agree before the visit, since std::get throws when the variant holds
        // another type.
        ASSERT_EQ(r.value.index(), c.value.index());
        std::visit(
            [&](const auto& want) {
                using T = std::decay_t<decltype(want)>;
                const T& got = std::get<T>(r.value);
                if constexpr (std::is_same_v<T, ListIndex>) {
                    EXPECT_EQ(got.code, want.code);
                    EXPECT_EQ(got.index, want.index);
                } else if constexpr (!std::is_same_v<T, std::monostate> &&
                                     !std::is_same_v<T, SensorError>) {
                    EXPECT_EQ(got.value, want.value);
                }
            },
            c.value);
    }
}

TEST(Decode, WhoMayAnswer) {
    const Parameters::Row& t = RowOf("temperature");
    const ByteArray from7 = WithCRC({0x07, 0x03, 0x02, 0x00, 0xFA});
    // A request to 0 reaches every module, so any station's reply answers it.
    EXPECT_TRUE(Decode(t, ReadOf(t, 0), from7).Ok());
    EXPECT_EQ(Decode(t, ReadOf(t, 1), from7).fault, Fault::WrongStation);
    EXPECT_EQ(Decode(t, ReadOf(t, 7), WithCRC({0x00, 0x03, 0x02, 0x00, 0xFA})).fault,
              Fault::WrongStation);
    // The auto-send frame of protocol 2 carries two registers: not the reply to a Read of one.
    EXPECT_EQ(Decode(t, ReadOf(t, 1), WithCRC({0x01, 0x03, 0x04, 0x00, 0xFA, 0x01, 0xF4})).fault,
              Fault::WrongCount);
    // The request itself coming back (a looped line) is no reply to it.
    EXPECT_EQ(Decode(t, ReadOf(t, 1), Frame(ReadOf(t, 1))).fault, Fault::WrongCount);
    // A frame of function 04 or 10 is no temperature.
    EXPECT_EQ(Decode(t, ReadOf(t, 1), WithCRC({0x01, 0x04, 0x02, 0x00, 0xFA})).fault,
              Fault::WrongFunction);
}

TEST(Decode, WriteEchoMustNameTheWrite) {
    const Parameters::Row& reset = Parameters::Reset();
    const Request req = CommandOf(reset, 1);
    EXPECT_TRUE(Decode(reset, req, Hex("01 06 01 09 A5 5A A3 5F")).Ok());
    const Result refused = Decode(reset, req, Hex("01 86 02 C3 A1"));
    EXPECT_EQ(refused.fault, Fault::Exception);
    EXPECT_EQ(ExceptionText(refused.exception), "illegal data address");
    // The first echo has the right register with value 0, the second the right value at register
    // 0x0025; either difference alone is enough to refuse it.
    EXPECT_EQ(Decode(reset, req, WithCRC({0x01, 0x06, 0x01, 0x09, 0x00, 0x00})).fault,
              Fault::WrongEcho);
    EXPECT_EQ(Decode(reset, req, WithCRC({0x01, 0x06, 0x00, 0x25, 0xA5, 0x5A})).fault,
              Fault::WrongEcho);

    const Parameters::Row& offset = RowOf("temperature_offset");
    const Request write = WriteOf(offset, 1, 0xFFFD);
    const Result echo = Decode(offset, write, Frame(write));
    ASSERT_TRUE(echo.Ok());
    // The echo hands back the word as sent, 0xFFFD, and not the -3 tenths the row would decode
    // from a read.
    EXPECT_EQ(std::get<Echo>(echo.value).value, 0xFFFD);

    EXPECT_EQ(ExceptionText(0x01), "illegal function");
    EXPECT_EQ(ExceptionText(0x03), "illegal data value");
    EXPECT_EQ(ExceptionText(0x04), "slave device failure");
    EXPECT_EQ(ExceptionText(0x0B), "the station did not respond to the gateway (exception 0B)");
    EXPECT_EQ(ExceptionText(0x0C), "exception code 0C");
}

TEST(Match, ExactForTheCommandLineLooseForTheWindowAndTheScan) {
    const Parameters::Row& t = RowOf("temperature");
    const Request read = ReadOf(t, 1);
    const Request probe = ReadRunOf(0, 5, 0);
    const Request write = WriteOf(RowOf("update_time"), 1, 30);
    // A CRC run over a body and its own low byte leaves just the high byte. 01 03 02 00 FA has the
    // CRC 38 07; over those five bytes and 38 it is 0x0007, sent as 07 00. With a zero appended
    // the frame therefore ends in a matching CRC, one byte later, and its length is what tells it
    // from the right reply.
    ByteArray trailingZero = WithCRC({0x01, 0x03, 0x02, 0x00, 0xFA});
    trailingZero.push_back(0x00);  // the CRC still holds
    struct Case {
        const char* name;
        Request request;
        ByteArray reply;
        // The first is the result without a shape argument, the second with Shape::Loose. Loose
        // forgives a length other than the one asked: a longer reply, an exception with a byte
        // more, or one register where the probe asked for five. The CRC, the station, the function
        // and a write's echo are held to the same rule under both.
        Fault exact, loose;
    } cases[] = {
        {"one register", read, WithCRC({0x01, 0x03, 0x02, 0x00, 0xFA}), Fault::None, Fault::None},
        {"auto-send of two registers", read, WithCRC({0x01, 0x03, 0x04, 0x00, 0xFA, 0x01, 0xF4}),
         Fault::WrongCount, Fault::None},
        {"a trailing zero", read, trailingZero, Fault::WrongCount, Fault::None},
        {"too short for any reply", read, WithCRC({0x01, 0x03}), Fault::Short, Fault::Short},
        {"exception", read, WithCRC({0x01, 0x83, 0x02}), Fault::Exception, Fault::Exception},
        {"exception with a byte more", read, WithCRC({0x01, 0x83, 0x02, 0x00}), Fault::WrongCount,
         Fault::Exception},
        {"exception of another function", read, WithCRC({0x01, 0x86, 0x02}), Fault::WrongFunction,
         Fault::WrongFunction},
        {"another station", read, WithCRC({0x02, 0x03, 0x02, 0x00, 0xFA}), Fault::WrongStation,
         Fault::WrongStation},
        {"bad CRC", read, Hex("01 03 02 00 FA 00 00"), Fault::BadCrc, Fault::BadCrc},
        {"probe, one register from station 7", probe, WithCRC({0x07, 0x03, 0x02, 0x00, 0xFA}),
         Fault::WrongCount, Fault::None},
        {"probe, its five registers", probe,
         WithCRC({0x00, 0x03, 0x0A, 0x00, 0xFA, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x03, 0x00, 0x00}),
         Fault::None, Fault::None},
        // A write's echo is checked in full whatever the shape.
        {"echo", write, Frame(write), Fault::None, Fault::None},
        {"echo of another value", write, WithCRC({0x01, 0x06, 0x00, 0x02, 0x00, 0x1F}),
         Fault::WrongEcho, Fault::WrongEcho},
        {"echo with a byte more", write, WithCRC({0x01, 0x06, 0x00, 0x02, 0x00, 0x1E, 0x00}),
         Fault::WrongCount, Fault::WrongCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Match(c.request, c.reply), c.exact);
        EXPECT_EQ(Match(c.request, c.reply, Shape::Loose), c.loose);
    }
    // Five bytes and the high bit of the function are both needed: one byte more or a plain
    // function 3 gives nothing.
    EXPECT_EQ(ExceptionOf(WithCRC({0x01, 0x86, 0x02})), 0x02);
    EXPECT_FALSE(ExceptionOf(WithCRC({0x01, 0x83, 0x02, 0x00})));
    EXPECT_FALSE(ExceptionOf(WithCRC({0x01, 0x03, 0x02})));
    // Station, function, byte count and CRC make five bytes, plus two for each register: 7 for
    // one, 15 for five. A write's echo is as long as its request.
    EXPECT_EQ(AnswerSize(read), 7u);
    EXPECT_EQ(AnswerSize(probe), 15u);
    EXPECT_EQ(AnswerSize(write), 8u);
}

TEST(Decode, CarriesTheRawRegister) {
    const Parameters::Row& t = RowOf("temperature");
    EXPECT_EQ(Decode(t, ReadOf(t, 1), WithCRC({0x01, 0x03, 0x02, 0xF8, 0x00})).raw, 0xF800);
    const Parameters::Row& offset = RowOf("temperature_offset");
    const Request write = WriteOf(offset, 1, 0xFFFD);
    EXPECT_EQ(Decode(offset, write, Frame(write)).raw, 0xFFFD);
    // Where the window reads a value, whatever the rest of the frame holds.
    EXPECT_EQ(WordOf(WithCRC({0x09, 0x03, 0x04, 0x00, 0xFA, 0x01, 0xF4}), Registers::FnReadHolding),
              0x00FA);
    EXPECT_EQ(WordOf(Frame(write), Registers::FnWriteSingle), 0xFFFD);
    // In both replies just the high byte of the word is there, and the CRC byte after it must not
    // be taken for the low one.
    EXPECT_FALSE(WordOf(WithCRC({0x01, 0x03, 0x02, 0x00}), Registers::FnReadHolding));
    EXPECT_FALSE(WordOf(WithCRC({0x01, 0x06, 0x00, 0x04, 0xFF}), Registers::FnWriteSingle));
}

TEST(Decode, EachRowTakesItsOwnRegisterOutOfARun) {
    // 0x000E auto-send switch, 0x000F interval, 0x0010 protocol.
    const Request run = ReadRunOf(Registers::AutoSendSwitch, 3, 1);
    EXPECT_EQ(Frame(run), Hex("01 03 00 0E 00 03 64 08"));
    // The data starts at byte 3 with two bytes for each register from 0x000E on, so 0x000F is at
    // bytes 5 and 6: 01 2C is 300. Protocol follows at bytes 7 and 8.
    const ByteArray reply = WithCRC({0x01, 0x03, 0x06, 0x00, 0x01, 0x01, 0x2C, 0x00, 0x01});
    EXPECT_EQ(Decode(RowOf("auto_send"), run, reply).raw, 1);
    EXPECT_EQ(std::get<Word>(Decode(RowOf("interval"), run, reply).value).value, 300);
    EXPECT_EQ(std::get<ListIndex>(Decode(RowOf("protocol"), run, reply).value).index, 1);
    // A row outside the run has no value in it; a reply of another length answers nothing.
    EXPECT_EQ(Decode(RowOf("temperature"), run, reply).fault, Fault::WrongCount);
    EXPECT_EQ(Match(run, WithCRC({0x01, 0x03, 0x04, 0x00, 0x01, 0x01, 0x2C})), Fault::WrongCount);
    EXPECT_EQ(Match(run, ByteArray(reply.begin(), reply.end() - 3)), Fault::BadCrc);

    // The run decoded in one: each row as Decode reads it alone, whatever the reply.
    const std::vector<const Parameters::Row*> rows = {&RowOf("protocol"), &RowOf("auto_send"),
                                                      &RowOf("temperature"), &RowOf("interval")};
    for (const ByteArray& r :
         {reply, WithCRC({0x01, 0x83, 0x02}), ByteArray(reply.begin(), reply.end() - 1)}) {
        const std::vector<Result> all = DecodeRun(rows, run, r);
        ASSERT_EQ(all.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Result one = Decode(*rows[i], run, r);
            EXPECT_EQ(all[i].fault, one.fault) << rows[i]->key;
            EXPECT_EQ(all[i].raw, one.raw) << rows[i]->key;
            EXPECT_EQ(all[i].exception, one.exception) << rows[i]->key;
            EXPECT_EQ(all[i].value.index(), one.value.index()) << rows[i]->key;
        }
    }
}

}  // namespace

namespace {

// What the command line asks of a frame of any function, without reading its bytes itself.
TEST(AnyFrame, StationPduAndWhetherItAnswers) {
    using namespace ReplyDecoder;
    const ByteArray sent = WithCRC({0x05, 0x11});  // function 17, which the module does not have
    EXPECT_EQ(StationOf(sent), 5);
    EXPECT_FALSE(StationOf({}));
    // The PDU is the frame without the station in front and the two CRC bytes behind; two bytes
    // leave nothing for it.
    EXPECT_EQ(PduOf(WithCRC({0x05, 0x03, 0x02, 0x00, 0x2A})), (ByteArray{0x03, 0x02, 0x00, 0x2A}));
    EXPECT_TRUE(PduOf({0x05, 0x03}).empty());
    EXPECT_TRUE(AnswersFrame(sent, WithCRC({0x05, 0x11, 0x01})));
    EXPECT_TRUE(AnswersFrame(sent, WithCRC({0x05, 0x91, 0x01})));   // its exception
    EXPECT_FALSE(AnswersFrame(sent, WithCRC({0x06, 0x11, 0x01})));  // another station
    EXPECT_FALSE(AnswersFrame(sent, WithCRC({0x05, 0x03, 0x01})));  // another function
    ByteArray bad = WithCRC({0x05, 0x11, 0x01});
    bad.back() ^= 1;
    EXPECT_FALSE(AnswersFrame(sent, bad));
}

}  // namespace

namespace {

// The cut as it is defined, one candidate at a time: from each start the shortest run of at
// least five bytes whose last two are the CRC of the others.
std::vector<ByteArray> CutByDefinition(const ByteArray& bytes, ByteArray& rest) {
    std::vector<ByteArray> frames;
    // The start moves on a hit alone. Noise in front therefore holds up what follows it: unless
    // some longer run happens to match, the noise and the good frames behind it all stay in the
    // rest.
    std::size_t at = 0;
    // Five bytes is the length of an exception reply: station, function, code and CRC. With fewer
    // the loop does not run and everything is rest.
    for (std::size_t end = at + 5; end <= bytes.size(); ++end) {
        const ByteArray candidate(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(end));
        if (Module1::CheckCRC(candidate, static_cast<int>(candidate.size()))) {
            frames.push_back(candidate);
            at = end;
            // The loop's own increment makes this at + 5. With two frames of seven bytes, the hit
            // at end 7 sets end to 11, and the next candidate ends at 12.
            end = at + 4;
        }
    }
    rest.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return frames;
}

ByteArray Joined(const std::vector<ByteArray>& parts) {
    ByteArray all;
    for (const ByteArray& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A whole frame of 5 to 32 bytes with no shorter whole frame at its start, so that a run of
// them is cut exactly into them.
ByteArray RandomFrame(std::mt19937& random) {
    // Bodies are drawn again until no shorter prefix of five bytes or more passes the CRC check.
    // Without that a frame could be cut early by chance, and the last test's count of frames would
    // be off.
    while (true) {
        ByteArray body(std::uniform_int_distribution<std::size_t>(3, 30)(random));
        for (auto& b : body) b = static_cast<std::uint8_t>(random());
        const ByteArray frame = WithCRC(body);
        bool shortest = true;
        for (std::size_t k = 5; k < frame.size() && shortest; ++k)
            shortest = !Module1::CheckCRC(frame, static_cast<int>(k));
        if (shortest)
            return frame;
    }
}

TEST(WholeFrames, CutWhereEachShortestWholeFrameEnds) {
    const ByteArray ours = WithCRC({0x01, 0x03, 0x02, 0x00, 0xEA});
    const ByteArray other = WithCRC({0x02, 0x03, 0x02, 0x01, 0x00});
    const ByteArray exception = WithCRC({0x01, 0x83, 0x02});
    ByteArray broken = ours;
    broken.back() ^= 1;
    struct Case {
        const char* what;
        std::vector<ByteArray> parts;
        std::size_t frames;
    };
    // The broken frame in front yields no frames at all, though a whole one follows, because the
    // search does not skip ahead to a new start.
    const Case cases[] = {
        {"nothing", {}, 0},
        {"four bytes", {{0x01, 0x83, 0x02, 0xC0}}, 0},
        {"an exception alone", {exception}, 1},
        {"two stations together", {other, ours}, 2},
        {"a frame and the start of the next", {ours, {0x01, 0x03}}, 1},
        {"a broken frame and then a whole one", {broken, ours}, 0},
        {"three in a row", {ours, exception, other}, 3},
    };
    for (const Case& c : cases) {
        const ByteArray bytes = Joined(c.parts);
        ByteArray rest;
        const auto frames = WholeFrames(bytes, &rest);
        EXPECT_EQ(frames.size(), c.frames) << c.what;
        EXPECT_EQ(Joined(frames), ByteArray(bytes.begin(), bytes.begin() + Joined(frames).size()))
            << c.what;
        ByteArray expectedRest;
        EXPECT_EQ(frames, CutByDefinition(bytes, expectedRest)) << c.what;
        EXPECT_EQ(rest, expectedRest) << c.what;
    }

    // Takes of frames and noise mixed at random are cut as the definition cuts them.
    std::mt19937 random(34);
    for (int take = 0; take < 300; ++take) {
        std::vector<ByteArray> parts;
        for (int i = std::uniform_int_distribution<int>(0, 8)(random); i > 0; --i) {
            // About one part in three is one to four bytes of noise, too short to be a frame alone
            // but able to hold up the frames behind it.
            if (random() % 3 == 0) {
                ByteArray noise(random() % 4 + 1);
                for (auto& b : noise) b = static_cast<std::uint8_t>(random());
                parts.push_back(noise);
            } else {
                parts.push_back(RandomFrame(random));
            }
        }
        const ByteArray bytes = Joined(parts);
        ByteArray rest, expectedRest;
        const auto expected = CutByDefinition(bytes, expectedRest);
        EXPECT_EQ(WholeFrames(bytes, &rest), expected) << "take " << take;
        EXPECT_EQ(rest, expectedRest) << "take " << take;
    }
}

// A megabyte-long take, a module's auto-send left running into the buffer, is cut into its
// frames in one pass (bench_frames prints the time a take costs by its length).
TEST(WholeFrames, AMegabyteLongTakeIsCutIntoItsFrames) {
    std::mt19937 random(7);
    std::vector<ByteArray> sent;
    std::size_t size = 0;
    while (size < 1024 * 1024) {
        sent.push_back(RandomFrame(random));
        size += sent.back().size();
    }
    ByteArray bytes = Joined(sent);
    // Four bytes cannot be a frame, so they must come back as the rest, untouched.
    const ByteArray tail = {0x01, 0x03, 0x02, 0x00};
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    ByteArray rest;
    const auto frames = WholeFrames(bytes, &rest);
    ASSERT_EQ(frames.size(), sent.size());
    // The comparison is made inside EXPECT_TRUE so that a mismatch does not print the frames.
    EXPECT_TRUE(frames == sent);
    EXPECT_EQ(rest, tail);
}

}  // namespace
