#include "MbapCodec.h"

#include "Module1.h"
#include "ReplyDecoder.h"

namespace serial::mbap {

std::optional<Adu> FromRtu(const Bytes& frame, std::uint16_t transaction) {
    // Station, function, CRC: four bytes at the least.
    if (frame.size() < 4 || frame.size() - 3 > kMaxPdu ||
        !Module1::CheckCRC(frame, static_cast<int>(frame.size())))
        return std::nullopt;
    return Adu{transaction, *ReplyDecoder::StationOf(frame), ReplyDecoder::PduOf(frame)};
}

Bytes ToRtu(const Adu& adu) {
    Bytes frame;
    frame.reserve(adu.pdu.size() + 3);
    frame.push_back(adu.unit);
    frame.insert(frame.end(), adu.pdu.begin(), adu.pdu.end());
    return Module1::WithCRC(std::move(frame));
}

Bytes Encode(const Adu& adu) {
    const std::size_t length = adu.pdu.size() + 1;
    Bytes out = {static_cast<std::uint8_t>(adu.transaction >> 8),
                 static_cast<std::uint8_t>(adu.transaction & 0xFF),
                 0,
                 0,
                 static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length & 0xFF),
                 adu.unit};
    out.insert(out.end(), adu.pdu.begin(), adu.pdu.end());
    return out;
}

Adu ExceptionOf(const Adu& request, std::uint8_t code) {
    const std::uint8_t function = request.pdu.empty() ? 0 : request.pdu[0];
    return {request.transaction, request.unit,
            Bytes{static_cast<std::uint8_t>(function | 0x80), code}};
}

void Reader::Feed(const std::uint8_t* data, std::size_t len) {
    if (broken_ || len == 0)
        return;
    // Taken ADUs are dropped before the buffer grows, so it holds at most one ADU and a feed.
    if (start_ > 0) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buf_.insert(buf_.end(), data, data + len);
}

std::optional<Adu> Reader::Next() {
    // The length is known after six bytes: a bad one breaks the stream before more comes.
    if (broken_ || Pending() < kHeaderSize - 1)
        return std::nullopt;
    const std::uint8_t* h = buf_.data() + start_;
    const unsigned protocol = (h[2] << 8) | h[3];
    const std::size_t length = static_cast<std::size_t>((h[4] << 8) | h[5]);
    // The unit identifier and a function at the least.
    if (protocol != 0 || length < 2 || length > kMaxPdu + 1) {
        broken_ = true;
        buf_.clear();
        start_ = 0;
        return std::nullopt;
    }
    if (Pending() < 6 + length)
        return std::nullopt;
    Adu adu{static_cast<std::uint16_t>((h[0] << 8) | h[1]), h[6],
            Bytes(h + kHeaderSize, h + 6 + length)};
    start_ += 6 + length;
    if (start_ == buf_.size()) {
        buf_.clear();
        start_ = 0;
    }
    return adu;
}

}  // namespace serial::mbap
