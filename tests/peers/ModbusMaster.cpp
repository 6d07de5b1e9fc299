/*
 * Wraps a libmodbus RTU context so that each request is one blocking call returning true or false.
 * The constructor opens the terminal path and leaves the context null if that fails, after which
 * every request returns false without touching the line. A request that fails in libmodbus ends in
 * Fail(), which keeps the error and empties the line for the next one.
 */
#include "ModbusMaster.h"

#include <modbus.h>

#include <cerrno>

namespace peers {

ModbusMaster::ModbusMaster(const std::string& path, int baud, char parity, int stopBits,
                           int station) {
    ctx_ = modbus_new_rtu(path.c_str(), baud, parity, 8, stopBits);
    if (!ctx_) {
        lastError_ = errno;
        return;
    }
    modbus_set_slave(ctx_, station);
    SetTimeoutMs(500);
    if (modbus_connect(ctx_) != 0) {
        // errno is copied before modbus_free, which could overwrite it.
        lastError_ = errno;
        modbus_free(ctx_);
        ctx_ = nullptr;
    }
}

ModbusMaster::~ModbusMaster() {
    if (ctx_) {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
}

bool ModbusMaster::Connected() const {
    return ctx_ != nullptr;
}

void ModbusMaster::SetStation(int station) {
    if (ctx_)
        modbus_set_slave(ctx_, station);
}

void ModbusMaster::SetTimeoutMs(int ms) {
    // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. libmodbus refuses a
    // timeout of zero, so 0 ms leaves the earlier one in force.
    if (ctx_)
        modbus_set_response_timeout(ctx_, ms / 1000, (ms % 1000) * 1000);
}

bool ModbusMaster::Fail() {
    // Saved first, since the flush below may change errno. The constant false result lets callers
    // write "|| Fail()", which runs only when the request did not succeed.
    lastError_ = errno;
    // A late or partial answer must not be taken as the reply to the next request.
    if (ctx_)
        modbus_flush(ctx_);
    return false;
}

bool ModbusMaster::Read(std::uint16_t reg, std::uint16_t& value) {
    if (!ctx_)
        return false;
    return modbus_read_registers(ctx_, reg, 1, &value) == 1 || Fail();
}

bool ModbusMaster::ReadMany(std::uint16_t reg, int count, std::vector<std::uint16_t>& values) {
    if (!ctx_ || count < 1)
        return false;
    // libmodbus writes count words through the bare pointer, so the vector must have its full size
    // beforehand. After a failure the old contents are gone.
    values.assign(static_cast<std::size_t>(count), 0);
    return modbus_read_registers(ctx_, reg, count, values.data()) == count || Fail();
}

bool ModbusMaster::ReadInput(std::uint16_t reg, std::uint16_t& value) {
    if (!ctx_)
        return false;
    return modbus_read_input_registers(ctx_, reg, 1, &value) == 1 || Fail();
}

bool ModbusMaster::Write(std::uint16_t reg, std::uint16_t value) {
    if (!ctx_)
        return false;
    return modbus_write_register(ctx_, reg, value) == 1 || Fail();
}

bool ModbusMaster::Raw(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply) {
    if (!ctx_)
        return false;
    if (modbus_send_raw_request(ctx_, request.data(), static_cast<int>(request.size())) < 0)
        return Fail();
    std::uint8_t rsp[MODBUS_RTU_MAX_ADU_LENGTH];
    const int n = modbus_receive_confirmation(ctx_, rsp);
    if (n < 0)
        return Fail();
    // The reply is the whole frame as received, from the station address on. An exception reply is
    // also a frame and gives true, so the caller must look at the function code.
    reply.assign(rsp, rsp + n);
    return true;
}

std::string ModbusMaster::LastErrorText() const {
    return modbus_strerror(lastError_);
}

}  // namespace peers
