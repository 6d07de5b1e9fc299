#pragma once
// Modbus TCP framing (the MBAP header) beside the RTU frames the rest of the console speaks:
// an ADU is transaction identifier (2 bytes), protocol identifier 0 (2), the length of what
// follows (2), unit identifier (1), then the PDU: function and data, without a CRC. Both ends
// use it: the mbtcp:// port towards a gateway and `velta gateway` towards its clients. No
// sockets here, so every stream is testable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace serial::mbap {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kHeaderSize = 7;  // with the unit identifier
// The PDU of a Modbus RTU frame of 256 bytes: station and CRC left out.
inline constexpr std::size_t kMaxPdu = 253;
inline constexpr std::size_t kMaxAdu = kHeaderSize + kMaxPdu;

// The gateway exceptions: no path to the station, and a station that did not respond.
inline constexpr std::uint8_t kPathUnavailable = 0x0A;
inline constexpr std::uint8_t kTargetFailed = 0x0B;

struct Adu {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    Bytes pdu;  // function and data
    bool operator==(const Adu&) const = default;
};

// The ADU of an RTU frame (station, PDU, CRC) under a transaction identifier; nullopt unless
// the frame is whole: a function, its CRC right, a PDU that fits.
std::optional<Adu> FromRtu(const Bytes& frame, std::uint16_t transaction);
// The RTU frame of an ADU: the unit as the station, the PDU, its CRC.
Bytes ToRtu(const Adu& adu);
Bytes Encode(const Adu& adu);
// The exception reply to a request PDU: its function with the exception bit, the code.
Adu ExceptionOf(const Adu& request, std::uint8_t code);

// Cuts a byte stream into ADUs. A header that is not Modbus TCP (another protocol
// identifier, a length outside 2..254) leaves the stream out of step for good: Broken().
class Reader {
public:
    // Takes what arrived; kept until whole ADUs can be taken with Next().
    void Feed(const std::uint8_t* data, std::size_t len);
    // The next whole ADU, nullopt until one is there or once the stream is broken.
    std::optional<Adu> Next();
    bool Broken() const { return broken_; }
    // Bytes held for an ADU not yet whole.
    std::size_t Pending() const { return buf_.size() - start_; }

private:
    Bytes buf_;
    std::size_t start_ = 0;
    bool broken_ = false;
};

}  // namespace serial::mbap
