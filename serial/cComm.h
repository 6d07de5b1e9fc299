#pragma once
// The console's serial port object: opens and configures a port, writes frames, polls for
// received bytes on a timer the owner lends it, and cuts them into frames by a silence gap.

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Module1.h"
#include "PComm.h"

namespace toolkit {
class Timer;
}

class cComm : public QObject {
    Q_OBJECT
public:
    static constexpr int kReadChunk = 1024;
    static constexpr int kRecvBuf = 20480;

    // Results of OpenComm.
    static constexpr int kOpenOk = 0;
    static constexpr int kOpenRefused = 1;  // the port layer refused the port (see LastError)
    static constexpr int kOpenAlreadyOpen = 2;
    static constexpr int kOpenBadRate = 3;  // the rate is not in the baud table

    // port: the port layer its owner gives it; nullptr gives it one of its own over the
    // running program's port map.
    explicit cComm(QObject* parent = nullptr, std::shared_ptr<serial::PCommApi> port = nullptr);
    ~cComm() override;

    serial::PCommApi& Backend() const { return *port_; }
    // The entry behind a port number, to show the user ("" when none).
    std::string PortPath(int port) const { return Backend().sio_portpath(port); }

    void InitObject(toolkit::Timer* oFrmTimer);
    int GetComPortList(std::vector<std::int32_t>& outComPortList);
    // The ports with an entry that the last GetComPortList could not open, and why.
    struct ProbeFailure {
        int port;
        std::string path;
        serial::PortFailure failure;
    };
    const std::vector<ProbeFailure>& ProbeFailures() const { return ProbeFailures_; }
    int OpenComm(int ComPort, int Baudrate, int StopBit, int Parity);
    void CloseComm();
    // Writes the whole frame; false when the port layer did not take all of it.
    bool SendData(const ByteArray& arrData);
    ByteArray GetData();
    // Drops bytes gathered and not taken and those still in the system's input queue (stale
    // leftovers before a new request).
    void DiscardInput();

    int DataLen() const { return DataLen_; }
    bool PortOpen() const { return PortOpen_; }

    // What the port layer said at the last failed open or write (kind None if nothing failed).
    const serial::PortFailure& LastError() const { return LastError_; }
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
    std::shared_ptr<serial::PCommApi> port_;
    serial::PortFailure LastError_;
    std::vector<ProbeFailure> ProbeFailures_;
    std::uint64_t DroppedBytes_ = 0;
};
