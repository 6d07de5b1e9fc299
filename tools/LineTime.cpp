/*
 * Models the two directions of a serial line as running times in microseconds. Receive moves
 * lineIn_ on by one character per byte, while Out and ChunkDone move free_ on chunk by chunk. The
 * span that Out records for a chunk is what makes Receive drop bytes overlapping it.
 */
#include "LineTime.h"

#include <algorithm>

namespace sim {

void LineTime::SetFormat(int baudRate, bool parity, int stopBits) {
    rate_ = std::max(baudRate, 1);
    bitsPerChar_ = 1 + 8 + (parity ? 1 : 0) + std::clamp(stopBits, 1, 2);
}

Us LineTime::CharUs() const {
    if (instant_)
        return 0;
    // Rounded up to whole microseconds: 10 bits at 9600 baud take 1041.67 us, which gives 1042.
    return (static_cast<Us>(bitsPerChar_) * 1000000 + static_cast<Us>(rate_) - 1) /
           static_cast<Us>(rate_);
}

Us LineTime::SilenceUs() const {
    if (rate_ >= 19200)
        return 1750;
    return (static_cast<Us>(bitsPerChar_) * 3500000 + static_cast<Us>(rate_) - 1) /
           static_cast<Us>(rate_);
}

bool LineTime::Sending(Us from, Us to) const {
    return !instant_ && from < sendTo_ && to > sendFrom_;
}

void LineTime::Receive(const std::uint8_t* data, std::size_t n, Us now, ByteArray& kept) {
    const Us c = CharUs();
    lineIn_ = std::max(lineIn_, now);
    for (std::size_t i = 0; i < n; ++i) {
        const Us from = lineIn_;
        lineIn_ += c;
        if (Sending(from, lineIn_)) {
            ++lost_;
            continue;
        }
        kept.push_back(data[i]);
        lastByte_ = std::max(lineIn_, now);
    }
}

std::size_t LineTime::Out(Us due, std::size_t size, Us now) {
    if (!started_) {
        const Us start = std::max(due, free_);
        if (now < start)
            return 0;
        started_ = true;
        start_ = start;
        size_ = size;
        sendFrom_ = start;
        sendTo_ = start + CharUs() * size;
    }
    const Us c = CharUs();
    if (c == 0)
        return size;
    // Only whole characters count: at 1042 us each, 2500 us after the start gives 2 bytes.
    return std::min<std::size_t>(size, static_cast<std::size_t>((now - start_) / c));
}

Us LineTime::NextOutUs(Us due, std::size_t sent) const {
    if (!started_)
        return std::max(due, free_);
    return start_ + CharUs() * (sent + 1);
}

// Needs the size_ and start_ that Out fixed, so it must come before the next chunk's first Out.
void LineTime::ChunkDone() {
    if (started_)
        free_ = start_ + CharUs() * size_;
    started_ = false;
}

}  // namespace sim
