// The Telnet / COM port option decoder on anything a server might send: cut anywhere, it
// must give the same line data, answers and negotiation as in one piece, never more data
// than it was given, and after a complete SE and NOP it must pass escaped line data through
// unchanged; an option it does not want is refused once only.
//
// Input: byte 0 seeds the places where the stream is cut; the rest is the server's stream.

#include <cstdint>
#include <vector>

#include "FuzzCommon.h"
#include "Rfc2217Codec.h"

namespace {

using serial::Rfc2217Codec;
using Bytes = Rfc2217Codec::Bytes;

struct Outcome {
    Bytes data, reply;
    std::vector<std::uint32_t> counts;
    std::vector<Bytes> values;
    bool settled = false, accepted = false;
};

Outcome Run(const std::uint8_t* in, std::size_t len, std::uint8_t cuts, Rfc2217Codec& codec) {
    Outcome o;
    o.reply = codec.Start();
    std::size_t at = 0;
    std::uint32_t x = cuts | 1u;
    while (at < len) {
        std::size_t piece = len - at;
        if (cuts != 0) {
            x = x * 1103515245u + 12345u;
            piece = std::min<std::size_t>(piece, 1 + (x >> 16) % 7);
        }
        codec.Decode(in + at, piece, o.data, o.reply);
        at += piece;
    }
    for (std::uint8_t code = 1; code <= Rfc2217Codec::kMaxCommand; ++code) {
        o.counts.push_back(codec.LastAnswer(code).count);
        o.values.push_back(codec.LastAnswer(code).value);
    }
    o.settled = codec.NegotiationSettled();
    o.accepted = codec.NegotiationAccepted();
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t* in = data + 1;
    const std::size_t len = size - 1;

    Rfc2217Codec whole, split;
    const Outcome a = Run(in, len, 0, whole);
    const Outcome b = Run(in, len, data[0], split);
    FUZZ_CHECK(a.data == b.data, "line data depends on where the stream was cut");
    FUZZ_CHECK(a.reply == b.reply, "answers depend on where the stream was cut");
    FUZZ_CHECK(a.counts == b.counts && a.values == b.values, "sub-command answers differ");
    FUZZ_CHECK(a.settled == b.settled && a.accepted == b.accepted, "negotiation differs");
    FUZZ_CHECK(a.data.size() <= len, "%zu data bytes from %zu", a.data.size(), len);
    // An option we never want is refused once however often it is offered (RFC 1143), so a
    // storm of offers gets no storm of answers.
    int refusals[2][256] = {};
    for (std::size_t i = 0; i + 2 < a.reply.size(); i += 3) {
        const std::uint8_t verb = a.reply[i + 1], opt = a.reply[i + 2];
        const bool local = verb == serial::telnet::WILL || verb == serial::telnet::WONT;
        const bool wanted = local ? (opt == 0 || opt == 3 || opt == 44) : (opt == 0 || opt == 3);
        if (!wanted)
            FUZZ_CHECK(++refusals[local][opt] == 1, "option %u refused more than once", opt);
    }
    for (const Bytes& v : a.values)
        FUZZ_CHECK(v.size() <= Rfc2217Codec::kMaxSubnegotiation, "answer of %zu bytes", v.size());

    // Back in step, line data passes whole whatever came before.
    const Bytes resync{0xFF, 0xF0, 0xFF, 0xF1};
    Bytes frame{0x01, 0x03, 0x02, 0xFF, 0xFF, 0x00, 0xFF};
    Bytes wire;
    Rfc2217Codec::EncodeData(frame.data(), frame.size(), wire);
    Bytes out, reply;
    whole.Decode(resync.data(), resync.size(), out, reply);
    out.clear();
    whole.Decode(wire.data(), wire.size(), out, reply);
    FUZZ_CHECK(out == frame, "escaped data not passed through after resync");
    return 0;
}
