// The command line's transaction engine on a fake line with its own clock: the reply's first
// byte up to the time-out, its end after the silence, and what counts as the answer.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Parameters.h"
#include "Registers.h"
#include "TimedLine.h"
#include "Transaction.h"

namespace {

using namespace cli;
using Module1::WithCRC;
using Requests::ReadOf;

// A timed line that answers each write from a script.
class ScriptedLine : public TimedLine {
public:
    // Answers to the n-th write: (microseconds after the write, bytes).
    std::map<int, std::vector<std::pair<std::int64_t, ByteArray>>> script;
    std::vector<int> waits;            // every sio_wait's time-out, in order
    std::vector<std::int64_t> sentAt;  // when each write began
    std::vector<std::int64_t> slept;   // every sleep of the engine, in order
    int gone_after_writes = -1;

    ScriptedLine() { open.insert(1); }

    int sio_write(int port, const std::uint8_t* buf, int len) override {
        const int r = FakePComm::sio_write(port, buf, len);
        sentAt.push_back(now);
        for (const auto& [after, bytes] : script[static_cast<int>(writes.size()) - 1])
            Arrive(now + after, bytes);
        return r;
    }
    int sio_wait(int port, int timeoutMs) override {
        waits.push_back(timeoutMs);
        return TimedLine::sio_wait(port, timeoutMs);
    }

protected:
    int Fault() override {
        if (gone_after_writes < 0 || static_cast<int>(writes.size()) <= gone_after_writes)
            return 0;
        failure = {serial::PortError::Gone, "No such device"};
        return serial::SIO_GONE;
    }
};

class TransactionTest : public testing::Test {
protected:
    Transaction Make(int baud = 9600, int timeoutMs = 1000, int retries = 0) {
        Transaction t(line, 1, LineSettings{baud, 0, 1}, timeoutMs, retries,
                      [this] { return line.now; });
        t.SetState(state);
        t.SetSleep([this](std::int64_t us) {
            line.slept.push_back(us);
            line.now += us;
        });
        return t;
    }
    std::shared_ptr<LineState> state = std::make_shared<LineState>();
    const Parameters::Row& temperature = *Parameters::Find("temperature");
    const ByteArray reply = WithCRC({0x01, 0x03, 0x02, 0x00, 0xFA});
    ScriptedLine line;
};

TEST(LineTiming, FrameGapIsThreeAndAHalfCharactersWithAFloorAtHighRates) {
    struct Case {
        LineSettings line;
        int gapUs;
    };
    const Case cases[] = {
        {{9600, 0, 1}, 3646},                           // 35 bits
        {{9600, 2, 1}, 4011},                           // with parity: 38.5 bits
        {{4800, 0, 2}, 8021},                           // two stop bits: 38.5 bits
        {{1200, 0, 1}, 29167},  {{19200, 0, 1}, 1750},  // fixed at and above 19200
        {{115200, 2, 2}, 1750},
    };
    for (const Case& c : cases) EXPECT_EQ(FrameGapUs(c.line), c.gapUs) << c.line.baud;
    EXPECT_EQ(LineTimeUs({9600, 0, 1}, 15), 15625);
}

TEST_F(TransactionTest, AWholeReplyEndsTheWaitWithoutTheSilence) {
    line.script[0] = {{5000, reply}};
    Transaction t = Make();
    const Exchange ex = t.Run(temperature, ReadOf(temperature, 1));
    ASSERT_EQ(ex.outcome, Outcome::Answered) << ex.Reason();
    EXPECT_EQ(std::get<ReplyDecoder::Tenths>(ex.result.value).value, 250);
    EXPECT_EQ(line.now, 5000);
    EXPECT_EQ(line.waits, std::vector<int>{200});  // a slice of the time-out
    // Stale input is dropped before the request goes out.
    const auto calls = line.calls;
    const auto flush = std::find(calls.begin(), calls.end(), "sio_flush(1,0)");
    const auto write = std::find(calls.begin(), calls.end(), "sio_write(1,8)");
    EXPECT_TRUE(flush < write);
}

// A reply whose length is known is read to that length or the time-out: a gap inside it (a
// USB adapter's latency, a device server's pieces) is no frame's end.
TEST_F(TransactionTest, AReplyOfKnownLengthIsReadToItsLengthWhateverItsGaps) {
    struct Case {
        bool remote;
        std::int64_t gapUs;
        Outcome outcome;
    } cases[] = {{false, 3000, Outcome::Answered},
                 {false, 10000, Outcome::Answered},
                 {true, 150000, Outcome::Answered},
                 // The rest after the time-out (and the line time of the reply) is too late.
                 {false, 1100000, Outcome::NoAnswer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gapUs);
        state = std::make_shared<LineState>();
        state->remote = c.remote;
        line.script.clear();
        line.writes.clear();
        line.script[0] = {{2000, {reply.begin(), reply.begin() + 3}},
                          {2000 + c.gapUs, {reply.begin() + 3, reply.end()}}};
        Transaction t = Make();
        EXPECT_EQ(t.Run(temperature, ReadOf(temperature, 1)).outcome, c.outcome);
        line.now += 10000000;
    }
}

// Where nobody knows the reply's length (a function of no request of ours), its frame ends at
// 3.5 characters of silence, 1.75 ms from 19200 up; behind a device server at 100 ms.
TEST_F(TransactionTest, AReplyOfUnknownLengthEndsAtItsSilence) {
    const ByteArray ask = WithCRC({0x01, 0x11});
    const ByteArray answer = WithCRC({0x01, 0x11, 0x02, 0x56, 0x45});
    struct Case {
        int baud;
        bool remote;
        std::int64_t gapUs;
        bool whole;
        std::vector<int> waits;
    } cases[] = {
        {9600, false, 3000, true, {200, 4, 4}},  // 3 ms is under 3.5 characters (4 ms waited)
        {9600, false, 10000, false, {200, 4}},        {115200, false, 1500, true, {200, 2, 2}},
        {115200, true, 60000, true, {200, 100, 100}}, {115200, true, 150000, false, {200, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " " + std::to_string(c.gapUs));
        state = std::make_shared<LineState>();
        state->remote = c.remote;
        line.script.clear();
        line.writes.clear();
        line.waits.clear();
        line.script[0] = {{2000, {answer.begin(), answer.begin() + 3}},
                          {2000 + c.gapUs, {answer.begin() + 3, answer.end()}}};
        Transaction t = Make(c.baud);
        const Exchange ex = t.RunRaw(ask, 1000);
        EXPECT_EQ(ex.reply == answer, c.whole);
        EXPECT_EQ(line.waits, c.waits);
        line.now += 10000000;
    }
}

// Frames that come together are cut where a whole frame ends: another station's reply laid
// aside, the answer taken.
TEST_F(TransactionTest, AnotherStationsFrameBeforeTheAnswerIsLaidAside) {
    ByteArray both = WithCRC({0x07, 0x03, 0x04, 0x01, 0x00, 0x02, 0x00});
    both.insert(both.end(), reply.begin(), reply.end());
    line.script[0] = {{2000, both}};
    Transaction t = Make();
    const Exchange ex = t.Run(temperature, ReadOf(temperature, 1));
    ASSERT_EQ(ex.outcome, Outcome::Answered);
    EXPECT_EQ(ex.reply, reply);
}

// Two modules at one station: their replies collide on the line (a bad CRC of the reply's
// length), or one follows the other. Neither is taken for the value.
TEST_F(TransactionTest, TwoModulesAtOneStationAreSaid) {
    ByteArray collided = reply;
    collided[4] &= 0x0F;
    ByteArray twice = reply;
    const ByteArray other = WithCRC({0x01, 0x03, 0x02, 0x00, 0xF0});
    twice.insert(twice.end(), other.begin(), other.end());
    const std::pair<ByteArray, const char*> cases[] = {
        {collided, "two modules at station 1? (a whole reply with a bad CRC)"},
        {twice, "two modules at station 1? (two replies)"}};
    for (const auto& [heard, says] : cases) {
        state = std::make_shared<LineState>();
        line.script.clear();
        line.writes.clear();
        line.script[0] = {{2000, heard}};
        Transaction t = Make(9600, 100);
        const Exchange ex = t.Run(temperature, ReadOf(temperature, 1));
        EXPECT_EQ(ex.outcome, Outcome::NoAnswer);
        EXPECT_EQ(ex.Reason(), says);
        line.now += 10000000;
    }
}

TEST_F(TransactionTest, AnswersToSomethingElseDoNotEndTheWait) {
    line.script[0] = {
        {2000, WithCRC({0x07, 0x03, 0x02, 0x01, 0x00})},               // another station
        {30000, WithCRC({0x01, 0x03, 0x04, 0x00, 0xFA, 0x01, 0xF4})},  // an auto-send frame
        {60000, reply},
    };
    Transaction t = Make();
    const Exchange ex = t.Run(temperature, ReadOf(temperature, 1));
    EXPECT_EQ(ex.outcome, Outcome::Answered);
    EXPECT_EQ(line.writes.size(), 1u);
}

TEST_F(TransactionTest, NothingAnswersAfterEveryRetry) {
    Transaction t = Make(9600, 200, 2);
    const Exchange ex = t.Run(temperature, ReadOf(temperature, 1));
    EXPECT_EQ(ex.outcome, Outcome::NoAnswer);
    EXPECT_EQ(ex.Reason(), "no answer");
    EXPECT_EQ(ex.attempts, 3);
    EXPECT_EQ(line.writes.size(), 3u);
    EXPECT_EQ(line.now, 600000);
}

// A time-out of a fraction of a millisecond ends at its deadline (a scan waits some 240 silent
// stations this way), and a reply whose first byte comes within that fraction is taken.
TEST_F(TransactionTest, ATimeoutToTheMicrosecondEndsAtItsDeadline) {
    struct Case {
        std::int64_t firstByteUs;  // after the write; 0: no reply
        Outcome outcome;
    } cases[] = {{0, Outcome::NoAnswer}, {3400, Outcome::Answered}, {3600, Outcome::NoAnswer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstByteUs);
        line = ScriptedLine();
        state = std::make_shared<LineState>();
        if (c.firstByteUs > 0)
            line.script[0] = {{c.firstByteUs, reply}};
        Transaction t = Make(9600);
        t.SetTimeoutUs(3500);
        const Exchange ex = t.Run(temperature, ReadOf(temperature, 1));
        EXPECT_EQ(ex.outcome, c.outcome) << ex.Reason();
        if (c.outcome == Outcome::NoAnswer) {
            EXPECT_EQ(line.now, 3500);  // not 4000
        }
    }
}

TEST_F(TransactionTest, ARetryTakesTheAnswerOfTheSecondRequest) {
    line.script[1] = {{4000, reply}};
    Transaction t = Make(9600, 100, 1);
    const Exchange ex = t.Run(temperature, ReadOf(temperature, 1));
    EXPECT_EQ(ex.outcome, Outcome::Answered);
    EXPECT_EQ(ex.attempts, 2);
}

TEST_F(TransactionTest, ARefusalIsFinalAndNamed) {
    line.script[0] = {{3000, WithCRC({0x01, 0x83, 0x02})}};
    Transaction t = Make(9600, 1000, 3);
    const Exchange ex = t.Run(temperature, ReadOf(temperature, 1));
    EXPECT_EQ(ex.outcome, Outcome::Refused);
    EXPECT_EQ(ex.Reason(), "illegal data address");
    EXPECT_EQ(line.writes.size(), 1u);
}

TEST_F(TransactionTest, APortThatGoesAwayIsAPortError) {
    line.gone_after_writes = 0;
    Transaction t = Make(9600, 1000, 3);
    const Exchange ex = t.Run(temperature, ReadOf(temperature, 1));
    EXPECT_EQ(ex.outcome, Outcome::PortError);
    EXPECT_EQ(ex.failure.kind, serial::PortError::Gone);
    EXPECT_EQ(line.writes.size(), 1u);

    ScriptedLine closed;
    closed.open.clear();
    Transaction c(closed, 1, {}, 1000, 0, [] { return 0; });
    EXPECT_EQ(c.Run(temperature, ReadOf(temperature, 1)).outcome, Outcome::PortError);
}

TEST_F(TransactionTest, RawTakesWhateverFrameComes) {
    const ByteArray noise = {0x12, 0x34, 0x56};
    line.script[0] = {{2000, noise}};
    Transaction t = Make();
    const Exchange ex = t.RunRaw(Requests::Frame(ReadOf(temperature, 1)));
    EXPECT_EQ(ex.outcome, Outcome::Answered);
    EXPECT_EQ(ex.reply, noise);
    EXPECT_EQ(t.RunRaw(noise, 50).outcome, Outcome::NoAnswer);
}

// A module that answers after the time-out: its late reply must never become the answer to a
// later read that looks the same on the line (another key, or the next reading of the same).
// Such a read goes only once the module has shown that it moved on, by answering a read of
// another shape; another station's read, or one of another shape, goes at once.
TEST_F(TransactionTest, ALateReplyIsNeverTakenForALaterReadOfItsShape) {
    const Parameters::Row& humidity = *Parameters::Find("humidity");
    const ByteArray humidityReply = WithCRC({0x01, 0x03, 0x02, 0x01, 0xEA});
    const ByteArray fence = Requests::Frame(Requests::ReadRunOf(0, 2, 1));
    const ByteArray fenceReply = WithCRC({0x01, 0x03, 0x04, 0x00, 0xFA, 0x00, 0x01});
    struct Case {
        const char* name;
        std::int64_t lateAt;  // the temperature's reply, after its request (0: never)
        bool fenceAnswered;   // the module answers the read of another shape
        bool humiditySent;
    } cases[] = {
        {"late reply during the fence", 150000, true, true},
        {"late reply never comes, the module answers again", 0, true, true},
        {"the module stays silent", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = std::make_shared<LineState>();
        line.script.clear();
        line.writes.clear();
        if (c.lateAt)
            line.script[0] = {{c.lateAt, reply}};
        if (c.fenceAnswered)
            line.script[1] = {{60000, fenceReply}};
        line.script[2] = {{20000, humidityReply}};
        Transaction t = Make(9600, 100);
        EXPECT_EQ(t.Run(temperature, ReadOf(temperature, 1)).outcome, Outcome::NoAnswer);
        const Exchange ex = t.Run(humidity, ReadOf(humidity, 1));
        ASSERT_GE(line.writes.size(), 2u);
        EXPECT_EQ(line.writes[1].bytes, fence);
        EXPECT_EQ(line.writes.size(), c.humiditySent ? 3u : 2u);
        if (c.humiditySent) {
            ASSERT_EQ(ex.outcome, Outcome::Answered);
            EXPECT_EQ(ex.reply, humidityReply);
        } else {
            EXPECT_EQ(ex.outcome, Outcome::NoAnswer);
            EXPECT_EQ(ex.Reason(), "no answer");
        }
        line.now += 10000000;
    }

    // Another station's read, or a read of another length, goes at once: a silent station
    // costs its time-out once, not a drain on top.
    state = std::make_shared<LineState>();
    line.script.clear();
    line.writes.clear();
    line.sentAt.clear();
    Transaction t = Make(9600, 100);
    EXPECT_EQ(t.Run(temperature, ReadOf(temperature, 1)).outcome, Outcome::NoAnswer);
    t.Run(temperature, ReadOf(temperature, 2));
    t.Run(temperature, Requests::ReadRunOf(0, 3, 1));
    ASSERT_EQ(line.sentAt.size(), 3u);
    EXPECT_EQ(line.sentAt[1] - line.sentAt[0], 100000);
    EXPECT_EQ(line.writes[2].bytes, Requests::Frame(Requests::ReadRunOf(0, 3, 1)));

    // A station silent to every shape a fence could take is not asked until the ledger
    // clears: the line does not wait seconds for it.
    state = std::make_shared<LineState>();
    line.script.clear();
    line.writes.clear();
    Transaction silent = Make(9600, 100);
    for (int ask = 0; ask < 10; ++ask)
        EXPECT_EQ(silent.Run(temperature, ReadOf(temperature, 1)).outcome, Outcome::NoAnswer);
    ASSERT_EQ(line.writes.size(), 10u) << "the read, then a fence of each other shape";
    const std::int64_t before = line.now;
    EXPECT_EQ(silent.Run(temperature, ReadOf(temperature, 1)).outcome, Outcome::NoAnswer);
    EXPECT_EQ(line.writes.size(), 10u);
    EXPECT_LT(line.now - before, 10000);
    line.now += 5000000;

    // What is owed can be no later than five times its time-out, and never less than 5 s:
    // after that the same read goes at once.
    line.writes.clear();
    line.now += 5000000;
    t.Run(temperature, ReadOf(temperature, 1));
    EXPECT_EQ(line.writes.size(), 1u);

    // A retry of one request takes the late reply to its first attempt: same question, same
    // reading.
    state = std::make_shared<LineState>();
    line.script.clear();
    line.writes.clear();
    line.script[0] = {{150000, reply}};
    Transaction retrying = Make(9600, 100, 1);
    const Exchange retried = retrying.Run(temperature, ReadOf(temperature, 1));
    EXPECT_EQ(retried.outcome, Outcome::Answered);
    EXPECT_EQ(retried.attempts, 2);
}

// An exception names no register: one that comes while an earlier read of the station is
// owed may be that read's, and is no refusal of this one.
TEST_F(TransactionTest, ARefusalWhileAReadIsOwedIsLaidAside) {
    const ByteArray refusal = WithCRC({0x01, 0x83, 0x02});
    const ByteArray pair = WithCRC({0x01, 0x03, 0x04, 0x00, 0xFA, 0x00, 0x01});
    line.script[1] = {{10000, refusal}, {30000, pair}};
    line.script[2] = {{10000, refusal}};
    Transaction t = Make(9600, 100);
    EXPECT_EQ(t.Run(temperature, ReadOf(temperature, 1)).outcome, Outcome::NoAnswer);
    const Exchange ex = t.Run(temperature, Requests::ReadRunOf(0, 2, 1));
    ASSERT_EQ(ex.outcome, Outcome::Answered);
    EXPECT_EQ(ex.reply, pair);
    // Nothing owed now: a refusal is this read's own.
    EXPECT_EQ(t.Run(temperature, ReadOf(temperature, 1)).outcome, Outcome::Refused);
}

// On a line that gives every byte its time, a reply cannot come back before the request and
// the reply have travelled: such a frame was on its way before the request.
TEST_F(TransactionTest, AReplySoonerThanTheLineAllowsIsNoAnswer) {
    // 8 bytes out and 7 back at 9600: 15.6 ms, one character of slack.
    const ByteArray stale = WithCRC({0x01, 0x03, 0x02, 0x01, 0x00});
    for (const bool timed : {false, true}) {
        SCOPED_TRACE(timed ? "timed line" : "untimed line");
        state = std::make_shared<LineState>();
        state->timed = timed;
        line.script.clear();
        line.sentAt.clear();
        line.script[0] = {{2000, stale}, {40000, reply}};
        Transaction t = Make();
        const Exchange ex = t.Run(temperature, ReadOf(temperature, 1));
        ASSERT_EQ(ex.outcome, Outcome::Answered);
        EXPECT_EQ(ex.reply, timed ? reply : stale);
        line.writes.clear();
        line.now += 1000000;
    }
    // Nothing else came: no answer, and the reason says why.
    state = std::make_shared<LineState>();
    state->timed = true;
    line.script.clear();
    line.script[0] = {{14000, reply}};
    Transaction t = Make();
    const Exchange ex = t.Run(temperature, ReadOf(temperature, 1));
    EXPECT_EQ(ex.outcome, Outcome::NoAnswer);
    EXPECT_EQ(ex.Reason(), "no valid answer (a reply sooner than the line could carry it)");
    state->owed.clear();
    line.script[1] = {{15000, reply}};
    EXPECT_EQ(t.Run(temperature, ReadOf(temperature, 1)).outcome, Outcome::Answered);
}

// 3.5 characters of silence since the last byte on the line, sent or received, and no more,
// measured from the frames' own times; the state is the port's, so it holds across the
// transactions of one opening.
TEST_F(TransactionTest, EachRequestKeepsTheSilenceBetweenFramesAndNoMore) {
    struct Case {
        int baud;
        std::int64_t gapUs;
    } cases[] = {{9600, 3646}, {115200, 1750}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        state = std::make_shared<LineState>();
        line.script.clear();
        line.sentAt.clear();
        line.slept.clear();
        line.writes.clear();
        line.script[0] = {{5000, reply}};
        line.script[1] = {{5000, reply}};
        const std::int64_t start = line.now;
        Transaction first = Make(c.baud);
        ASSERT_EQ(first.Run(temperature, ReadOf(temperature, 1)).outcome, Outcome::Answered);
        const std::int64_t lastByte = start + 5000;
        Transaction second = Make(c.baud);
        ASSERT_EQ(second.Run(temperature, ReadOf(temperature, 1)).outcome, Outcome::Answered);
        ASSERT_EQ(line.sentAt.size(), 2u);
        EXPECT_EQ(line.sentAt[1] - lastByte, c.gapUs);
        EXPECT_EQ(line.slept, std::vector<std::int64_t>{c.gapUs});

        // A request that nothing answers (a broadcast) is on the line for its own line time.
        line.now += 1000000;
        const Parameters::Row& update = *Parameters::Find("update_time");
        line.slept.clear();
        first.SetTimeout(0);
        first.Run(update, Requests::WriteOf(update, 0, 5));
        const std::int64_t out = line.sentAt.back();
        first.Run(update, Requests::WriteOf(update, 0, 6));
        EXPECT_EQ(line.sentAt.back() - out, LineTimeUs({c.baud, 0, 1}, 8) + c.gapUs);
        line.now += 1000000;
    }
    // Long quiet already: no wait at all.
    line.slept.clear();
    line.script.clear();
    line.writes.clear();
    Transaction t = Make();
    line.now += 1000000;
    t.RunRaw(Requests::Frame(ReadOf(temperature, 1)), 10);
    EXPECT_TRUE(line.slept.empty());
}

}  // namespace
