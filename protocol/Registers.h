#pragma once
// The module's holding registers and its command codes, shared by the console and the
// simulated module so that the two can never disagree.

#include <cstdint>

namespace Registers {

constexpr std::uint16_t Temperature = 0x0000;
constexpr std::uint16_t StationAddress = 0x0001;
constexpr std::uint16_t UpdateTime = 0x0002;
constexpr std::uint16_t BaudCode = 0x0003;
constexpr std::uint16_t TemperatureOffset = 0x0004;
constexpr std::uint16_t HumidityOffset = 0x0005;
constexpr std::uint16_t LedSwitch = 0x0006;
constexpr std::uint16_t LedFlashMode = 0x0007;
constexpr std::uint16_t StopBitsCode = 0x0008;
constexpr std::uint16_t ParityCode = 0x0009;
constexpr std::uint16_t Humidity = 0x000B;
constexpr std::uint16_t AutoSendSwitch = 0x000E;
constexpr std::uint16_t AutoSendInterval = 0x000F;
constexpr std::uint16_t AutoSendProtocol = 0x0010;
constexpr std::uint16_t RandomId = 0x0021;
constexpr std::uint16_t Restart = 0x0025;
constexpr std::uint16_t ResetComm = 0x0109;

// Written to Restart / ResetComm; chosen so that a stray 0 or FFFF never triggers either.
constexpr std::uint16_t RestartCode = 0x55AA;
constexpr std::uint16_t ResetCode = 0xA55A;

// Register value the module reports when its sensor fails (temperature and humidity).
constexpr std::int16_t ErrorValue = -2048;

// Module's answer window for a reset after power-up or restart.
constexpr int ResetWindowMs = 2000;

// The window's scan asks station 0 for five registers from the temperature; any module at the
// tried line settings answers it.
constexpr char ScanProbeText[] = "00 03 00 00 00 05";

// Modbus function codes and exception codes used on this line.
constexpr std::uint8_t FnReadHolding = 0x03;
constexpr std::uint8_t FnWriteSingle = 0x06;
constexpr std::uint8_t ExIllegalFunction = 0x01;
constexpr std::uint8_t ExIllegalDataAddress = 0x02;
constexpr std::uint8_t ExIllegalDataValue = 0x03;
constexpr std::uint8_t ExSlaveDeviceFailure = 0x04;

}  // namespace Registers
