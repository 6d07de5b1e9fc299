// The port object against the fake port layer, with the manual clock driving its poll.
#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>

#include "FakePComm.h"
#include "Global.h"
#include "ManualTime.h"
#include "Timer.h"
#include "cComm.h"

namespace {

using Calls = std::vector<std::string>;

// The fixture counts ends of frame in onComm and gathers every frame announced by OnSend in sent.
// Members are destroyed in reverse order, so comm goes before the timer and the fake it uses.
class SerialCommTest : public ::testing::Test {
protected:
    void SetUp() override {
        comm.InitObject(&timer);
        QObject::connect(&comm, &cComm::OnComm, [this] { ++onComm; });
        QObject::connect(&comm, &cComm::OnSend, [this](const ByteArray& b) { sent.push_back(b); });
    }

    // The recorded calls are cleared after the open, so a test's expected list starts with the
    // first call it causes itself. The stop and parity arguments are selection codes: stop 0 adds
    // no bit to the mode word.
    void Open(int port = 1, int baud = 9600, int stop = 0, int parity = 0) {
        fake->present.insert(port);
        ASSERT_EQ(comm.OpenComm(port, baud, stop, parity), 0);
        fake->ClearCalls();
    }

    // One poll tick at the given clock value.
    void TickAt(std::uint32_t tick) {
        // The clock is set and the timer fired by hand, so a tick can fall at any value and not
        // just at the 50 ms steps of the poll.
        clock.Set(tick);
        ASSERT_TRUE(timer.Fire());
    }

    ManualTime clock{1000};
    FakePortScope fake;
    toolkit::Timer timer;
    cComm comm{nullptr, fake.shared()};
    int onComm = 0;
    std::vector<ByteArray> sent;
};

// The calls expected for port 1 at 9600 baud, whose code is 12. The order is fixed, and a test
// that refuses one step relies on no later step being made.
Calls OpenSequence(int mode) {
    return {"sio_open(1)",
            "sio_ioctl(1,12," + std::to_string(mode) + ")",
            "sio_flowctrl(1,0)",
            "sio_DTR(1,1)",
            "sio_RTS(1,1)",
            "sio_getbaud(1)",
            "sio_SetWriteTimeouts(1,100)"};
}

TEST_F(SerialCommTest, OpenCallsTheLibraryInOrderWithTheModeWord) {
    struct Case {
        int stop, parity, mode;
    };
    // The mode word is 0x03 plus 0x04 for stop code 1 plus the parity bits. Stop 1 with parity 2
    // is 0x03 + 0x04 + 0x18 = 0x1F.
    for (Case c : {Case{0, 0, 0x03}, Case{1, 2, 0x1F}, Case{0, 1, 0x0B}, Case{0, 3, 0x2B},
                   Case{1, 4, 0x3F}}) {
        SCOPED_TRACE(testing::Message() << "stop " << c.stop << " parity " << c.parity);
        fake->ClearCalls();
        ASSERT_EQ(comm.OpenComm(1, 9600, c.stop, c.parity), 0);
        EXPECT_EQ(fake->calls, OpenSequence(c.mode));
        EXPECT_TRUE(comm.PortOpen());
        EXPECT_TRUE(timer.Enabled());
        EXPECT_EQ(timer.Interval(), 50);
        EXPECT_EQ(timer.DueTick(), clock.Now() + 50);
        // Without the close the next round's open would be turned away with 2.
        comm.CloseComm();
    }
}

TEST_F(SerialCommTest, OutOfRangeStopBitAndParityKeepThePreviousCodes) {
    // Nothing was chosen before, so the initial codes of 0 apply and the mode is 3. After a valid
    // open with 1 and 2, the same bad arguments leave 0x04 and 0x18 in place, which gives 31,
    // while the new rate 19200 still takes effect as code 13.
    ASSERT_EQ(comm.OpenComm(1, 9600, 5, 7), 0);
    EXPECT_EQ(fake->calls[1], "sio_ioctl(1,12,3)");
    comm.CloseComm();
    ASSERT_EQ(comm.OpenComm(1, 9600, 1, 2), 0);
    comm.CloseComm();
    fake->ClearCalls();
    ASSERT_EQ(comm.OpenComm(1, 19200, 5, 7), 0);
    EXPECT_EQ(fake->calls[1], "sio_ioctl(1,13,31)");
}

TEST_F(SerialCommTest, RefusedOpenClosesThePortAndStopsThePoll) {
    // Each step that can refuse, with the running poll of an earlier open to be stopped.
    for (const char* step : {"sio_open", "sio_ioctl", "sio_flowctrl", "sio_DTR", "sio_RTS"}) {
        SCOPED_TRACE(step);
        fake->fail.clear();
        Open();
        // Closing leaves the poll running, which the next line checks. That makes the disabled
        // timer further down the work of the refused open.
        comm.CloseComm();
        ASSERT_TRUE(timer.Enabled());
        fake->ClearCalls();
        fake->fail[step] = serial::SIO_FAIL;
        fake->failure = {serial::PortError::Permission, "Permission denied"};

        EXPECT_EQ(comm.OpenComm(1, 9600, 0, 0), 1);
        EXPECT_FALSE(comm.PortOpen());
        EXPECT_FALSE(timer.Enabled());
        EXPECT_EQ(comm.LastError().kind, serial::PortError::Permission);
        // The refusing step is read at size() - 2, which would wrap round to a huge index if fewer
        // than two calls had been made.
        ASSERT_GE(fake->calls.size(), 2u);
        EXPECT_EQ(fake->calls.back(), "sio_close(1)");
        // Nothing after the refusing step but the close.
        const std::string& refused = fake->calls[fake->calls.size() - 2];
        // Cutting at the bracket leaves the bare name, so "sio_ioctl(1,12,3)" compares equal to
        // "sio_ioctl".
        EXPECT_EQ(refused.substr(0, refused.find('(')), step);
        EXPECT_TRUE(fake->open.empty());
    }
}

TEST_F(SerialCommTest, AbsentPortIsRefused) {
    EXPECT_EQ(comm.OpenComm(7, 9600, 0, 0), 1);
    // The close follows even when sio_open itself was refused, and the object keeps the number it
    // was asked for.
    EXPECT_EQ(fake->calls, (Calls{"sio_open(7)", "sio_close(7)"}));
    EXPECT_EQ(comm.PortNumber(), 7);
    EXPECT_FALSE(timer.Enabled());
}

// Setting the write time-out is the one step of the open whose result does not decide its success.
// A reported rate of 0 must not upset the time-out calculation either.
TEST_F(SerialCommTest, WriteTimeOutFailureAndBadRateReportDoNotRefuseTheOpen) {
    fake->fail["sio_SetWriteTimeouts"] = serial::SIO_FAIL;
    EXPECT_EQ(comm.OpenComm(1, 9600, 0, 0), 0);
    comm.CloseComm();
    fake->fail.clear();
    fake->reportedBaud = 0;  // floor of 1 ms per bit: 3 ms, raised to 100
    fake->ClearCalls();
    EXPECT_EQ(comm.OpenComm(1, 9600, 0, 0), 0);
    EXPECT_EQ(fake->calls.back(), "sio_SetWriteTimeouts(1,100)");
}

TEST_F(SerialCommTest, SecondOpenWhileOpenChangesNothing) {
    Open(1, 9600, 1, 2);
    const std::uint32_t due = timer.DueTick();
    // The result 2 comes before any argument is stored, so the number, codes and poll of the
    // running connection stay as they were.
    EXPECT_EQ(comm.OpenComm(3, 300, 0, 0), 2);
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_EQ(comm.PortNumber(), 1);
    EXPECT_EQ(comm.BaudCode(), 12);
    EXPECT_EQ(comm.StopBitsCode(), 0x04);
    EXPECT_EQ(comm.ParityCode(), 0x18);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.DueTick(), due);
}

TEST_F(SerialCommTest, RateOutsideTheTableMakesNoLibraryCall) {
    Open();
    comm.CloseComm();
    fake->ClearCalls();
    const std::uint32_t due = timer.DueTick();
    for (int rate : {43000, 56000}) {
        SCOPED_TRACE(rate);
        // Unlike a second open, this refusal happens after the arguments are stored: the port
        // becomes 5, the stop and parity codes change and the baud code becomes -1. The poll left
        // over from the earlier open keeps its due time.
        EXPECT_EQ(comm.OpenComm(5, rate, 1, 3), 3);
        EXPECT_TRUE(fake->calls.empty());
        EXPECT_EQ(comm.PortNumber(), 5);
        EXPECT_EQ(comm.BaudCode(), -1);
        EXPECT_EQ(comm.StopBitsCode(), 0x04);
        EXPECT_EQ(comm.ParityCode(), 0x28);
        EXPECT_FALSE(comm.PortOpen());
        EXPECT_TRUE(timer.Enabled());
        EXPECT_EQ(timer.DueTick(), due);
    }
}

TEST_F(SerialCommTest, SendDataWidensTheWriteTimeOutForTheFrameAndPutsItBack) {
    const ByteArray frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    struct Case {
        int rate;
        std::uint32_t timeout;
    };
    // The expected values are 512 bit times, with a bit counted as at least 1 ms. At 1200 baud
    // 0.83 ms is raised to 1 and gives 512, at 600 baud 1.67 ms gives 853, and at 50 baud 20 ms
    // gives 10240.
    for (Case c :
         {Case{9600, 512}, Case{1200, 512}, Case{600, 853}, Case{300, 1707}, Case{50, 10240}}) {
        SCOPED_TRACE(c.rate);
        Open(1, c.rate);
        fake->timeoutsSet.clear();
        sent.clear();
        EXPECT_TRUE(comm.SendData(frame));
        // The old time-out has to be read before the wider one is set, since it is what gets put
        // back after the write.
        EXPECT_EQ(fake->calls, (Calls{"sio_GetWriteTimeouts(1)", "sio_getbaud(1)",
                                      "sio_SetWriteTimeouts(1," + std::to_string(c.timeout) + ")",
                                      "sio_write(1,8)", "sio_SetWriteTimeouts(1,100)"}));
        ASSERT_EQ(fake->writes.size(), 1u);
        EXPECT_EQ(fake->writes[0].bytes, frame);
        EXPECT_EQ(sent, std::vector<ByteArray>{frame});
        fake->writes.clear();
        comm.CloseComm();
    }
}

TEST_F(SerialCommTest, SendDataRestoresWhateverTimeOutWasInForce) {
    Open();
    // The value is changed behind the object's back. Getting 250 back shows that it restores what
    // the port reports and not the 100 set at open. The three-byte frame gets the same 512 as the
    // eight-byte one at this rate.
    fake->writeTimeout = 250;
    fake->timeoutsSet.clear();
    comm.SendData({0x01, 0x02, 0x03});
    EXPECT_EQ(fake->timeoutsSet, (std::vector<std::uint32_t>{512, 250}));
}

TEST_F(SerialCommTest, FailedOrShortWriteIsReported) {
    Open();
    fake->failure = {serial::PortError::Gone, "Input/output error"};
    // Two error codes and a short count: 3 of 8 bytes written is a failure too.
    for (int result : {int(serial::SIO_WRITEFAIL), int(serial::SIO_GONE), 3}) {
        SCOPED_TRACE(result);
        fake->fail["sio_write"] = result;
        sent.clear();
        EXPECT_FALSE(comm.SendData(ByteArray(8, 0x55)));
        EXPECT_EQ(comm.LastError().kind, serial::PortError::Gone);
        EXPECT_EQ(fake->timeoutsSet.back(), 100u);  // put back even after a failure
        // OnSend is raised for a failed write as well, so a listener cannot take it as proof that
        // the frame went out.
        EXPECT_EQ(sent.size(), 1u);
    }
}

TEST_F(SerialCommTest, FrameEndsOnlyWhenMoreThanTheGapHasPassed) {
    Open();
    fake->QueueRead(1, {0x01, 0x03});
    TickAt(5000);
    EXPECT_FALSE(comm.RecvIdle());
    EXPECT_EQ(comm.LastRecvTick(), 5000u);
    TickAt(5100);  // exactly 100 ms: not yet
    EXPECT_EQ(onComm, 0);
    TickAt(5101);
    EXPECT_EQ(onComm, 1);
    EXPECT_TRUE(comm.RecvIdle());
    EXPECT_EQ(comm.GetData(), (ByteArray{0x01, 0x03}));
}

TEST_F(SerialCommTest, FrameEndsOnTheThirdEmptyTickAtFiftyMilliseconds) {
    // The open at 1000 puts the ticks at 1050, 1100, 1150 and 1200. The byte is queued at 1010 but
    // stamped when polled at 1050. At 1150 the gap is exactly 100 ms, which is not enough, so the
    // frame ends at 1200.
    Open();
    clock.Advance(10);
    fake->QueueRead(1, {0xAA});
    clock.Advance(40);  // first tick, brings the byte
    EXPECT_EQ(comm.DataLen(), 1);
    clock.Advance(100);  // two empty ticks: 50 and 100 ms
    EXPECT_EQ(onComm, 0);
    clock.Advance(50);
    EXPECT_EQ(onComm, 1);
}

TEST_F(SerialCommTest, PiecesCloseTogetherMakeOneFrame) {
    Open();
    // A reply in two reads 30 ms apart, then a second reply 80 ms after the first.
    fake->QueueRead(1, {1, 2, 3, 4});
    // The gap is measured from the latest read, not from the start of the frame: 2110 is 80 ms
    // after 2030, so the second reply joins the first although 110 ms have passed since 2000.
    TickAt(2000);
    fake->QueueRead(1, {5, 6, 7});
    TickAt(2030);
    fake->QueueRead(1, {8, 9});
    TickAt(2110);
    clock.Advance(1000);
    EXPECT_EQ(onComm, 1);
    EXPECT_EQ(comm.GetData(), (ByteArray{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // GetData resets the length, which is why the next frame starts at index 0.
    EXPECT_EQ(comm.DataLen(), 0);
    // No further end of frame without new bytes; the next frame is stored from index 0.
    clock.Advance(1000);
    EXPECT_EQ(onComm, 1);
    fake->QueueRead(1, {0x42});
    clock.Advance(200);
    EXPECT_EQ(onComm, 2);
    EXPECT_EQ(comm.GetData(), ByteArray{0x42});
}

TEST_F(SerialCommTest, GetDataWithNothingGatheredGivesTheFirstByteOfTheBuffer) {
    EXPECT_EQ(comm.GetData(), ByteArray{0x00});
    Open();
    fake->QueueRead(1, {0x11, 0x22});
    clock.Advance(200);
    EXPECT_EQ(comm.GetData(), (ByteArray{0x11, 0x22}));
    // The reset leaves the old bytes in the buffer, and an empty fetch still returns one byte,
    // here the stale 0x11. The size of the result therefore does not tell whether anything
    // arrived; DataLen does.
    EXPECT_EQ(comm.GetData(), ByteArray{0x11});
    EXPECT_EQ(comm.DataLen(), 0);
}

TEST_F(SerialCommTest, CloseDuringAFrameStillEndsItAndThePollRunsOn) {
    Open();
    fake->QueueRead(1, {0x10, 0x20});
    clock.Advance(50);
    // The two bytes were gathered before the close. The poll has to run on, as it is what notices
    // the gap and raises OnComm for them.
    comm.CloseComm();
    EXPECT_EQ(fake->calls.back(), "sio_close(1)");
    EXPECT_FALSE(comm.PortOpen());
    clock.Advance(200);
    EXPECT_EQ(onComm, 1);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(comm.GetData(), (ByteArray{0x10, 0x20}));
}

TEST_F(SerialCommTest, FrameAcrossTheTickCounterWrapEndsAfterTheGap) {
    Open();
    fake->QueueRead(1, {0x7E});
    // This is 64 ms before the counter wraps, and 0x24 is 36 ms after it, together 100. Unsigned
    // subtraction gives the right gap where comparing the raw ticks would not.
    TickAt(0xFFFFFFC0u);
    TickAt(0x00000024u);  // 100 ms later, across the wrap
    EXPECT_EQ(onComm, 0);
    TickAt(0x00000025u);
    EXPECT_EQ(onComm, 1);
}

TEST_F(SerialCommTest, PollAcrossTheWrapWithTheManualClock) {
    clock.Set(0xFFFFFF00u);
    Open();
    for (std::uint8_t b = 0; b < 4; ++b) fake->QueueRead(1, {b});
    // The start is 256 ms before the wrap. Reads fall at 50 to 200 ms, the tick at 250 is still
    // before it, the one at 300 is past it with a gap of 100, and the one at 350 ends the frame.
    clock.Advance(400);  // four ticks with data just before the wrap, the gap across it
    EXPECT_EQ(onComm, 1);
    EXPECT_EQ(comm.GetData(), (ByteArray{0, 1, 2, 3}));
}

TEST_F(SerialCommTest, FullReceiveBufferDropsTheExcessAndTheFrameStillEnds) {
    Open();
    // One chunk more than the buffer holds, so the last full chunk and the three bytes after it
    // are the excess.
    const int chunks = cComm::kRecvBuf / cComm::kReadChunk + 1;
    ByteArray all;
    for (int i = 0; i < chunks; ++i) {
        ByteArray chunk(cComm::kReadChunk);
        // Each chunk starts its count at a different value, so a lost or swapped chunk shows up in
        // the comparison.
        std::iota(chunk.begin(), chunk.end(), static_cast<std::uint8_t>(i * 7));
        all.insert(all.end(), chunk.begin(), chunk.end());
        fake->QueueRead(1, chunk);
    }
    fake->QueueRead(1, {0xEE, 0xEE, 0xEE});  // a part of a chunk, on a full buffer
    clock.Advance(50 * (chunks + 1));
    EXPECT_EQ(comm.DataLen(), cComm::kRecvBuf);
    EXPECT_EQ(comm.DroppedBytes(), static_cast<std::uint64_t>(cComm::kReadChunk + 3));
    // Filling the buffer does not end the frame; it takes the silent gap to do that.
    EXPECT_EQ(onComm, 0);
    clock.Advance(150);
    EXPECT_EQ(onComm, 1);
    const ByteArray got = comm.GetData();
    // The result is compared with the start of what was sent, so the newest bytes are the ones
    // dropped and those already stored stay intact.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
    EXPECT_EQ(got.size(), static_cast<std::size_t>(cComm::kRecvBuf));
}

TEST_F(SerialCommTest, DiscardInputDropsTheBytesAndTheirFrame) {
    Open();
    fake->QueueRead(1, {0x01, 0x02});
    clock.Advance(50);
    // Arrived, but not polled yet: still in the system's input queue.
    fake->flushDropsReads = true;
    fake->QueueRead(1, {0x0A, 0x0B});
    // Bytes sit in two places now: 01 02 already gathered by the object and 0A 0B still unread at
    // the port. Both must go, or the remains of an old reply would lead the next frame.
    comm.DiscardInput();
    EXPECT_EQ(fake->calls.back(), "sio_flush(1,0)");
    EXPECT_EQ(comm.DataLen(), 0);
    clock.Advance(500);
    EXPECT_EQ(comm.DataLen(), 0);
    // The pending end of frame is cancelled with the bytes, otherwise OnComm would announce an
    // empty frame.
    EXPECT_EQ(onComm, 0);
    fake->QueueRead(1, {0x03});
    clock.Advance(200);
    EXPECT_EQ(onComm, 1);
    EXPECT_EQ(comm.GetData(), ByteArray{0x03});
}

TEST_F(SerialCommTest, PortListHoldsThePortsThatOpenThenZeros) {
    fake->present = {1, 3};
    // The caller's contents and size do not matter: the list is replaced by 100 entries, found
    // ports first and zeros behind them.
    std::vector<std::int32_t> list{9, 9};
    EXPECT_EQ(comm.GetComPortList(list), 2);
    std::vector<std::int32_t> expected(100, 0);
    expected[0] = 1;
    expected[1] = 3;
    EXPECT_EQ(list, expected);
    // A port is found by trying to open it, and each of the 100 attempts is followed by a close,
    // also where the open failed.
    EXPECT_EQ(fake->CallsOf("sio_open").size(), 100u);
    EXPECT_EQ(fake->CallsOf("sio_close").size(), 100u);
    EXPECT_EQ(fake->calls[0], "sio_open(1)");
    EXPECT_EQ(fake->calls[1], "sio_close(1)");
    EXPECT_TRUE(fake->open.empty());
}

TEST_F(SerialCommTest, DestructionStopsThePollAndClosesThePort) {
    fake->present.insert(4);
    {
        cComm other(nullptr, fake.shared());
        other.InitObject(&timer);
        ASSERT_EQ(other.OpenComm(4, 9600, 0, 0), 0);
        // Cleared so that the list checked after the block holds just what the destructor does.
        fake->ClearCalls();
    }
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(fake->calls, Calls{"sio_close(4)"});
    // Outliving its timer is safe: the window may destroy the timer first.
    auto* early = new toolkit::Timer;
    {
        cComm other(nullptr, fake.shared());
        other.InitObject(early);
        ASSERT_EQ(other.OpenComm(4, 9600, 0, 0), 0);
        // The timer goes first and the port object at the end of the block, so its destructor must
        // not touch the timer but still has to close port 4.
        delete early;
    }
    EXPECT_TRUE(fake->open.empty());
}

TEST(SerialBaudTable, RatesAndCodes) {
    const long rates[] = {50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
                          4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    // The code is the row index, so 9600 is 12. The rates are listed here a second time, and a row
    // added to the table needs its rate here too, or the loop would read past the end of the
    // array.
    for (int i = 0; i < Global::kBaudRows; ++i) {
        EXPECT_EQ(Global::kBaudTable[i].rate, rates[i]);
        EXPECT_EQ(Global::GetBaudCode(rates[i]), i);
        EXPECT_EQ(Global::GetBaudRate(i), rates[i]);
    }
    for (long rate : {43000L, 56000L, 0L, -9600L}) EXPECT_EQ(Global::GetBaudCode(rate), -1);
    // With codes 0 to 19 in use, 20 is the first one past the table.
    for (int code : {-1, 20, 1000}) EXPECT_EQ(Global::GetBaudRate(code), -1);
}

}  // namespace
