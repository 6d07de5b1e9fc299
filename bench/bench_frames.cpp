// The cost of cutting a take into whole frames by its length: random noise (a CRC that
// seldom comes right, the longest scan) and a run of frames back to back, from 1 KB to 1 MB.
// One pass costs the same per byte at every length.
//
// Usage: bench_frames [rounds]   (default 20; the best round of each is printed)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "BenchCommon.h"
#include "ReplyDecoder.h"

namespace {

ByteArray Noise(std::size_t size, std::mt19937& random) {
    ByteArray bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Frames of 5 to 32 bytes, none with a shorter whole frame at its start (which would cut
// the run apart), as a module's auto-send left running fills a buffer.
ByteArray Frames(std::size_t size, std::mt19937& random) {
    ByteArray bytes;
    while (bytes.size() < size) {
        const ByteArray frame = Module1::WithCRC(Noise(3 + random() % 28, random));
        bool shortest = true;
        for (std::size_t k = 5; k < frame.size() && shortest; ++k)
            shortest = !Module1::CheckCRC(frame, static_cast<int>(k));
        if (shortest)
            bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// Nanoseconds per byte of the best round.
double NsPerByte(const ByteArray& take, int rounds, std::size_t& frames) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        frames = ReplyDecoder::WholeFrames(take).size();
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - t0;
        best = std::min(best, took.count() / static_cast<double>(take.size()));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::mt19937 random(34);
    for (const char* kind : {"noise", "frames"}) {
        double first = 0;
        for (const std::size_t size :
             {std::size_t{1} << 10, std::size_t{64} << 10, std::size_t{1} << 20}) {
            const ByteArray take =
                std::string(kind) == "noise" ? Noise(size, random) : Frames(size, random);
            std::size_t frames = 0;
            const double ns = NsPerByte(take, rounds, frames);
            if (first == 0)
                first = ns;
            std::printf("%-6s %8zu bytes: %7.2f ns a byte, %7.3f ms, %zu frames\n", kind,
                        take.size(), ns, ns * static_cast<double>(take.size()) / 1e6, frames);
            bench::Row("cutting " + std::string(kind) + " into frames, " +
                           std::to_string(take.size() >> 10) + " KB",
                       bench::Fmt(ns, 2) + " ns/byte", "within 3x of 1 KB's ns/byte",
                       ns <= 3 * first);
        }
    }
    return 0;
}
