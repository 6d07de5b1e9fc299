#pragma once
// The module's register file and its Modbus request handling, without any I/O, so that the
// register rules and the reset window can be tested exactly with a manual clock.

#include <cstdint>
#include <optional>

#include "Module1.h"
#include "SimModule.h"

namespace sim {

// Rate of a baud code the module accepts, or 0.
int RateOfBaudCode(int code);
// Code of a rate the module accepts, or -1.
int BaudCodeOfRate(int rate);

class SimDevice {
public:
    // The configuration must have passed Validate().
    SimDevice(const SimConfig& config, MsClock clock);

    // Empty when the configuration is usable, else what is wrong with it.
    static std::string Validate(const SimConfig& config);

    // A frame whose CRC has been checked. The reply to send, or nullopt when the module stays
    // silent (another station, a malformed request).
    std::optional<ByteArray> Handle(const ByteArray& frame);

    // The unasked frame of the chosen auto-send protocol.
    ByteArray AutoSendFrame() const;
    // Seconds between auto-send frames; 0 when auto-send is off.
    int AutoSendIntervalS() const;

    std::optional<std::uint16_t> Read(std::uint16_t reg) const;
    void PowerUp();

    std::uint8_t Station() const { return live_.station; }
    int BaudRate() const { return RateOfBaudCode(live_.baudCode); }
    int StopBits() const { return live_.stopCode + 1; }
    int Parity() const { return live_.parityCode; }

    void SetTemperature(std::int16_t tenths) { temperature_ = tenths; }
    void SetHumidity(std::int16_t tenths) { humidity_ = tenths; }
    void SetSensorError(bool on) { sensorError_ = on; }
    void SetDrift(int amplitudeTenths) { driftTenths_ = amplitudeTenths; }

private:
    struct Line {
        std::uint8_t station;
        int baudCode;
        int stopCode;
        int parityCode;
    };

    std::int16_t Reading(std::int16_t base, std::int16_t offset) const;
    ByteArray Exception(std::uint8_t address, std::uint8_t function, std::uint8_t code) const;
    std::optional<ByteArray> HandleRead(const ByteArray& frame);
    std::optional<ByteArray> HandleWrite(const ByteArray& frame);

    MsClock clock_;
    Line stored_;  // what the registers hold
    Line live_;    // what the line runs with until the next restart
    std::uint16_t updateTime_ = 1;
    std::int16_t temperatureOffset_ = 0;
    std::int16_t humidityOffset_ = 0;
    std::uint16_t ledSwitch_ = 1;
    std::uint16_t ledMode_ = 1;
    std::uint16_t autoSend_ = 0;
    std::uint16_t interval_ = 0;
    std::uint16_t protocol_ = 0;
    std::uint16_t randomId_ = 0;
    std::int16_t temperature_ = 0;
    std::int16_t humidity_ = 0;
    bool sensorError_ = false;
    int driftTenths_ = 0;
    std::uint64_t powerUpMs_ = 0;
};

}  // namespace sim
