// The reply decoder under every row of the catalogue. Whatever the bytes, a reply decodes into a
// value only when it passes the CRC, comes from the station asked (any, when station 0 was
// asked), carries the request's function and has exactly the shape of a one-register reply or
// of the write's echo; the value is then the one its two value bytes carry, read the row's way.
// Everything else decodes into nothing, with its reason.
//
// Input: byte 0 picks the row, byte 1 the request (bits 0-1 the station, bit 2 a write, bits
// 3-7 the value written), the rest is the reply.

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCommon.h"
#include "Module1.h"
#include "Parameters.h"
#include "Registers.h"
#include "ReplyDecoder.h"

namespace {

using namespace ReplyDecoder;

using namespace Requests;
using Parameters::Reading;

std::vector<const Parameters::Row*> Rows() {
    std::vector<const Parameters::Row*> rows;
    for (const auto& row : Parameters::All()) rows.push_back(&row);
    rows.push_back(&Parameters::Restart());
    rows.push_back(&Parameters::Reset());
    return rows;
}

constexpr std::uint8_t kStations[] = {0, 1, 7, 247};

// The CRC the slow way, apart from the codec's table.
bool CrcHolds(const ByteArray& b) {
    if (b.size() < 3)
        return false;
    std::uint32_t crc = 0xFFFF;
    for (std::size_t i = 0; i + 2 < b.size(); ++i) {
        crc ^= b[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return b[b.size() - 2] == (crc & 0xFF) && b[b.size() - 1] == (crc >> 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<const Parameters::Row*> rows = Rows();
    if (size < 2)
        return 0;
    const Parameters::Row& row = *rows[data[0] % rows.size()];
    const std::uint8_t station = kStations[data[1] & 3];
    const bool write = !Parameters::Readable(row) || (data[1] & 4);
    const Request req = !Parameters::Readable(row) ? CommandOf(row, station)
                        : write                    ? WriteOf(row, station, data[1] >> 3)
                                                   : ReadOf(row, station);
    const ByteArray reply(data + 2, data + size);
    const Result r = Decode(row, req, reply);
    const std::string what = std::string(row.key) + (write ? " write" : " read") + " to " +
                             std::to_string(station) + ", reply " + Module1::GetHEXString(reply);

    const std::size_t n = reply.size();
    const bool framed = CrcHolds(reply) && (station == 0 || reply[0] == station);
    const std::uint8_t fn = write ? Registers::FnWriteSingle : Registers::FnReadHolding;
    bool answers = framed && reply[1] == fn;
    if (answers && !write)
        answers = n == 7 && reply[2] == 2;
    if (answers && write)
        answers = n == 8 && reply[2] == (req.reg >> 8) && reply[3] == (req.reg & 0xFF) &&
                  reply[4] == (req.written >> 8) && reply[5] == (req.written & 0xFF);

    FUZZ_CHECK(r.Ok() == answers, "%s: decoded %s", what.c_str(), FaultText(r.fault).c_str());
    FUZZ_CHECK(r.Ok() != std::holds_alternative<std::monostate>(r.value), "%s: value and fault",
               what.c_str());
    const bool refused = framed && n == 5 && reply[1] == (fn | 0x80);
    FUZZ_CHECK((r.fault == Fault::Exception) == refused, "%s: exception %s", what.c_str(),
               FaultText(r.fault).c_str());
    if (refused)
        FUZZ_CHECK(r.exception == reply[2], "%s: code %02X", what.c_str(), r.exception);
    if (!r.Ok())
        return 0;

    if (write) {
        const auto* echo = std::get_if<Echo>(&r.value);
        FUZZ_CHECK(echo && echo->value == req.written, "%s: not the write's echo", what.c_str());
        return 0;
    }
    const int word = reply[3] * 256 + reply[4];
    const int sword = word > 32767 ? word - 65536 : word;
    switch (row.reading) {
        case Reading::TenthsOrError:
            if (sword == -2048) {
                FUZZ_CHECK(std::holds_alternative<SensorError>(r.value), "%s: no error",
                           what.c_str());
                break;
            }
            [[fallthrough]];
        case Reading::Tenths: {
            const auto* t = std::get_if<Tenths>(&r.value);
            FUZZ_CHECK(t && t->value == sword, "%s: tenths", what.c_str());
            break;
        }
        case Reading::Word: {
            const auto* w = std::get_if<Word>(&r.value);
            FUZZ_CHECK(w && w->value == word, "%s: word", what.c_str());
            break;
        }
        case Reading::Code: {
            const auto* c = std::get_if<ListIndex>(&r.value);
            const int index = word < static_cast<int>(row.entries.size()) ? word : -1;
            FUZZ_CHECK(c && c->code == word && c->index == index, "%s: list index", what.c_str());
            break;
        }
        case Reading::Switch: {
            const auto* s = std::get_if<Indicator>(&r.value);
            FUZZ_CHECK(s && s->value == word, "%s: indicator", what.c_str());
            break;
        }
        case Reading::Echo:
            FUZZ_CHECK(false, "%s: a command row was read", what.c_str());
    }
    return 0;
}
