#pragma once
// A fake port on a clock of its own, for the command line's waits: bytes arrive at given times,
// sio_wait moves the clock to the next arrival or by the whole wait, sio_read takes what has
// arrived by now, and sio_flush drops it.

#include <algorithm>
#include <cstdint>
#include <map>

#include "FakePComm.h"
#include "Global.h"

class TimedLine : public FakePComm {
public:
    std::int64_t now = 0;  // microseconds

    // Bytes that come at a given time, whatever was asked.
    void Arrive(std::int64_t at, const ByteArray& bytes) { arrivals_.emplace(at, bytes); }

    int sio_flush(int port, int func) override {
        if (const int r = Fault())
            return r;
        arrivals_.erase(arrivals_.begin(), arrivals_.upper_bound(now));
        return FakePComm::sio_flush(port, func);
    }
    int sio_wait(int port, int timeoutMs) override {
        if (!open.count(port))
            return serial::SIO_BADPORT;
        if (const int r = Fault())
            return r;
        if (!arrivals_.empty() && arrivals_.begin()->first <= now + timeoutMs * 1000) {
            now = std::max(now, arrivals_.begin()->first);
            return 1;
        }
        now += timeoutMs * 1000;
        return 0;
    }
    int sio_read(int port, std::uint8_t* buf, int len) override {
        if (!open.count(port))
            return serial::SIO_BADPORT;
        if (const int r = Fault())
            return r;
        int n = 0;
        while (!arrivals_.empty() && arrivals_.begin()->first <= now && n < len) {
            auto& bytes = arrivals_.begin()->second;
            while (!bytes.empty() && n < len) {
                buf[n++] = bytes.front();
                bytes.erase(bytes.begin());
            }
            if (bytes.empty())
                arrivals_.erase(arrivals_.begin());
        }
        return n;
    }

protected:
    // What the line's calls return while it has failed (an SIO_ code), or 0 while it works.
    virtual int Fault() { return 0; }

private:
    std::multimap<std::int64_t, ByteArray> arrivals_;
};
