// The scan engine against a real port object over the fake port layer. Each event is logged as
// the window will write it, prefixed with its time in ms after StartAutoDetect, so that the
// assertions read as the schedule of the scan.
#include "cAutoComm.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "Events.h"
#include "FakePComm.h"
#include "ManualTime.h"
#include "Timer.h"
#include "cComm.h"

namespace {

const ByteArray kProbe = {0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};

ByteArray Frame(std::string_view text) {
    return Module1::BuildFrame(text).value_or(ByteArray{});
}

std::string At(int ms, const std::string& text) {
    return "+" + std::to_string(ms) + " " + text;
}
std::string Start(int ms, int port, int rate) {
    return At(ms, "开始检测: COM-" + std::to_string(port) + ", 波特率 = " + std::to_string(rate));
}
std::string End(int ms, int port, int rate, bool ok) {
    return At(ms, "完成检测: COM-" + std::to_string(port) + ", 波特率 = " + std::to_string(rate) +
                      ", " + (ok ? "通讯正常" : "通讯超时"));
}
std::string Recv(int ms, const ByteArray& bytes) {
    return At(ms, "收到: " + Module1::GetHEXString(bytes));
}
std::string Done(int ms) {
    return At(ms, "检测完成!");
}

// Port 1 present with nothing attached: each rate after its wait, 56000 failing at once.
const std::vector<std::string> kPort1Silent = {
    Start(300, 1, 300),    End(1500, 1, 300, false),    //
    Start(1510, 1, 600),   End(2110, 1, 600, false),    //
    Start(2120, 1, 1200),  End(2420, 1, 1200, false),   //
    Start(2430, 1, 2400),  End(2580, 1, 2400, false),   //
    Start(2590, 1, 4800),  End(2690, 1, 4800, false),   //
    Start(2700, 1, 9600),  End(2800, 1, 9600, false),   //
    Start(2810, 1, 19200), End(2910, 1, 19200, false),  //
    Start(2920, 1, 38400), End(3020, 1, 38400, false),  //
    Start(3030, 1, 56000), End(3030, 1, 56000, false),
};

std::vector<std::string> Port1Until(const std::string& last) {
    std::vector<std::string> out;
    for (const auto& line : kPort1Silent) {
        out.push_back(line);
        if (line == last)
            return out;
    }
    ADD_FAILURE() << "not in the silent schedule: " << last;
    return out;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ScanTest : public ::testing::Test {
protected:
    ScanTest() {
        comm.InitObject(&pollTimer);
        // The window's own Timer1 handler is connected first and stops the timer on every tick.
        QObject::connect(&timer1, &toolkit::Timer::Tick, [this] { timer1.setEnabled(false); });
        engine = new cAutoComm;
        QObject::connect(engine, &cAutoComm::StartDetect,
                         [this](int port, int rate) { log.push_back(Start(Rel(), port, rate)); });
        QObject::connect(engine, &cAutoComm::EndDetect, [this](int port, int rate, bool ok) {
            log.push_back(End(Rel(), port, rate, ok));
        });
        QObject::connect(engine, &cAutoComm::RecvData, [this](ByteArray& data, bool& more) {
            log.push_back(Recv(Rel(), data));
            continueOnEntry.push_back(more);
            rateInHandler = engine->Baudrate();
            more = answers.empty() ? false : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
        });
        // Uncredited bytes leave the same line in the monitor, without ending the scan.
        QObject::connect(engine, &cAutoComm::RecvNoise,
                         [this](const ByteArray& data) { log.push_back(Recv(Rel(), data)); });
        QObject::connect(engine, &cAutoComm::AllOK, [this] {
            log.push_back(Done(Rel()));
            if (releaseOnAllOK)
                engine->deleteLater();
        });
    }
    ~ScanTest() override {
        toolkit::SetDoEventsHook({});
        delete engine.data();
    }

    void StartScan() {
        engine->InitComm(&comm, &timer1, kProbe);
        start = clock.Now();
        engine->StartAutoDetect();
    }
    int Rel() const { return static_cast<int>(clock.Now() - start); }
    void AdvanceTo(int rel) {
        clock.Advance(start + static_cast<std::uint32_t>(rel) - clock.Now());
    }

    ManualTime clock;
    FakePortScope port;
    toolkit::Timer pollTimer;  // the window's timerPCComm, created before Timer1
    toolkit::Timer timer1;
    cComm comm{nullptr, port.shared()};
    QPointer<cAutoComm> engine;
    std::uint32_t start = 0;
    std::vector<std::string> log;
    std::vector<bool> answers;  // what successive RecvData handlers answer
    std::vector<bool> continueOnEntry;
    std::optional<std::int32_t> rateInHandler;
    bool releaseOnAllOK = false;
};

TEST(cAutoCommWait, BaudListAndWaitPerRate) {
    cAutoComm engine;
    EXPECT_EQ(engine.BaudList(), (std::vector<std::int32_t>{300, 600, 1200, 2400, 4800, 9600, 19200,
                                                            38400, 56000, 57600, 115200}));
    struct Case {
        std::size_t length;
        std::int32_t rate;
        int wait;
    };
    const Case cases[] = {
        {8, 300, 1200},
        {8, 600, 600},
        {8, 1200, 300},
        {8, 2400, 150},
        {8, 4800, 100},
        {8, 9600, 100},
        {8, 19200, 100},
        {8, 38400, 100},
        {8, 115200, 100},
        {8, 640, 562},  // exactly 562.5: halves go to the even neighbour
        {3, 80, 1688},  // exactly 1687.5
        {0, 9600, 100},
        {8, 0, 100},
        {8, -300, 100},  // no division by zero or negative wait
        {std::size_t{1} << 40, 1, INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cAutoComm::WaitMs(c.length, c.rate), c.wait) << c.length << " @ " << c.rate;
}

TEST_F(ScanTest, InitCommClosesStopsAndLinksOnce) {
    ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), 0);
    timer1.setInterval(50);
    timer1.setEnabled(true);

    // Linked twice: every event must still arrive once.
    engine->InitComm(&comm, &timer1, kProbe);
    StartScan();
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_EQ(timer1.Interval(), 300);
    EXPECT_EQ(engine->DetectState(), 1);
    EXPECT_EQ(engine->ComPort(), 0);
    EXPECT_EQ(engine->BaudIndex(), -1);
    EXPECT_EQ(engine->Baudrate(), std::nullopt);

    AdvanceTo(299);
    EXPECT_TRUE(log.empty());
    AdvanceTo(300);
    EXPECT_EQ(log, (std::vector<std::string>{Start(300, 1, 300)}));
    ASSERT_EQ(port->writes.size(), 1u);
    EXPECT_EQ(port->writes[0].bytes, kProbe);
    EXPECT_EQ(engine->DetectState(), 2);
    EXPECT_TRUE(timer1.Enabled());
    EXPECT_EQ(timer1.Interval(), 1200);
}

TEST(cAutoCommNull, MissingPortObjectOrTimerIsSkipped) {
    cAutoComm engine;
    int ends = 0;
    QObject::connect(&engine, &cAutoComm::EndDetect, [&](int, int, bool) { ++ends; });
    engine.InitComm(nullptr, nullptr, kProbe);
    engine.StartAutoDetect();
    EXPECT_EQ(engine.DetectState(), 1);
    EXPECT_EQ(ends, 0);
}

TEST_F(ScanTest, NoPortOpens) {
    port->present.clear();
    StartScan();
    AdvanceTo(5000);

    std::vector<std::string> expected;
    for (int p = 1; p <= 16; ++p) {
        const int t = 300 + (p - 1) * 10;
        expected.push_back(Start(t, p, 300));
        expected.push_back(End(t, p, 300, false));
    }
    expected.push_back(Done(460));
    EXPECT_EQ(log, expected);
    EXPECT_EQ(port->CallsOf("sio_open").size(), 16u);
    // The window's reply wait is whole again, not the 10 ms of the last step.
    EXPECT_FALSE(timer1.Enabled());
    EXPECT_EQ(timer1.Interval(), 300);
    EXPECT_EQ(engine->ComPort(), 17);
    EXPECT_EQ(engine->DetectState(), 1);
}

TEST_F(ScanTest, PortWithNothingAttached) {
    StartScan();
    AdvanceTo(10000);

    std::vector<std::string> expected = kPort1Silent;
    for (int p = 2; p <= 16; ++p) {
        const int t = 3040 + (p - 2) * 10;
        expected.push_back(Start(t, p, 300));
        expected.push_back(End(t, p, 300, false));
    }
    expected.push_back(Done(3190));
    EXPECT_EQ(log, expected);
    ASSERT_EQ(port->writes.size(), 8u);  // 300 to 38400
    for (const auto& w : port->writes) {
        EXPECT_EQ(w.port, 1);
        EXPECT_EQ(w.bytes, kProbe);
    }
    EXPECT_FALSE(comm.PortOpen());
}

class AnswerTest : public ScanTest, public ::testing::WithParamInterface<ByteArray> {};

TEST_P(AnswerTest, AFrameThatPassesTheCrcEndsTheScan) {
    const ByteArray reply = GetParam();
    port->QueueRead(1, reply);  // read by the first poll after the open, at +350
    StartScan();
    AdvanceTo(5000);

    // Frame end at +500 (more than 100 ms of silence), taken 300 ms later.
    EXPECT_EQ(log, (std::vector<std::string>{Start(300, 1, 300), Recv(800, reply),
                                             End(800, 1, 300, true), Done(800)}));
    EXPECT_EQ(engine->DetectState(), 3);
    EXPECT_EQ(engine->ComPort(), 1);
    EXPECT_EQ(engine->Baudrate(), 300);
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_EQ(comm.DataLen(), 0);
    EXPECT_FALSE(timer1.Enabled());
    EXPECT_EQ(timer1.Interval(), 300);
}

// Any station, an exception and another function too: the rate is right if the frame came
// through whole.
INSTANTIATE_TEST_SUITE_P(Replies, AnswerTest,
                         ::testing::Values(Frame("00 03 0A 00 FA 00 01 00 0A 00 03 00 00"),
                                           Frame("07 03 02 00 FA"), Frame("00 83 02"),
                                           Frame("01 04 02 00 FA"), Frame("01 11 05")));

ByteArray BadCrc() {
    ByteArray f = Frame("00 03 0A 00 FA 00 01 00 0A 00 03 00 00");
    f.back() ^= 0xFF;
    return f;
}

struct NoAnswerCase {
    const char* name;
    ByteArray bytes;
};

void PrintTo(const NoAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class NoAnswerTest : public ScanTest, public ::testing::WithParamInterface<NoAnswerCase> {};

TEST_P(NoAnswerTest, EndsTheCandidateAndTheScanGoesOn) {
    port->QueueRead(1, GetParam().bytes);
    StartScan();
    AdvanceTo(900);

    EXPECT_EQ(log, (std::vector<std::string>{Start(300, 1, 300), Recv(800, GetParam().bytes),
                                             End(800, 1, 300, false), Start(810, 1, 600)}));
    EXPECT_EQ(engine->DetectState(), 2);
    EXPECT_EQ(comm.DataLen(), 0);
    EXPECT_EQ(port->writes.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, NoAnswerTest,
    ::testing::Values(NoAnswerCase{"BadCrc", BadCrc()}, NoAnswerCase{"Noise", {0xFF, 0x00, 0x55}},
                      NoAnswerCase{"CrcOfNothing", {0xFF, 0xFF}},
                      NoAnswerCase{"ShorterThanAnyReply", Frame("01 03")},  // its CRC passes
                      NoAnswerCase{"OneByte", {0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// A module at 9600 turns slower probes into garbage and answers garbage back; only its real
// reply names the rate.
TEST_F(ScanTest, NoiseAtWrongRatesIsPassedOverForTheRealReply) {
    const ByteArray reply = Frame("00 03 0A 00 FA 00 01 00 0A 00 05 00 00");
    QObject::connect(engine, &cAutoComm::StartDetect, [&](int p, int rate) {
        port->QueueRead(p, rate == 9600 ? reply : ByteArray{0xF8, 0x00, 0x80, 0x78, 0xE0, 0x00});
    });
    StartScan();
    AdvanceTo(20000);

    ASSERT_GE(log.size(), 3u);
    const std::string& recv = log[log.size() - 3];
    EXPECT_EQ(recv.substr(recv.find(' ') + 1), "收到: " + Module1::GetHEXString(reply));
    EXPECT_NE(log[log.size() - 2].find("完成检测: COM-1, 波特率 = 9600, 通讯正常"),
              std::string::npos);
    EXPECT_NE(log.back().find("检测完成!"), std::string::npos);
    int credited = 0;
    for (const auto& line : log) credited += line.find("通讯正常") != std::string::npos;
    EXPECT_EQ(credited, 1);
    EXPECT_EQ(engine->Baudrate(), 9600);
}

TEST_F(ScanTest, EachEndOfFrameRestartsTheSettleTime) {
    const ByteArray whole = Frame("00 03 02 00 FA");
    const ByteArray first(whole.begin(), whole.begin() + 3);
    const ByteArray second(whole.begin() + 3, whole.end());
    port->QueueRead(1, first);
    StartScan();
    AdvanceTo(560);              // the first frame ended at +500; its bytes are due at +800
    port->QueueRead(1, second);  // read at +600, ends at +750
    AdvanceTo(5000);

    EXPECT_EQ(log, (std::vector<std::string>{Start(300, 1, 300), Recv(1050, whole),
                                             End(1050, 1, 300, true), Done(1050)}));
}

// The port object signals a frame's end only at a poll more than 100 ms after its last bytes,
// later than the shortest waits: the reply still belongs to the candidate that was probed.
struct LateCase {
    const char* name;
    int probedAt;  // the candidate's step; its reply is read by the first poll after it
    int rate;
    int takenAt;  // wait ends, 300 ms settle, restarted by the end of frame 150 ms after the read
    std::vector<std::string> next;  // what the go-on answer leads to
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << c.name;
}

class LateFrameEndTest : public ScanTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateFrameEndTest, GoesWithItsOwnCandidate) {
    const LateCase& c = GetParam();
    const ByteArray reply = Frame("00 03 02 00 FA");
    answers = {true};
    StartScan();
    AdvanceTo(c.probedAt);
    port->QueueRead(1, reply);
    AdvanceTo(c.takenAt - 1);
    EXPECT_TRUE(comm.PortOpen());  // kept open through the settle
    EXPECT_EQ(engine->DetectState(), 3);
    AdvanceTo(c.takenAt + 20);

    EXPECT_EQ(log, Concat(Concat(Port1Until(Start(c.probedAt, 1, c.rate)),
                                 {Recv(c.takenAt, reply), End(c.takenAt, 1, c.rate, true)}),
                          c.next));
    EXPECT_EQ(rateInHandler, c.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, LateFrameEndTest,
    ::testing::Values(LateCase{"B4800", 2590, 4800, 3090, {Start(3100, 1, 9600)}},
                      LateCase{"B9600", 2700, 9600, 3200, {Start(3210, 1, 19200)}},
                      // The port's last probe: going on reaches 56000, which fails, then port 2.
                      LateCase{"B38400",
                               2920,
                               38400,
                               3420,
                               {Start(3430, 1, 56000), End(3430, 1, 56000, false),
                                Start(3440, 2, 300), End(3440, 2, 300, false)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanTest, EndlessNoiseEndsTheCandidateAfterTheSettleTime) {
    for (int i = 0; i < 30; ++i)
        port->QueueRead(1, {static_cast<std::uint8_t>(i)});  // one byte at every poll from +350
    StartScan();
    AdvanceTo(1810);

    // Never a silence, so no end of frame: the wait runs out at +1500 with bytes in hand.
    ByteArray noise;
    for (int i = 0; i < 30; ++i) noise.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(log, (std::vector<std::string>{Start(300, 1, 300), Recv(1800, noise),
                                             End(1800, 1, 300, false), Start(1810, 1, 600)}));
}

// Bytes the port object holds from before the scan (the window ignored them, or a failed open
// stopped the poll in the middle of a frame) are no answer to the first probe.
class StaleBytesTest : public ScanTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StaleBytesTest, AreNotCreditedToTheNextProbe) {
    const bool cutOff = GetParam();
    ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), 0);
    port->QueueRead(1, Frame("01 03 02 00 FA"));
    if (cutOff) {
        ASSERT_TRUE(pollTimer.Fire());
        comm.CloseComm();
        ASSERT_EQ(comm.OpenComm(2, 9600, 0, 0), 1);  // port 2 is absent: the poll stops
        ASSERT_FALSE(comm.RecvIdle());
    } else {
        clock.Advance(200);  // read and ended with nobody listening
        ASSERT_TRUE(comm.RecvIdle());
    }
    ASSERT_EQ(comm.DataLen(), 7);
    StartScan();
    AdvanceTo(1500);

    // Dropped before the probe, and logged: the monitor is the only trace of what came.
    EXPECT_EQ(log, (std::vector<std::string>{Start(300, 1, 300), Recv(300, Frame("01 03 02 00 FA")),
                                             End(1500, 1, 300, false)}));
    EXPECT_EQ(comm.DataLen(), 0);
}

INSTANTIATE_TEST_SUITE_P(EndedOrCutOff, StaleBytesTest, ::testing::Bool());

TEST_F(ScanTest, ContinueGoesOnWithTheNextRate) {
    const ByteArray first = Frame("00 03 02 00 FA");
    const ByteArray second = Frame("01 03 02 00 FB");
    answers = {true};
    port->QueueRead(1, first);
    StartScan();
    AdvanceTo(810);  // 600 probed
    port->QueueRead(1, second);
    AdvanceTo(5000);

    EXPECT_EQ(
        log, (std::vector<std::string>{Start(300, 1, 300), Recv(800, first), End(800, 1, 300, true),
                                       Start(810, 1, 600), Recv(1310, second),
                                       End(1310, 1, 600, true), Done(1310)}));
    EXPECT_EQ(continueOnEntry, (std::vector<bool>{false, false}));
}

// Bytes from the window's own traffic end after InitComm, before any candidate has been tried:
// they answer no probe, and the scan starts with COM1 as usual.
TEST_F(ScanTest, FrameBeforeTheFirstCandidateIsLoggedAndDiscarded) {
    ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), 0);
    port->QueueRead(1, Frame("00 03 02 00 FA"));
    clock.Advance(50);  // read by the window's poll
    StartScan();
    port->ClearCalls();
    AdvanceTo(200);  // the frame ends at +150 (the poll runs on after the close)
    EXPECT_EQ(comm.DataLen(), 0);
    EXPECT_EQ(engine->DetectState(), 1);
    AdvanceTo(1500);

    EXPECT_EQ(log, (std::vector<std::string>{Recv(150, Frame("00 03 02 00 FA")), Start(300, 1, 300),
                                             End(1500, 1, 300, false)}));
    EXPECT_EQ(port->CallsOf("sio_open"), (std::vector<std::string>{"sio_open(1)"}));
    EXPECT_EQ(engine->ComPort(), 1);
}

// The engine lets events run twice per candidate: after the close and after the probe. A frame
// that ends there sets the settle state, which the step then overwrites with the wait.
TEST_F(ScanTest, EndOfFrameWhileEventsRunAfterTheCloseIsOverwritten) {
    const ByteArray whole = Frame("00 03 02 00 FA");
    const ByteArray first(whole.begin(), whole.end() - 1);
    const ByteArray tail(whole.end() - 1, whole.end());
    answers = {true};
    port->QueueRead(1, first);  // ends at +500, taken at +800
    StartScan();
    AdvanceTo(790);
    port->QueueRead(1, tail);  // read by the poll just before the take: its frame is still open
    int frameEnds = 0;
    QObject::connect(&comm, &cComm::OnComm, [&] { ++frameEnds; });
    // Events that run in the 600 step after the close take 110 ms and include a poll.
    int yields = 0;
    toolkit::SetDoEventsHook([&] {
        if (++yields != 1)
            return;
        clock.Set(clock.Now() + 110);
        ASSERT_TRUE(pollTimer.Fire());
    });
    AdvanceTo(920);
    EXPECT_EQ(yields, 2);
    EXPECT_EQ(frameEnds, 1);
    EXPECT_EQ(engine->DetectState(), 2);
    EXPECT_EQ(timer1.Interval(), 600);
    AdvanceTo(1520);

    EXPECT_EQ(
        log, (std::vector<std::string>{Start(300, 1, 300), Recv(800, whole), End(800, 1, 300, true),
                                       Start(810, 1, 600), End(1520, 1, 600, false)}));
}

TEST_F(ScanTest, ReplyEndedWhileEventsRunAfterTheProbeStaysWithItsCandidate) {
    const ByteArray reply = Frame("00 03 02 00 FA");
    StartScan();
    AdvanceTo(1505);
    int frameEnds = 0;
    QObject::connect(&comm, &cComm::OnComm, [&] { ++frameEnds; });
    // In the 600 step the reply arrives and its frame ends while events run after the probe.
    int yields = 0;
    toolkit::SetDoEventsHook([&] {
        if (++yields != 2)
            return;
        port->QueueRead(1, reply);
        ASSERT_TRUE(pollTimer.Fire());
        clock.Set(clock.Now() + 110);
        ASSERT_TRUE(pollTimer.Fire());
    });
    AdvanceTo(1620);
    EXPECT_EQ(frameEnds, 1);
    EXPECT_EQ(engine->DetectState(), 2);
    EXPECT_EQ(timer1.Interval(), 600);
    EXPECT_EQ(comm.DataLen(), static_cast<int>(reply.size()));
    AdvanceTo(5000);

    // The wait from +1620 finds the bytes and settles; no further end of frame comes for them.
    EXPECT_EQ(log, (std::vector<std::string>{Start(300, 1, 300), End(1500, 1, 300, false),
                                             Start(1510, 1, 600), Recv(2520, reply),
                                             End(2520, 1, 600, true), Done(2520)}));
}

// The window closes while the engine lets events run: after the close (before the open) or
// after the probe. It deletes the engine at once, or stops it and leaves it to deleteLater,
// which only acts once the step has returned.
struct ReleaseCase {
    const char* name;
    bool deferred;
    int atYield;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) {
    *os << c.name;
}

class ReleaseTest : public ScanTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseTest, WhileEventsRunEndsTheStep) {
    const ReleaseCase& c = GetParam();
    StartScan();
    int yields = 0;
    toolkit::SetDoEventsHook([&] {
        if (++yields != c.atYield)
            return;
        if (c.deferred) {
            engine->Stop();
            engine->deleteLater();
        } else {
            delete engine.data();
        }
    });
    AdvanceTo(300);
    toolkit::SetDoEventsHook({});
    ASSERT_EQ(yields, c.atYield);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(engine.isNull());
    AdvanceTo(5000);

    EXPECT_EQ(log, (std::vector<std::string>{Start(300, 1, 300)}));
    // Only the probe already out before the release; the port it opened is closed.
    EXPECT_EQ(port->CallsOf("sio_open").size(), static_cast<std::size_t>(c.atYield - 1));
    EXPECT_EQ(port->writes.size(), static_cast<std::size_t>(c.atYield - 1));
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(timer1.Enabled());
    EXPECT_EQ(timer1.Interval(), 300);
}

INSTANTIATE_TEST_SUITE_P(Releases, ReleaseTest,
                         ::testing::Values(ReleaseCase{"DeletedBeforeTheOpen", false, 1},
                                           ReleaseCase{"DeletedAfterTheProbe", false, 2},
                                           ReleaseCase{"StoppedBeforeTheOpen", true, 1},
                                           ReleaseCase{"StoppedAfterTheProbe", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// After AllOK the timer and the port object are the window's again, whether the engine has
// been released (deleteLater from the AllOK handler) or is still held.
class AfterTheScanTest : public ScanTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AfterTheScanTest, LaterFramesAndTicksLeaveTheEngineOut) {
    releaseOnAllOK = GetParam();
    port->QueueRead(1, Frame("00 03 02 00 FA"));
    StartScan();
    AdvanceTo(800);
    ASSERT_EQ(log.back(), Done(800));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(engine.isNull(), releaseOnAllOK);
    const auto logAtEnd = log;

    // The window's own traffic: a frame ends and Timer1 runs its reply cycle.
    ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), 0);
    port->QueueRead(1, {0x02, 0x03});
    clock.Advance(300);
    EXPECT_FALSE(timer1.Enabled());
    EXPECT_EQ(timer1.Interval(), 300);
    timer1.setEnabled(true);
    clock.Advance(1000);
    EXPECT_EQ(log, logAtEnd);
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(comm.DataLen(), 2);
}

INSTANTIATE_TEST_SUITE_P(ReleasedOrHeld, AfterTheScanTest, ::testing::Bool());

}  // namespace
