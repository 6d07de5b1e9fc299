#include "cAutoComm.h"

#include <cmath>
#include <limits>

#include "Events.h"
#include "ReplyDecoder.h"
#include "Timer.h"
#include "cComm.h"

namespace {

constexpr char kBaudListText[] = "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200";
constexpr int kLastPort = 16;
constexpr int kInitIntervalMs = 300;
constexpr int kSettleMs = 300;  // after an end of frame, before the bytes are taken
constexpr int kNextMs = 10;     // between one candidate and the next
constexpr int kMinWaitMs = 100;

enum State : int { kIdle = 0, kNextDue = 1, kWaiting = 2, kSettling = 3 };

}  // namespace

cAutoComm::cAutoComm(QObject* parent) : QObject(parent) {
    if (auto list = Module1::initArr_Long(kBaudListText))
        BaudList_ = std::move(*list);
}

cAutoComm::~cAutoComm() {
    // Deleted mid-scan, it still leaves no port open and the timer at rest.
    Stop();
}

void cAutoComm::Unlink() {
    if (oComm_)
        disconnect(oComm_, nullptr, this, nullptr);
    if (oTimer_)
        disconnect(oTimer_, nullptr, this, nullptr);
}

void cAutoComm::InitComm(cComm* oFrmComm, toolkit::Timer* oFrmTimer, const ByteArray& arrSendBuff) {
    if (oFrmComm)
        oFrmComm->CloseComm();
    if (oFrmTimer) {
        oFrmTimer->setEnabled(false);
        oFrmTimer->setInterval(kInitIntervalMs);
    }
    // A second InitComm must not leave the engine linked twice (every event would run twice).
    Unlink();
    oComm_ = oFrmComm;
    oTimer_ = oFrmTimer;
    if (oComm_)
        connect(oComm_, &cComm::OnComm, this, &cAutoComm::OnCommEvent);
    if (oTimer_)
        connect(oTimer_, &toolkit::Timer::Tick, this, &cAutoComm::Step);
    ProbeFrame_ = arrSendBuff;
    DetectState_ = kIdle;
    ComPort_ = 0;
    BaudIndex_ = -1;
    Finished_ = false;
}

void cAutoComm::StartAutoDetect() {
    DetectState_ = kNextDue;
    ComPort_ = 0;
    BaudIndex_ = -1;
    Finished_ = false;
    if (oTimer_) {
        // A fresh full interval even if someone left the timer running.
        oTimer_->setEnabled(false);
        oTimer_->setEnabled(true);
    }
}

void cAutoComm::Stop() {
    if (!Finished_) {
        Finished_ = true;
        if (oComm_)
            oComm_->CloseComm();
        GiveTimerBack();
    }
    Unlink();
}

bool cAutoComm::CheckCRC(const ByteArray& Data, int Nums) const {
    return Module1::CheckCRC(Data, Nums);
}

void cAutoComm::GetCRC(const ByteArray& Data, int Nums, std::uint8_t& crcL,
                       std::uint8_t& crcH) const {
    Module1::GetCRC(Data, Nums, crcL, crcH);
}

std::string cAutoComm::GetHEXString(const ByteArray& bData) const {
    return Module1::GetHEXString(bData);
}

std::optional<ByteArray> cAutoComm::GetByteArrForHexString(std::string_view inHexString,
                                                           std::string_view Delimiter) const {
    return Module1::GetByteArrForHexString(inHexString, Delimiter);
}

std::optional<std::int32_t> cAutoComm::Baudrate() const {
    if (BaudIndex_ < 0 || BaudIndex_ > LastBaudIndex())
        return std::nullopt;
    return BaudList_[static_cast<std::size_t>(BaudIndex_)];
}

int cAutoComm::WaitMs(std::size_t probeLength, std::int32_t rate) {
    if (rate <= 0)
        return kMinWaitMs;
    const double bits = static_cast<double>(probeLength * 10);
    const double ms = std::nearbyint(bits / rate * 4.5 * 1000);
    if (ms < kMinWaitMs)
        return kMinWaitMs;
    if (ms > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(ms);
}

void cAutoComm::Restart(int intervalMs) {
    if (!oTimer_)
        return;
    oTimer_->setEnabled(false);
    oTimer_->setInterval(intervalMs);
    oTimer_->setEnabled(true);
}

void cAutoComm::GiveTimerBack() {
    // Left at the 10 ms of the last step, the window's reply wait would cut a reply in pieces.
    if (!oTimer_)
        return;
    oTimer_->setEnabled(false);
    oTimer_->setInterval(kInitIntervalMs);
}

void cAutoComm::Finish() {
    GiveTimerBack();
    Finished_ = true;
    emit AllOK();
    // Nothing may touch members from here on: the handler may have released the engine.
}

void cAutoComm::DropInput() {
    if (!oComm_)
        return;
    if (oComm_->DataLen() > 0) {
        const ByteArray dropped = oComm_->GetData();
        emit RecvNoise(dropped);
    }
    if (oComm_)
        oComm_->DiscardInput();
}

void cAutoComm::OnCommEvent() {
    if (Finished_)
        return;
    // Only a candidate whose probe is out can be answered: bytes before the first probe, or
    // between two candidates, are nobody's reply.
    if (DetectState_ != kWaiting && DetectState_ != kSettling) {
        DropInput();
        return;
    }
    Restart(kSettleMs);
    DetectState_ = kSettling;
}

void cAutoComm::Step() {
    // After AllOK the timer is the window's again; a stray tick must not start a new scan.
    if (Finished_)
        return;
    if (oTimer_)
        oTimer_->setEnabled(false);

    switch (DetectState_) {
        case kNextDue: {
            if (BaudIndex_ >= LastBaudIndex() || ComPort_ == 0) {
                BaudIndex_ = -1;
                ++ComPort_;
                if (ComPort_ > kLastPort) {
                    Finish();
                    return;
                }
            }
            ++BaudIndex_;
            const int rate = Baudrate().value_or(-1);
            emit StartDetect(ComPort_, rate);

            // The window may close while pending events run; stop if it took us with it.
            QPointer<cAutoComm> self(this);
            if (oComm_)
                oComm_->CloseComm();
            toolkit::DoEvents();
            if (Gone(self))
                return;
            if (oComm_)
                oComm_->OpenComm(ComPort_, rate, 0, 0);

            if (oComm_ && oComm_->PortOpen()) {
                // Only bytes that come after this candidate's own probe are its answer.
                DropInput();
                if (Gone(self) || !oComm_)
                    return;
                // Waiting from the moment the probe is out, so a reply that ends while events
                // run is taken as an answer.
                DetectState_ = kWaiting;
                oComm_->SendData(ProbeFrame_);
                toolkit::DoEvents();
                if (Gone(self))
                    return;
                // An end of frame seen while events ran is overwritten here on purpose:
                // its bytes stay in the port object and the end of the wait finds them.
                DetectState_ = kWaiting;
                Restart(WaitMs(ProbeFrame_.size(), rate));
            } else {
                emit EndDetect(ComPort_, rate, false);
                // The rest of this port's rates are skipped.
                BaudIndex_ = LastBaudIndex();
                Restart(kNextMs);
                DetectState_ = kNextDue;
            }
            return;
        }
        case kWaiting:
            // The port object signals a frame's end only at a poll tick more than 100 ms after
            // its last bytes, which can be later than the shortest wait: bytes gathered for
            // this candidate are its answer, so settle on them as an end of frame would.
            if (oComm_ && oComm_->DataLen() > 0) {
                Restart(kSettleMs);
                DetectState_ = kSettling;
                return;
            }
            if (oComm_)
                oComm_->CloseComm();
            Restart(kNextMs);
            DetectState_ = kNextDue;
            emit EndDetect(ComPort_, Baudrate().value_or(-1), false);
            return;
        case kSettling: {
            // With nothing gathered the take is one stale byte, which nobody sent.
            const bool gathered = oComm_ && oComm_->DataLen() > 0;
            ReplyData_ = oComm_ ? oComm_->GetData() : ByteArray{};
            ContinueFlag_ = false;
            if (oComm_)
                oComm_->CloseComm();
            const int rate = Baudrate().value_or(-1);
            // Line noise at a wrong rate is no answer; a whole frame is, from any station and
            // of any function: the rate is right if the frame came through whole.
            if (!ReplyDecoder::WholeFrame(ReplyData_)) {
                Restart(kNextMs);
                DetectState_ = kNextDue;
                if (gathered)
                    emit RecvNoise(ReplyData_);
                emit EndDetect(ComPort_, rate, false);
                return;
            }
            emit RecvData(ReplyData_, ContinueFlag_);
            emit EndDetect(ComPort_, rate, true);
            if (ContinueFlag_) {
                Restart(kNextMs);
                DetectState_ = kNextDue;
            } else {
                Finish();
            }
            return;
        }
        default:
            return;
    }
}
