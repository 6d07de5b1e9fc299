// Random bytes from the device side into an open terminal for two seconds, with a Read
// waiting: the receive buffer keeps its limit, nothing is shown, memory stays put, and the
// first Read after the noise is right.

#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <atomic>
#include <cerrno>
#include <random>
#include <thread>

#include "ConsoleE2E.h"
#include "ProcStats.h"
#include "Pty.h"

class HardeningNoiseE2E : public ConsoleE2E {};

TEST_F(HardeningNoiseE2E, NoiseOnTheLineIsDroppedAndTheNextReadIsRight) {
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    Load(pty.SlavePath());
    Open("115200");
    w->Command8->click();
    ASSERT_EQ(pty.Read(8, 2000).size(), 8u);
    const QString monitor = w->MonitorText();
    const long rssBefore = hardening::VmRssKiB();

    std::atomic<bool> stop{false};
    std::atomic<long> written{0};
    std::thread noise([&] {
        std::mt19937 rng(7);
        std::uint8_t chunk[4096];
        while (!stop && written < (1 << 20)) {
            for (auto& b : chunk) b = static_cast<std::uint8_t>(rng());
            const ssize_t n = write(pty.MasterFd(), chunk, sizeof chunk);
            if (n > 0)
                written += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int maxLen = 0;
    QElapsedTimer clock;
    clock.start();
    WaitUntil(
        [&] {
            maxLen = std::max(maxLen, w->oComm->DataLen());
            return clock.elapsed() > 2000;
        },
        3000);
    stop = true;
    noise.join();

    // The noise still queued in the terminal drains; its frame ends and is dropped.
    ASSERT_TRUE(WaitUntil(
        [&] {
            maxLen = std::max(maxLen, w->oComm->DataLen());
            return w->oComm->RecvIdle() && !w->Timer1->Enabled() && w->oComm->DataLen() == 0;
        },
        15000));
    RecordProperty("noise_bytes", std::to_string(written.load()));
    RecordProperty("dropped_bytes", std::to_string(w->oComm->DroppedBytes()));
    RecordProperty("rss_growth_kib", std::to_string(hardening::VmRssKiB() - rssBefore));
    EXPECT_GT(written.load(), cComm::kRecvBuf);
    EXPECT_LE(maxLen, cComm::kRecvBuf);
    EXPECT_GT(w->oComm->DroppedBytes(), 0u);
    EXPECT_EQ(w->CH1->text(), " ");
    EXPECT_EQ(w->MonitorText(), monitor);
    EXPECT_LT(hardening::VmRssKiB() - rssBefore, 8 * 1024);

    w->Command8->click();
    ASSERT_EQ(pty.Read(8, 2000),
              Module1::GetByteArrForHexString("01 03 00 00 00 01 84 0A", " ").value());
    ASSERT_TRUE(pty.Write(*Module1::GetByteArrForHexString("01 03 02 00 FA 38 07", " ")));
    ASSERT_TRUE(WaitUntil([&] { return w->CH1->text() == "25"; }));
}
