#pragma once
// The time the line takes, as a module on a real RS-485 line sees it: each byte takes its
// character time, a request ends with a silence of 3.5 characters, and the line carries one
// side at a time. Pure arithmetic on times the caller passes in (microseconds), so that a test
// can drive it with a clock of its own.

#include <cstddef>
#include <cstdint>

#include "Module1.h"

namespace sim {

using Us = std::uint64_t;

class LineTime {
public:
    // Instant: bytes take no time and nothing is lost, as on a bare pseudo-terminal.
    explicit LineTime(bool instant = false) : instant_(instant) {}

    // The character format in force: 1 start bit, 8 data bits, the parity bit when there is
    // one, and the stop bits.
    void SetFormat(int baudRate, bool parity, int stopBits);
    bool Instant() const { return instant_; }
    // One character's time; 0 when instant.
    Us CharUs() const;
    // The silence that ends a frame: 3.5 characters, and 1750 us from 19200 up.
    Us SilenceUs() const;

    // Receiving: n bytes that the terminal handed over at now. Each follows the one before it
    // by a character time; one that is on the line while the module sends is lost. The bytes
    // kept are appended to kept.
    void Receive(const std::uint8_t* data, std::size_t n, Us now, ByteArray& kept);
    // When the last byte received is complete; the request ends SilenceUs() after it.
    Us LastByteUs() const { return lastByte_; }
    int BytesLost() const { return lost_; }

    // Sending, one chunk at a time in order. The bytes of a chunk of size bytes due at due
    // that are out on the line by now (all of them when instant); the first call that finds
    // it due fixes its start, not before the end of the chunk before it.
    std::size_t Out(Us due, std::size_t size, Us now);
    // When the next byte of that chunk will be out (its start if it has not begun).
    Us NextOutUs(Us due, std::size_t sent) const;
    // The chunk is all written: the next one starts after its last byte.
    void ChunkDone();
    // A byte that spans any part of [from, to) meets a reply on the line.
    bool Sending(Us from, Us to) const;

private:
    bool instant_;
    int bitsPerChar_ = 10;
    int rate_ = 9600;
    Us lineIn_ = 0;    // when the line from the console is free again
    Us lastByte_ = 0;  // end of the last byte kept
    int lost_ = 0;
    bool started_ = false;
    Us start_ = 0;  // of the chunk going out
    std::size_t size_ = 0;
    Us free_ = 0;      // when the line to the console is free again
    Us sendFrom_ = 0;  // the last chunk's time on the line
    Us sendTo_ = 0;
};

}  // namespace sim
