#include "cComm.h"

#include <algorithm>
#include <cmath>

#include "Clock.h"
#include "Global.h"
#include "PComm.h"
#include "PortLayer.h"
#include "Timer.h"

namespace {

constexpr int kPollIntervalMs = 50;

// 1000 / rate ms per bit; a rate of 0 or below (or an error result) uses the 1 ms floor.
double BitTimeMs(long rate) {
    if (rate <= 0)
        return 1.0;
    return 1000.0 / static_cast<double>(rate);
}

// Nearest integer, halves to the even neighbour (the default rounding mode).
long RoundEven(double v) {
    return static_cast<long>(std::nearbyint(v));
}

}  // namespace

cComm::cComm(QObject* parent, std::shared_ptr<serial::PCommApi> port)
    : QObject(parent), port_(port ? std::move(port) : std::make_shared<serial::PortLayer>()) {
    FrameGapMs_ = 100;
    ReadChunk_.assign(kReadChunk, 0);
    RecvBuf_.assign(kRecvBuf, 0);
    RecvIdle_ = true;
}

cComm::~cComm() {
    if (oTimer_)
        oTimer_->setEnabled(false);
    CloseComm();
}

void cComm::InitObject(toolkit::Timer* oFrmTimer) {
    if (oTimer_)
        disconnect(oTimer_, nullptr, this, nullptr);
    oTimer_ = oFrmTimer;
    if (!oTimer_)
        return;
    oTimer_->setEnabled(false);
    oTimer_->setInterval(kPollIntervalMs);
    connect(oTimer_, &toolkit::Timer::Tick, this, &cComm::Poll);
    // The window owns the timer and may destroy it first; never touch it afterwards.
    connect(oTimer_, &QObject::destroyed, this, [this](QObject* gone) {
        if (gone == oTimer_)
            oTimer_ = nullptr;
    });
}

int cComm::GetComPortList(std::vector<std::int32_t>& outComPortList) {
    outComPortList.assign(100, 0);
    ProbeFailures_.clear();
    int count = 0;
    for (int p = 1; p <= 100; ++p) {
        const std::string path = Backend().sio_portpath(p);
        // A remote entry is listed unprobed: start-up must not wait on the network.
        if (!serial::EntryScheme(path).empty()) {
            outComPortList[count++] = p;
            continue;
        }
        if (Backend().sio_open(p) == 0) {
            outComPortList[count++] = p;
        } else if (!path.empty()) {
            ProbeFailures_.push_back({p, path, Backend().sio_failure(p)});
        }
        Backend().sio_close(p);
    }
    return count;
}

int cComm::OpenComm(int ComPort, int Baudrate, int StopBit, int Parity) {
    if (PortOpen_)
        return kOpenAlreadyOpen;
    PortNumber_ = ComPort;
    BaudCode_ = Global::GetBaudCode(Baudrate);
    if (StopBit == 0)
        StopBitsCode_ = serial::mode::kStop1;
    else if (StopBit == 1)
        StopBitsCode_ = serial::mode::kStop2;
    static constexpr std::int16_t kParityBits[] = {
        serial::mode::kParityNone, serial::mode::kParityOdd, serial::mode::kParityEven,
        serial::mode::kParityMark, serial::mode::kParitySpace};
    if (Parity >= 0 && Parity <= 4)
        ParityCode_ = kParityBits[Parity];
    if (BaudCode_ == -1)
        return kOpenBadRate;

    if (oTimer_)
        oTimer_->setEnabled(false);
    if (Backend().sio_open(PortNumber_) != 0) {
        LastError_ = Backend().sio_failure(PortNumber_);
        Backend().sio_close(PortNumber_);
        return kOpenRefused;
    }
    // What the open had to say though it succeeded (a leftover exclusive flag cleared).
    const serial::PortFailure opened = Backend().sio_failure(PortNumber_);
    if (!ApplyLineSettings()) {
        LastError_ = Backend().sio_failure(PortNumber_);
        Backend().sio_close(PortNumber_);
        return kOpenRefused;
    }
    PortOpen_ = true;
    LastError_ = opened;
    if (oTimer_)
        oTimer_->setEnabled(true);
    return kOpenOk;
}

bool cComm::ApplyLineSettings() {
    const int mode = ParityCode_ | DataBitsCode_ | StopBitsCode_;
    if (Backend().sio_ioctl(PortNumber_, BaudCode_, mode) != 0)
        return false;
    const int flow =
        (HwFlow_ == 1 ? serial::flow::kHardware : 0) | (SwFlow_ == 1 ? serial::flow::kSoftware : 0);
    if (Backend().sio_flowctrl(PortNumber_, flow) != 0)
        return false;
    if (Backend().sio_DTR(PortNumber_, DtrOn_) != 0)
        return false;
    if (HwFlow_ == 0 && Backend().sio_RTS(PortNumber_, RtsOn_) != 0)
        return false;

    long bit = RoundEven(BitTimeMs(Backend().sio_getbaud(PortNumber_)));
    if (bit < 1)
        bit = 1;
    long timeout = 3 * bit;
    if (timeout < 100)
        timeout = 100;
    Backend().sio_SetWriteTimeouts(PortNumber_, static_cast<std::uint32_t>(timeout));
    return true;
}

void cComm::CloseComm() {
    Backend().sio_close(PortNumber_);
    PortOpen_ = false;
}

bool cComm::SendData(const ByteArray& arrData) {
    // If the time-out cannot be read, put back the one the open set.
    std::uint32_t saved = 100;
    Backend().sio_GetWriteTimeouts(PortNumber_, saved);

    double bit = BitTimeMs(Backend().sio_getbaud(PortNumber_));
    if (bit < 1.0)
        bit = 1.0;
    Backend().sio_SetWriteTimeouts(PortNumber_,
                                   static_cast<std::uint32_t>(RoundEven(bit * 256 * 2)));

    const int len = static_cast<int>(arrData.size());
    const int written = Backend().sio_write(PortNumber_, arrData.data(), len);
    const bool ok = written == len;
    if (!ok)
        LastError_ = Backend().sio_failure(PortNumber_);

    Backend().sio_SetWriteTimeouts(PortNumber_, saved);
    emit OnSend(arrData);
    return ok;
}

ByteArray cComm::GetData() {
    ByteArray out(RecvBuf_.begin(), RecvBuf_.begin() + std::max(DataLen_, 1));
    DataLen_ = 0;
    return out;
}

void cComm::DiscardInput() {
    // Bytes the system has queued but the poll has not read yet would join the next reply.
    Backend().sio_flush(PortNumber_, serial::flush::kInput);
    // The frame being gathered goes too, so no end-of-frame event follows for stale bytes.
    DataLen_ = 0;
    RecvIdle_ = true;
}

void cComm::Poll() {
    int n = Backend().sio_read(PortNumber_, ReadChunk_.data(), kReadChunk);
    if (n > 0) {
        n = std::min(n, kReadChunk);
        // A full buffer keeps what it has: the excess is dropped, never written past the end.
        const int room = kRecvBuf - DataLen_;
        const int take = std::min(n, room);
        std::copy_n(ReadChunk_.begin(), take, RecvBuf_.begin() + DataLen_);
        DataLen_ += take;
        DroppedBytes_ += static_cast<std::uint64_t>(n - take);
        RecvIdle_ = false;
        LastRecvTick_ = toolkit::GetTickCount();
    }
    if (!RecvIdle_ &&
        toolkit::GetTickCount() - LastRecvTick_ > static_cast<std::uint32_t>(FrameGapMs_)) {
        RecvIdle_ = true;
        emit OnComm();
    }
}
