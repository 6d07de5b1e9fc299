#pragma once
// The simulated VELTA module: a Modbus RTU slave on a pseudo-terminal, served on its own
// thread so that a console can run beside it in the same process.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Milliseconds from an arbitrary origin; only differences matter.
using MsClock = std::function<std::uint64_t()>;

struct SimConfig {
    std::uint8_t station = 1;  // 1 .. 247
    // Several modules on one terminal, as on an RS-485 bus; when empty, the one module at
    // station. Module i (in this order) reads temperature + i degrees, and each has its own
    // random ID (randomId + i when an ID is given).
    std::vector<std::uint8_t> stations;
    int baudRate = 9600;             // a rate of the module's baud codes
    int stopBits = 1;                // 1 or 2
    int parityCode = 0;              // 0 .. 4: stored and reported only; a pty carries no parity
    std::int16_t temperature = 250;  // tenths of a degree
    std::int16_t humidity = 500;     // tenths of a percent
    int driftTenths = 0;  // amplitude of a slow swing (one minute period) around temperature
    std::optional<std::uint16_t> randomId;  // fixed for the run; random when absent
    bool noiseOnMismatch = false;  // answer a mismatched line with garbage instead of silence
    // When set, a symlink to the terminal path is made here; an existing link is replaced
    // only when its terminal no longer exists, and it is removed at exit only if still ours.
    std::string linkPath;
    MsClock clock;  // reset window and drift; steady clock when empty
    // Line time, as on a real line: each byte takes its character time at the terminal's rate,
    // a request is taken 3.5 characters after its last byte, and bytes that arrive while the
    // module sends are lost. Instant: whole frames at once, as a bare pseudo-terminal gives.
    bool instant = false;
    // The module's own wait between a request and its reply; by default 2 ms with line time
    // and none when instant.
    std::optional<int> turnaroundMs;
};

enum class Fault {
    None,
    NoAnswer,   // valid requests get no reply
    BadCrc,     // the reply's CRC high byte is inverted
    Exception,  // an exception reply with FaultPlan::exceptionCode
    Noise,      // random bytes instead of the reply
    Split,      // the reply in FaultPlan::pieces pieces, FaultPlan::gapMs apart
};

struct FaultPlan {
    Fault kind = Fault::None;
    int times = -1;   // replies affected; -1 until the plan is replaced
    int delayMs = 0;  // wait before every reply (any kind)
    int pieces = 2;   // Split
    int gapMs = 150;  // Split
    // Split: when 0 or more, the silence on the line between one piece's last byte and the
    // next one's first (microseconds), instead of gapMs from one piece's start to the next.
    int silenceUs = -1;
    std::uint8_t exceptionCode = 4;  // Exception: slave device failure
    int noiseBytes = 8;              // Noise
};

class SimModule {
public:
    explicit SimModule(SimConfig config = {});
    ~SimModule();  // stops and removes the link
    SimModule(const SimModule&) = delete;
    SimModule& operator=(const SimModule&) = delete;

    // Opens the pseudo-terminal and starts serving; false with a message on failure.
    bool Start(std::string* error = nullptr);
    void Stop();

    // The terminal path to open (the slave side); LinkPath() when a link was asked for.
    std::string SlavePath() const;
    std::string LinkPath() const;

    // Thread-safe controls for tests and the program. A station picks the module that runs
    // at that station now; 0 means every module.
    void SetTemperature(std::int16_t tenths, std::uint8_t station = 0);
    void SetHumidity(std::int16_t tenths, std::uint8_t station = 0);
    // Temperature and humidity read Registers::ErrorValue.
    void SetSensorError(bool on, std::uint8_t station = 0);
    void SetDrift(int amplitudeTenths, std::uint8_t station = 0);
    void SetFault(const FaultPlan& plan, std::uint8_t station = 0);
    void SetNoiseOnMismatch(bool on);
    // Sends count auto-send frames, gapMs apart, whatever the auto-send settings.
    void SendBurst(int count, int gapMs);
    // As if the power had been cut and restored: stored settings in force, reset window open.
    void PowerCycle();

    // The stored value of a register as a read would give it; nullopt for an unmapped one or
    // a station no module runs at. Station 0: the first module.
    std::optional<std::uint16_t> Register(std::uint16_t reg, std::uint8_t station = 0) const;
    // Settings in force on the line (they change at restart, or at once by a reset); of the
    // first module, and Stations() of each in order.
    std::uint8_t Station() const;
    std::vector<std::uint8_t> Stations() const;
    int BaudRate() const;
    int StopBits() const;
    // Frames received with a good CRC, answered or not.
    int FramesReceived() const;
    // Requests that went unheard because a reply was still going out.
    int RequestsDropped() const;
    // Bytes from the console lost because they met a reply on the line.
    int BytesLost() const;
    // Bytes waiting to be written to the terminal.
    std::size_t QueuedBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sim
