#pragma once
// An independent Modbus RTU slave (libmodbus) at station 1, reached through a pseudo-terminal
// path that the console opens like a serial port, so that the console's frames are judged by
// someone else's Modbus. Use it on clean traffic: libmodbus loses frame sync after garbage
// (call Restart() after a fault test).

#include <cstdint>
#include <memory>
#include <string>

namespace peers {

class ModbusPeer {
public:
    // Registers 0 .. 0x10A, all zero at first.
    explicit ModbusPeer(int baud = 9600, char parity = 'N', int stopBits = 1);
    ~ModbusPeer();
    ModbusPeer(const ModbusPeer&) = delete;
    ModbusPeer& operator=(const ModbusPeer&) = delete;

    bool Start();  // false with LastError() on failure
    void Stop();
    // A fresh libmodbus context on the same path; the console's path stays valid.
    bool Restart();

    std::string ConsolePath() const;
    void SetRegister(std::uint16_t reg, std::uint16_t value);
    std::uint16_t Register(std::uint16_t reg) const;
    int RequestsServed() const;  // requests libmodbus accepted and answered
    std::string LastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace peers
