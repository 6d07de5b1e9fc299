// The poll of the serial port object and its framing by silence, against a model: chunks of
// any size arrive at ticks any distance apart (also across the wrap of the tick counter), reads
// fail now and then, the owner takes or discards data at any moment.
//
// Input: byte 0 and 1 place the clock's start below the wrap; then steps of three bytes:
//   length code (below 200: that many bytes; above: (code-200)*64 bytes), ms to the next
//   tick, actions (bit 0 take data after the tick, bit 1 discard input, bit 2 the read of the
//   tick fails, bits 3+4 close the port for this tick).

#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FakePComm.h"
#include "FuzzCommon.h"
#include "ManualTime.h"
#include "PComm.h"
#include "Timer.h"
#include "cComm.h"

namespace {

// Records what each read handed to the port object, so the model knows exactly what arrived.
class RecordingPComm : public FakePComm {
public:
    int lastRead = 0;
    int sio_read(int port, std::uint8_t* buf, int len) override {
        lastRead = FakePComm::sio_read(port, buf, len);
        if (lastRead > 0)
            arrived.insert(arrived.end(), buf, buf + lastRead);
        return lastRead;
    }
    ByteArray arrived;
};

std::shared_ptr<RecordingPComm> g_port;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    toolkit::Timer::SetManual(true);
    g_port = std::make_shared<RecordingPComm>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    *g_port = RecordingPComm();
    // Start at most 65535 ms below the wrap, so that long inputs cross it.
    ManualTime time(0u - 1u - (static_cast<std::uint32_t>(data[0]) << 8 | data[1]));
    toolkit::Timer timer;
    cComm comm(nullptr, g_port);
    comm.InitObject(&timer);
    FUZZ_CHECK(comm.OpenComm(1, 9600, 0, 0) == 0, "the fake port did not open");

    // The model of the frame being gathered.
    bool frameOpen = false;
    std::uint32_t lastData = 0;
    int onComm = 0;
    QObject::connect(&comm, &cComm::OnComm, [&] {
        FUZZ_CHECK(frameOpen, "OnComm without new bytes since the last one");
        FUZZ_CHECK(time.Now() - lastData > 100u, "OnComm after only %u ms of silence",
                   time.Now() - lastData);
        frameOpen = false;
        ++onComm;
    });

    ByteArray taken;
    std::size_t discarded = 0;
    std::uint32_t pattern = data[0];
    for (std::size_t i = 2; i + 3 <= size; i += 3) {
        const std::uint8_t code = data[i], gap = data[i + 1], act = data[i + 2];
        const bool closed = (act & 0x18) == 0x18;
        const bool failRead = act & 0x04;

        const std::size_t len = code < 200 ? code : static_cast<std::size_t>(code - 200) * 64;
        if (!closed && !failRead && g_port->PendingReads(1) == 0 && len > 0) {
            ByteArray chunk(len);
            for (auto& b : chunk)
                b = static_cast<std::uint8_t>((pattern = pattern * 1103515245u + 12345u) >> 16);
            g_port->QueueRead(1, chunk);
        }
        if (closed)
            comm.CloseComm();
        if (failRead)
            g_port->fail["sio_read"] = serial::SIO_GONE;

        time.Set(time.Now() + gap);
        const std::size_t before = g_port->arrived.size();
        const bool wasOpen = frameOpen;
        const int eventsBefore = onComm;
        g_port->lastRead = 0;
        timer.Fire();
        g_port->fail.erase("sio_read");
        if (g_port->lastRead > 0) {
            frameOpen = true;
            lastData = time.Now();
        }
        // A frame must end at the first tick without data after more than 100 ms of silence.
        if (wasOpen && g_port->lastRead <= 0 && time.Now() - lastData > 100u)
            FUZZ_CHECK(onComm == eventsBefore + 1, "frame not ended after %u ms of silence",
                       time.Now() - lastData);
        FUZZ_CHECK(g_port->arrived.size() - before <= static_cast<std::size_t>(cComm::kReadChunk),
                   "one read brought more than a chunk");
        FUZZ_CHECK(comm.DataLen() >= 0 && comm.DataLen() <= cComm::kRecvBuf, "DataLen %d",
                   comm.DataLen());

        if (closed)
            FUZZ_CHECK(comm.OpenComm(1, 9600, 0, 0) == 0, "the fake port did not reopen");
        if (act & 0x01) {
            const int had = comm.DataLen();
            const ByteArray got = comm.GetData();
            FUZZ_CHECK(comm.DataLen() == 0, "GetData left %d bytes", comm.DataLen());
            FUZZ_CHECK(got.size() == static_cast<std::size_t>(had > 0 ? had : 1),
                       "GetData gave %zu bytes with %d gathered", got.size(), had);
            if (had > 0)
                taken.insert(taken.end(), got.begin(), got.end());
        }
        if (act & 0x02) {
            discarded += static_cast<std::size_t>(comm.DataLen());
            comm.DiscardInput();
            frameOpen = false;
        }

        // Every byte that arrived is taken, waiting, discarded by the owner, or counted as dropped.
        const ByteArray& arrived = g_port->arrived;
        FUZZ_CHECK(taken.size() <= arrived.size(), "took %zu bytes of %zu received", taken.size(),
                   arrived.size());
        FUZZ_CHECK(
            taken.size() + comm.DataLen() + discarded + comm.DroppedBytes() == arrived.size(),
            "bytes unaccounted for: taken %zu, waiting %d, discarded %zu, dropped %llu, "
            "received %zu",
            taken.size(), comm.DataLen(), discarded,
            static_cast<unsigned long long>(comm.DroppedBytes()), arrived.size());
    }

    // What was taken arrived, in the same order; without drops or discards it is all of it.
    const ByteArray& arrived = g_port->arrived;
    if (comm.DroppedBytes() == 0 && discarded == 0) {
        FUZZ_CHECK(std::equal(taken.begin(), taken.end(), arrived.begin()),
                   "taken bytes differ from the received ones");
    } else {
        std::size_t a = 0;
        for (std::uint8_t b : taken) {
            while (a < arrived.size() && arrived[a] != b) ++a;
            FUZZ_CHECK(a < arrived.size(), "a taken byte never arrived in that order");
            ++a;
        }
    }
    return 0;
}
