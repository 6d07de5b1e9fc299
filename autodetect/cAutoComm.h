#pragma once
// The port and baud-rate scan engine. It borrows the window's serial port object and a timer
// for one scan, tries ports 1 to 16 at the rates of BaudList, and reports each attempt.

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Module1.h"
#include "ReplyDecoder.h"

class cComm;
namespace toolkit {
class Timer;
}

class cAutoComm : public QObject {
    Q_OBJECT
public:
    explicit cAutoComm(QObject* parent = nullptr);
    ~cAutoComm() override;

    void InitComm(cComm* oFrmComm, toolkit::Timer* oFrmTimer, const ByteArray& arrSendBuff);
    void StartAutoDetect();
    // Ends a running scan at once: the port is closed, the timer is the lender's again
    // (stopped, 300 ms), and a step that is letting events run goes no further. Call it
    // before deleteLater(): the engine itself only goes once that step has returned.
    void Stop();

    // The codec, exposed as the engine's own.
    bool CheckCRC(const ByteArray& Data, int Nums) const;
    void GetCRC(const ByteArray& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH) const;
    std::string GetHEXString(const ByteArray& bData) const;
    std::optional<ByteArray> GetByteArrForHexString(std::string_view inHexString,
                                                    std::string_view Delimiter) const;

    int ComPort() const { return ComPort_; }
    // BaudList(BaudIndex); nullopt while BaudIndex is outside the list.
    std::optional<std::int32_t> Baudrate() const;

    // For tests and diagnostics.
    int DetectState() const { return DetectState_; }
    int BaudIndex() const { return BaudIndex_; }
    const std::vector<std::int32_t>& BaudList() const { return BaudList_; }

    // Wait after the probe for a rate: ((L*10)/R)*4.5*1000 ms, halves to even, at least 100.
    static int WaitMs(std::size_t probeLength, std::int32_t rate);

signals:
    // isContinue is false on entry; a handler that sets it true makes the scan go on.
    // Connect directly (same thread): the answer is read back as soon as the emit returns.
    void RecvData(ByteArray& outData, bool& isContinue);
    // Bytes that came but answer no probe (noise, a bad CRC, leftovers between candidates):
    // they are not credited, but the monitor is the only trace, so they are reported too.
    void RecvNoise(const ByteArray& outData);
    void StartDetect(int CurCommPort, int CurBaudrate);
    void EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    // Once per scan, with the timer back at 300 ms. The engine is inert afterwards, so a
    // handler may deleteLater() it.
    void AllOK();

private:
    void Step();
    void OnCommEvent();
    void Restart(int intervalMs);
    void Finish();
    void GiveTimerBack();
    void Unlink();
    // Drops what the port object has gathered, reporting it first.
    void DropInput();
    // True once the step that let events run must not go on.
    static bool Gone(const QPointer<cAutoComm>& self) { return !self || self->Finished_; }
    int LastBaudIndex() const { return static_cast<int>(BaudList_.size()) - 1; }

    // The window owns both; QPointer keeps a stray late call from touching a freed object.
    QPointer<cComm> oComm_;
    QPointer<toolkit::Timer> oTimer_;
    int DetectState_ = 0;
    std::vector<std::int32_t> BaudList_;
    int ComPort_ = 0;
    int BaudIndex_ = 0;
    ByteArray ProbeFrame_;
    ByteArray ReplyData_;
    bool ContinueFlag_ = false;
    // Set once AllOK has been raised or Stop called: the lent timer is the window's again.
    bool Finished_ = false;
};
