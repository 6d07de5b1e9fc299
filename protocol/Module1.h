#pragma once
// Frame codec: hex command text, the Modbus RTU CRC-16 and register values.
// Pure C++: the console, the scan engine and the simulated module share it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using ByteArray = std::vector<std::uint8_t>;

namespace Module1 {

// Parses "01 03 00 00" style text. Any unreadable part fails the whole call: no partial array.
std::optional<ByteArray> GetByteArrForHexString(std::string_view inHexString,
                                                std::string_view Delimiter);

// Upper-case pairs joined by single blanks; an empty array gives "".
std::string GetHEXString(const ByteArray& bData);

// CRC-16/MODBUS over Data[0 .. Nums-1]. Nums <= 0 covers nothing (FF FF); a Nums beyond the
// array is clamped to its size rather than read past its end.
void GetCRC(const ByteArray& Data, int Nums, std::uint8_t& crcL, std::uint8_t& crcH);

// A running CRC-16/MODBUS (0xFFFF before any byte) taken one byte further; its low byte goes
// first on the line.
std::uint16_t AddToCRC(std::uint16_t crc, std::uint8_t byte);

// True when the last two of the first Nums bytes are the CRC of the others; false below 3 bytes.
bool CheckCRC(const ByteArray& Data, int Nums);

// Signed 16-bit register value, high byte first.
void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B);

// "300,600,..." to numbers; any part that is not a decimal integer fails the whole call.
std::optional<std::vector<std::int32_t>> initArr_Long(std::string_view sArr);

// The 16-bit two's-complement pattern of n as "HH LL".
std::string EncodeWord(std::int16_t n);

// Value in tenths for a register: value * 10 in double precision, nearest integer with halves
// to even; nullopt when the result does not fit a 16-bit register (or value is not finite).
std::optional<std::int16_t> ScaleTenths(double value);

// The frame of bytes: their CRC appended, low byte then high byte.
ByteArray WithCRC(ByteArray bytes);

// Command text to frame: parse with a single-blank delimiter, append CRC low byte then high byte.
std::optional<ByteArray> BuildFrame(std::string_view commandText);

}  // namespace Module1
