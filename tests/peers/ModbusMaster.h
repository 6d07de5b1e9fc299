#pragma once
// A libmodbus RTU master on a terminal path, to check the simulated module against someone
// else's Modbus.

#include <cstdint>
#include <string>
#include <vector>

typedef struct _modbus modbus_t;

namespace peers {

class ModbusMaster {
public:
    ModbusMaster(const std::string& path, int baud = 9600, char parity = 'N', int stopBits = 1,
                 int station = 1);
    ~ModbusMaster();
    ModbusMaster(const ModbusMaster&) = delete;
    ModbusMaster& operator=(const ModbusMaster&) = delete;

    bool Connected() const;
    void SetStation(int station);
    void SetTimeoutMs(int ms);  // reply timeout; 500 ms at first

    // Each returns false on failure, with LastError() the errno libmodbus left (EMBXILADD,
    // EMBXILVAL, EMBXILFUN for exception replies, ETIMEDOUT for silence, EMBBADCRC ...).
    bool Read(std::uint16_t reg, std::uint16_t& value);
    bool ReadMany(std::uint16_t reg, int count, std::vector<std::uint16_t>& values);
    bool ReadInput(std::uint16_t reg, std::uint16_t& value);  // function 04
    bool Write(std::uint16_t reg, std::uint16_t value);
    // Sends address + PDU (libmodbus adds the CRC) and takes the reply frame.
    bool Raw(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply);

    int LastError() const { return lastError_; }
    std::string LastErrorText() const;

private:
    bool Fail();
    modbus_t* ctx_ = nullptr;
    int lastError_ = 0;
};

}  // namespace peers
