/*
 * Carries the reads still unanswered on a port from one run to the next through a small text file.
 * OwedPath names the file, SaveOwed writes one line per entry (station, size, time sent, time it
 * lapses) and LoadOwed reads them back. In memory the times are on the caller's clock, in the file
 * on the wall clock; both directions convert by the distance from now, so nowUs must come from the
 * same clock as the entries. A file that cannot be read gives an empty list, not an error.
 */
#include "OwedFile.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "FileOps.h"
#include "IniText.h"
#include "LocalTime.h"

namespace cli {
namespace {

// SHA-1 (FIPS 180-4), only to give each port's file a short stable name: nothing here needs
// it to be hard to forge.
std::array<std::uint8_t, 20> Sha1(const std::string& text) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string m = text;
    const std::uint64_t bits = static_cast<std::uint64_t>(text.size()) * 8;
    // Fills up to 8 bytes short of a whole block, then adds the bit length, so the loop below
    // never reads past the end. A 12-byte text gets 0x80 and 43 zeros and makes one block; a
    // 56-byte text needs two.
    m += '\x80';
    while (m.size() % 64 != 56) m += '\0';
    for (int i = 7; i >= 0; --i) m += static_cast<char>(bits >> (i * 8));
    const auto rol = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    for (std::size_t block = 0; block < m.size(); block += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            w[i] = 0;
            // Bytes are joined by shifts, highest first, so the name does not depend on the
            // machine's byte order; the cast keeps a negative char from spreading its sign bits.
            for (int j = 0; j < 4; ++j)
                w[i] = (w[i] << 8) | static_cast<std::uint8_t>(m[block + 4 * i + j]);
        }
        for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rol(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<std::uint8_t, 20> digest{};
    for (int i = 0; i < 20; ++i)
        digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

// The file holds wall-clock times: a run's monotonic clock means nothing to the next one
// after a restart of the machine.
std::int64_t WallUs() {
    return records::NowMs() * 1000;
}

template <typename T>
bool Number(const std::string& text, T* value) {
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, *value);
    // The number must take up the whole text: "12x" stops early, and an empty text or a value too
    // large for T sets ec.
    return ec == std::errc() && at == end;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> parts(1);
    for (const char c : line) {
        // Each space starts a new part, so a doubled space gives an empty one and a line of four
        // numbers then counts five parts.
        if (c == ' ')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

}  // namespace

std::string OwedPath(const std::string& dir, const std::string& device) {
    if (dir.empty() || device.empty())
        return {};
    std::string key = device;
    // The node's time makes a device plugged in anew a different key; where Stat finds nothing,
    // the name alone is the key.
    if (const auto node = records::fileops::Stat(device))
        key += "@" + std::to_string(node->changedMs);
    std::string name;
    char hex[3];
    for (const std::uint8_t byte : Sha1(key)) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        name += hex;
    }
    // 20 hex digits are the first 10 of the digest's 20 bytes.
    return dir + "/owed-" + name.substr(0, 20);
}

std::vector<LineState::Owed> LoadOwed(const std::string& path, std::int64_t nowUs) {
    std::vector<LineState::Owed> owed;
    std::string text;
    // At most a handful of lines of four numbers; anything else is no file of ours.
    if (path.empty() || !records::fileops::ReadWhole(path, 64 * 128, &text))
        return owed;
    const std::int64_t wall = WallUs();
    std::size_t at = 0;
    for (int lines = 0; lines < 64 && at < text.size(); ++lines) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::vector<std::string> parts = Split(Trim(text.substr(at, end - at)));
        at = end + 1;
        // A wrong number of fields, as in an empty line, ends the reading but keeps the entries
        // before it; a bad number or range below skips just its own line.
        if (parts.size() != 4)
            break;
        int station = 0, size = 0;
        long long sent = 0, until = 0;
        // These ranges make the narrowing to uint8_t below lossless. Entries already lapsed, or
        // spanning more than an hour from sending to lapse, are dropped.
        if (!Number(parts[0], &station) || !Number(parts[1], &size) || !Number(parts[2], &sent) ||
            !Number(parts[3], &until) || station < 0 || station > 255 || size < 5 || size > 256 ||
            until <= wall || until - sent > 3600LL * 1000000)
            continue;
        // Sent 2 s ago and lapsing in 3 s becomes nowUs - 2000000 and nowUs + 3000000, whatever
        // this run's clock started from.
        owed.push_back({static_cast<std::uint8_t>(station), static_cast<std::size_t>(size),
                        nowUs - (wall - sent), nowUs + (until - wall)});
    }
    return owed;
}

void SaveOwed(const std::string& path, const std::vector<LineState::Owed>& owed,
              std::int64_t nowUs) {
    if (path.empty())
        return;
    // Read once, so that all entries are converted by the same offset.
    const std::int64_t wall = WallUs();
    std::string text;
    for (const LineState::Owed& o : owed)
        if (o.untilUs > nowUs)
            text += std::to_string(o.station) + ' ' + std::to_string(o.size) + ' ' +
                    std::to_string(wall - (nowUs - o.sentUs)) + ' ' +
                    std::to_string(wall + (o.untilUs - nowUs)) + '\n';
    // An older file left in place would hand its entries to the next run until they lapse.
    if (text.empty())
        records::fileops::Remove(path);
    else
        records::fileops::WriteWhole(path, text);  // else the next run asks as a first one would
}

}  // namespace cli
