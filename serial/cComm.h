#pragma once
// The console's serial port object: opens and configures a port, writes frames, polls for
// received bytes on a timer the owner lends it, and cuts them into frames by a silence gap.

#include <QObject>
#include <cstdint>
#include <vector>

#include "Module1.h"

namespace toolkit {
class Timer;
}

class cComm : public QObject {
    Q_OBJECT
public:
    static constexpr int kReadChunk = 1024;
    static constexpr int kRecvBuf = 20480;

    explicit cComm(QObject* parent = nullptr);
    ~cComm() override;

    void InitObject(toolkit::Timer* oFrmTimer);
    int GetComPortList(std::vector<std::int32_t>& outComPortList);
    // 0 open; 1 refused by the library; 2 already open; 3 rate not in the baud table.
    int OpenComm(int ComPort, int Baudrate, int StopBit, int Parity);
    void CloseComm();
    // Writes the whole frame; false when the port layer did not take all of it.
    bool SendData(const ByteArray& arrData);
    ByteArray GetData();
    // Drops bytes gathered and not taken (stale leftovers before a new request).
    void DiscardInput();

    int DataLen() const { return DataLen_; }
    bool PortOpen() const { return PortOpen_; }

    // The errno the port layer saw at the last failed open or write (0 if none).
    int LastError() const { return LastError_; }
    // Bytes that arrived while the receive buffer was full and had to be dropped.
    std::uint64_t DroppedBytes() const { return DroppedBytes_; }

    // Read-only views for tests and diagnostics.
    int PortNumber() const { return PortNumber_; }
    std::int16_t BaudCode() const { return BaudCode_; }
    std::int16_t ParityCode() const { return ParityCode_; }
    std::int16_t StopBitsCode() const { return StopBitsCode_; }
    bool RecvIdle() const { return RecvIdle_; }
    std::uint32_t LastRecvTick() const { return LastRecvTick_; }

signals:
    void OnComm();
    void OnSend(const ByteArray& SendBytes);

private:
    bool ApplyLineSettings();
    void Poll();

    bool PortOpen_ = false;
    int PortNumber_ = 1;
    std::int16_t BaudCode_ = 12;
    std::int16_t ParityCode_ = 0x00;
    std::int16_t DataBitsCode_ = 0x03;
    std::int16_t StopBitsCode_ = 0x00;
    std::int16_t HwFlow_ = 0;
    std::int16_t SwFlow_ = 0;
    std::int16_t DtrOn_ = 1;
    std::int16_t RtsOn_ = 1;
    ByteArray ReadChunk_;
    ByteArray RecvBuf_;
    int DataLen_ = 0;
    std::uint32_t LastRecvTick_ = 0;
    bool RecvIdle_ = true;
    int FrameGapMs_ = 100;
    toolkit::Timer* oTimer_ = nullptr;
    int LastError_ = 0;
    std::uint64_t DroppedBytes_ = 0;
};
