// The Modbus TCP stream reader on anything a gateway or a client might send: cut anywhere, it
// must give the same ADUs and break at the same place as in one piece; every ADU it gives
// encodes back to the bytes it came from, and its RTU frame back to the same ADU; it never
// holds more than one ADU and a feed.
//
// Input: byte 0 seeds the places where the stream is cut; the rest is the stream.

#include <cstdint>
#include <vector>

#include "FuzzCommon.h"
#include "MbapCodec.h"

namespace {

using namespace serial::mbap;

struct Outcome {
    std::vector<Adu> adus;
    bool broken = false;
};

Outcome Run(const std::uint8_t* in, std::size_t len, std::uint8_t cuts) {
    Outcome o;
    Reader r;
    std::size_t at = 0;
    std::uint32_t x = cuts | 1u;
    while (at < len) {
        std::size_t piece = len - at;
        if (cuts != 0) {
            x = x * 1103515245u + 12345u;
            piece = std::min<std::size_t>(piece, 1 + (x >> 16) % 9);
        }
        r.Feed(in + at, piece);
        at += piece;
        while (auto adu = r.Next()) o.adus.push_back(*adu);
        FUZZ_CHECK(r.Pending() < kMaxAdu + 9, "the reader holds %zu bytes", r.Pending());
    }
    o.broken = r.Broken();
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t* in = data + 1;
    const std::size_t len = size - 1;
    const Outcome a = Run(in, len, 0);
    const Outcome b = Run(in, len, data[0]);
    FUZZ_CHECK(a.adus == b.adus, "the ADUs depend on where the stream was cut");
    FUZZ_CHECK(a.broken == b.broken, "breaking depends on where the stream was cut");
    std::size_t at = 0;
    for (const Adu& adu : a.adus) {
        const Bytes bytes = Encode(adu);
        FUZZ_CHECK(at + bytes.size() <= len && Bytes(in + at, in + at + bytes.size()) == bytes,
                   "an ADU is not the bytes it came from");
        at += bytes.size();
        const auto back = FromRtu(ToRtu(adu), adu.transaction);
        FUZZ_CHECK(back && *back == adu, "an ADU does not survive its RTU frame");
    }
    return 0;
}
