// A megabyte of line noise into an open port, with a Read waiting and with the window idle:
// the receive buffer keeps its limit, nothing is shown or logged, memory stays put, and the
// first Read afterwards shows the module's value.

#include <random>

#include "ProcStats.h"
#include "WindowFixture.h"

class HardeningNoise : public FrmMainTest {};

TEST_F(HardeningNoise, MegabyteOfNoiseIsDroppedAndTheNextReadIsRight) {
    constexpr int kHalf = 512 * 1024;
    for (bool reading : {true, false}) {
        SCOPED_TRACE(reading ? "a Read waiting" : "idle");
        LoadAndOpen();
        if (reading)
            w->Command8->click();
        const QString cleared = w->CH1->text();
        const QString monitor = w->MonitorText();
        const long rssBefore = hardening::VmRssKiB();
        std::mt19937 rng(20240611);
        auto noise = [&](int n) {
            ByteArray b(static_cast<std::size_t>(n));
            for (auto& x : b) x = static_cast<std::uint8_t>(rng());
            return b;
        };

        // Half without a pause: one endless frame that fills the buffer, the excess dropped.
        for (int sent = 0; sent < kHalf; sent += cComm::kReadChunk) {
            port->QueueRead(1, noise(cComm::kReadChunk));
            time.Advance(50);
            ASSERT_LE(w->oComm->DataLen(), cComm::kRecvBuf);
        }
        EXPECT_EQ(w->oComm->DataLen(), cComm::kRecvBuf);
        time.Advance(600);
        EXPECT_EQ(w->oComm->DroppedBytes(), static_cast<std::uint64_t>(kHalf - cComm::kRecvBuf));

        // Half in bursts of random length with pauses, so that many noise frames end.
        std::uniform_int_distribution<int> len(1, cComm::kReadChunk), pause(0, 500);
        for (int sent = 0; sent < kHalf;) {
            const int n = std::min(len(rng), kHalf - sent);
            port->QueueRead(1, noise(n));
            sent += n;
            time.Advance(50 + static_cast<std::uint32_t>(pause(rng) < 450 ? 0 : pause(rng)));
            ASSERT_LE(w->oComm->DataLen(), cComm::kRecvBuf);
        }
        time.Advance(1000);

        EXPECT_EQ(w->CH1->text(), cleared);
        EXPECT_EQ(w->MonitorText(), monitor);
        EXPECT_LT(hardening::VmRssKiB() - rssBefore, 4 * 1024);

        w->Command8->click();
        Reply(Hex("01 03 02 00 FA 38 07"));
        EXPECT_EQ(w->CH1->text(), "25");
        w.reset();
    }
}
