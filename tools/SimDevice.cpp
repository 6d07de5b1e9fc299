/*
 * Plays a temperature and humidity module at the level of Modbus frames. Handle sorts a request by
 * address and function code and passes it to HandleRead or HandleWrite, which answer with data, an
 * echo or an exception, closed by a CRC. Line settings exist twice: writes go to stored_, which
 * the registers show, while live_ decides which station answers and follows at PowerUp or a
 * communication reset. The clock passed in drives both the drift and the reset window. Nothing
 * here locks, so calls from several threads need a lock outside.
 */
#include "SimDevice.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "Parameters.h"
#include "Registers.h"

namespace sim {
namespace {

constexpr int kMaxReadCount = 125;  // the most registers one Modbus read may ask for
// One full drift swing; the modulo in Reading uses the same 60000 and must change with it.
constexpr double kDriftPeriodMs = 60000.0;

void AppendCrc(ByteArray& frame) {
    // The length is taken before the frame grows, so the CRC covers the payload only and lands in
    // the two new bytes.
    const int n = static_cast<int>(frame.size());
    frame.resize(frame.size() + 2);
    Module1::GetCRC(frame, n, frame[n], frame[n + 1]);
}

std::uint16_t Word(const ByteArray& frame, std::size_t at) {
    // High byte first, as Modbus sends registers: 0x01 0x2C gives 300.
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}

void PushWord(ByteArray& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

}  // namespace

int RateOfBaudCode(int code) {
    // The range is tested before the cast, which would otherwise turn 65537 into code 1.
    return code < 0 || code > 0xFFFF ? 0 : Parameters::RateOfCode(static_cast<std::uint16_t>(code));
}

int BaudCodeOfRate(int rate) {
    return Parameters::CodeOfRate(rate);
}

std::string SimDevice::Validate(const SimConfig& c) {
    // The catalogue must keep a row for this register, as the result is dereferenced unchecked.
    const Parameters::Row& station = *Parameters::FindRegister(Registers::StationAddress);
    if (!Parameters::ModuleAccepts(station, c.station))
        return "station address must be 1 to 247";
    for (std::size_t i = 0; i < c.stations.size(); ++i) {
        if (!Parameters::ModuleAccepts(station, c.stations[i]))
            return "station address must be 1 to 247";
        // Searches only the entries before i; finding nothing returns the end of that range, so
        // inequality means a duplicate.
        if (std::find(c.stations.begin(), c.stations.begin() + static_cast<long>(i),
                      c.stations[i]) != c.stations.begin() + static_cast<long>(i))
            return "station " + std::to_string(c.stations[i]) + " is given twice";
    }
    if (BaudCodeOfRate(c.baudRate) < 0)
        return "baud rate must be one of 1200 2400 4800 9600 19200 38400 56000 57600 115200";
    if (c.stopBits != 1 && c.stopBits != 2)
        return "stop bits must be 1 or 2";
    const Parameters::Row& parity = *Parameters::FindRegister(Registers::ParityCode);
    // Checked before the cast, or 65536 would be judged as 0.
    if (c.parityCode < 0 || c.parityCode > 0xFFFF ||
        !Parameters::ModuleAccepts(parity, static_cast<std::uint16_t>(c.parityCode)))
        return "parity code must be 0 to 4";
    if (c.driftTenths < 0 || c.driftTenths > 1000)
        return "drift must be 0 to 100.0 degrees";
    return {};
}

// The initializers rely on the member order: stored_ is built before live_ copies it. The stop
// code is one less than the number of stop bits, so 2 stop bits are stored as 1.
SimDevice::SimDevice(const SimConfig& c, MsClock clock)
    : clock_(std::move(clock)),
      stored_{c.station, BaudCodeOfRate(c.baudRate), c.stopBits - 1, c.parityCode},
      live_(stored_),
      temperature_(c.temperature),
      humidity_(c.humidity),
      driftTenths_(c.driftTenths) {
    if (c.randomId) {
        randomId_ = *c.randomId;
    } else {
        std::random_device rd;
        randomId_ = static_cast<std::uint16_t>(rd());
    }
    powerUpMs_ = clock_();
}

void SimDevice::PowerUp() {
    // Line settings written since the last start take effect here, and the reset window opens
    // anew.
    live_ = stored_;
    powerUpMs_ = clock_();
}

// Works in tenths. With base 250, offset -3 and a drift of 5, a clock at 15000 ms is a quarter
// period, the sine is 1, and the result is 252.
std::int16_t SimDevice::Reading(std::int16_t base, std::int16_t offset) const {
    if (sensorError_)
        return Registers::ErrorValue;
    double drift = 0;
    if (driftTenths_ > 0) {
        const double phase = static_cast<double>(clock_() % 60000) / kDriftPeriodMs;
        drift = std::round(driftTenths_ * std::sin(2 * std::numbers::pi * phase));
    }
    // Clamped as a double first, because converting a value outside the 16-bit range would be
    // undefined.
    const double v = std::clamp(base + drift + offset, -32768.0, 32767.0);
    // A sensor reading that happens to land on the error value would be misread as a failure.
    if (v == Registers::ErrorValue)
        return Registers::ErrorValue + 1;
    return static_cast<std::int16_t>(v);
}

// Line settings come from stored_, so a new station address reads back before the module answers
// to it. Negative values travel as two's complement: -5 reads as 0xFFFB. Restart and ResetComm
// have no value to read and end in nullopt like unmapped registers.
std::optional<std::uint16_t> SimDevice::Read(std::uint16_t reg) const {
    using namespace Registers;
    switch (reg) {
        case Temperature:
            return static_cast<std::uint16_t>(Reading(temperature_, temperatureOffset_));
        case StationAddress:
            return stored_.station;
        case UpdateTime:
            return updateTime_;
        case BaudCode:
            return static_cast<std::uint16_t>(stored_.baudCode);
        case TemperatureOffset:
            return static_cast<std::uint16_t>(temperatureOffset_);
        case HumidityOffset:
            return static_cast<std::uint16_t>(humidityOffset_);
        case LedSwitch:
            return ledSwitch_;
        case LedFlashMode:
            return ledMode_;
        case StopBitsCode:
            return static_cast<std::uint16_t>(stored_.stopCode);
        case ParityCode:
            return static_cast<std::uint16_t>(stored_.parityCode);
        case Humidity:
            return static_cast<std::uint16_t>(Reading(humidity_, humidityOffset_));
        case AutoSendSwitch:
            return autoSend_;
        case AutoSendInterval:
            return interval_;
        case AutoSendProtocol:
            return protocol_;
        case RandomId:
            return randomId_;
        default:
            return std::nullopt;
    }
}

ByteArray SimDevice::Exception(std::uint8_t address, std::uint8_t function,
                               std::uint8_t code) const {
    // The top bit of the function code marks an exception: a failed 0x03 comes back as 0x83.
    ByteArray out{address, static_cast<std::uint8_t>(function | 0x80), code};
    AppendCrc(out);
    return out;
}

std::optional<ByteArray> SimDevice::Handle(const ByteArray& frame) {
    // Address, function and two CRC bytes are the least a frame can hold; the accesses below
    // depend on it.
    if (frame.size() < 4)
        return std::nullopt;
    const std::uint8_t address = frame[0];
    // Address 0 is answered too: the console starts with it and its scan probes with it.
    if (address != live_.station && address != 0)
        return std::nullopt;
    const std::uint8_t function = frame[1];
    switch (function) {
        case Registers::FnReadHolding:
            return HandleRead(frame);
        case Registers::FnWriteSingle:
            return HandleWrite(frame);
        default:
            return Exception(address, function, Registers::ExIllegalFunction);
    }
}

std::optional<ByteArray> SimDevice::HandleRead(const ByteArray& frame) {
    if (frame.size() != 8)
        return std::nullopt;
    // Replies repeat the address of the request, so a request to 0 is answered as 0, not with the
    // station number.
    const std::uint8_t address = frame[0];
    const std::uint16_t start = Word(frame, 2);
    const std::uint16_t count = Word(frame, 4);
    if (count < 1 || count > kMaxReadCount)
        return Exception(address, frame[1], Registers::ExIllegalDataValue);
    // The last register must still have a 16-bit address: start 0xFFFF with count 2 would reach
    // 65536 and is refused.
    if (start + count - 1 > 0xFFFF)
        return Exception(address, frame[1], Registers::ExIllegalDataAddress);
    ByteArray out{address, frame[1], static_cast<std::uint8_t>(2 * count)};
    // The counter is wider than 16 bits on purpose; a uint16_t would wrap after 0xFFFF and never
    // reach an end of 65536.
    for (unsigned reg = start; reg < start + count; ++reg) {
        const auto value = Read(static_cast<std::uint16_t>(reg));
        // One unmapped register fails the whole read; the values gathered so far are dropped.
        if (!value)
            return Exception(address, frame[1], Registers::ExIllegalDataAddress);
        PushWord(out, *value);
    }
    AppendCrc(out);
    return out;
}

std::optional<ByteArray> SimDevice::HandleWrite(const ByteArray& frame) {
    using namespace Registers;
    if (frame.size() != 8)
        return std::nullopt;
    const std::uint8_t address = frame[0];
    const std::uint16_t reg = Word(frame, 2);
    const std::uint16_t raw = Word(frame, 4);
    // A successful write is answered with the request itself, CRC included.
    const ByteArray echo = frame;

    const Parameters::Row* row = Parameters::FindRegister(reg);
    // Read-only and unmapped registers alike: there is nothing here to write.
    if (!row || row->write == Parameters::Write::None)
        return Exception(address, frame[1], ExIllegalDataAddress);
    // Comes before the switch, so a refused value changes nothing.
    if (!Parameters::ModuleAccepts(*row, raw))
        return Exception(address, frame[1], ExIllegalDataValue);

    switch (reg) {
        case StationAddress:
            // Only stored_ changes, here and for the other line settings: the module keeps
            // answering at its old address until a restart.
            stored_.station = static_cast<std::uint8_t>(raw);
            break;
        case UpdateTime:
            updateTime_ = raw;
            break;
        case BaudCode:
            stored_.baudCode = raw;
            break;
        case TemperatureOffset:
            // The bits are taken as signed: 0xFFFB becomes -5.
            temperatureOffset_ = static_cast<std::int16_t>(raw);
            break;
        case HumidityOffset:
            humidityOffset_ = static_cast<std::int16_t>(raw);
            break;
        case LedSwitch:
            ledSwitch_ = raw;
            break;
        case LedFlashMode:
            ledMode_ = raw;
            break;
        case StopBitsCode:
            stored_.stopCode = raw;
            break;
        case ParityCode:
            stored_.parityCode = raw;
            break;
        case AutoSendSwitch:
            autoSend_ = raw;
            break;
        case AutoSendInterval:
            interval_ = raw;
            break;
        case AutoSendProtocol:
            protocol_ = raw;
            break;
        case Restart:
            // The echo was built from the request, so it leaves on the old settings' terms.
            PowerUp();
            break;
        case ResetComm:
            // A request exactly at the end of the window still counts. A reset does not touch
            // powerUpMs_, so the window runs on from the last power-up.
            if (clock_() - powerUpMs_ > static_cast<std::uint64_t>(ResetWindowMs))
                return Exception(address, frame[1], ExIllegalDataValue);
            // The defaults hold at once: the user resets because the old settings are lost.
            stored_ = Line{1, BaudCodeOfRate(9600), 0, 0};
            live_ = stored_;
            break;
        default:
            // A writable row of the catalogue that this module does not keep.
            return Exception(address, frame[1], ExSlaveDeviceFailure);
    }
    return echo;
}

ByteArray SimDevice::AutoSendFrame() const {
    // Laid out like the reply to a read, with the byte count third: 7 bytes with one register, 9
    // with two.
    ByteArray out{live_.station, Registers::FnReadHolding};
    if (protocol_ == 0) {
        out.push_back(2);
        PushWord(out, *Read(Registers::Temperature));
    } else {
        // Protocol 1: temperature and humidity together, as a two-register read reply.
        out.push_back(4);
        PushWord(out, *Read(Registers::Temperature));
        PushWord(out, *Read(Registers::Humidity));
    }
    AppendCrc(out);
    return out;
}

int SimDevice::AutoSendIntervalS() const {
    // An interval of 0 also means off, even with the switch on.
    return autoSend_ ? interval_ : 0;
}

}  // namespace sim
