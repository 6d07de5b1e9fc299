#pragma once
// A port layer for tests: records every call with its arguments, plays scripted results and
// reads, and can fail any call.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Module1.h"
#include "PComm.h"

class FakePComm : public serial::PCommApi {
public:
    // Every call in order, as "sio_open(1)", "sio_ioctl(1,12,3)", "sio_write(1,8)" ...
    // The two queries beyond the library, sio_failure and sio_portpath, are not recorded.
    // Calls other than sio_open on a port that is not open return SIO_BADPORT, as the real
    // layer does; a second sio_open of an open port returns SIO_OPENFAIL.
    std::vector<std::string> calls;
    // Port numbers whose sio_open succeeds.
    std::set<int> present{1};
    // Ports currently open in the fake.
    std::set<int> open;
    // Scripted results by function name ("sio_ioctl"); a result here replaces the normal one
    // on every call until erased.
    std::map<std::string, int> fail;
    // What sio_failure reports after a failure.
    serial::PortFailure failure;
    // Ports whose sio_open fails with SIO_OPENFAIL, and what sio_failure then says for them.
    std::map<int, serial::PortFailure> refused;
    // Whether queued reads stand for the system's input queue, which sio_flush empties, or
    // (by default) for bytes still on their way.
    bool flushDropsReads = false;
    // Bytes each sio_write delivered, with the port.
    struct Write {
        int port;
        ByteArray bytes;
    };
    std::vector<Write> writes;
    // Line rate reported by sio_getbaud (by default the rate of the last sio_ioctl code).
    long reportedBaud = -1;
    std::uint32_t writeTimeout = 500;
    // Timeouts set with sio_SetWriteTimeouts, in order.
    std::vector<std::uint32_t> timeoutsSet;

    // Queues bytes that the next sio_read calls of the port return (one chunk per call,
    // split at the caller's limit).
    void QueueRead(int port, const ByteArray& bytes);
    // Pending queued chunks of a port.
    std::size_t PendingReads(int port) const;
    void ClearCalls() { calls.clear(); }
    // Calls whose text starts with prefix ("sio_open").
    std::vector<std::string> CallsOf(const std::string& prefix) const;

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baud, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int mode) override;
    int sio_RTS(int port, int mode) override;
    long sio_getbaud(int port) override;
    int sio_GetWriteTimeouts(int port, std::uint32_t& TotalTimeouts) override;
    int sio_SetWriteTimeouts(int port, std::uint32_t TotalTimeouts) override;
    int sio_write(int port, const std::uint8_t* buf, int len) override;
    int sio_read(int port, std::uint8_t* buf, int len) override;
    int sio_flush(int port, int func) override;
    // 1 when a queued read is pending, else 0 at once (the test's clock does not move).
    int sio_wait(int port, int timeoutMs) override;
    serial::PortFailure sio_failure(int port) override;
    std::string sio_portpath(int port) override;

private:
    std::map<int, std::deque<ByteArray>> reads_;
    long baudFromCode_ = 9600;
    bool Scripted(const std::string& fn, int& result) const;
};

// A fresh FakePComm, shared with the window or port object a test hands it to.
class FakePortScope {
public:
    FakePortScope();
    FakePComm& operator*() { return *fake_; }
    FakePComm* operator->() { return fake_.get(); }
    FakePComm& fake() { return *fake_; }
    const std::shared_ptr<FakePComm>& shared() const { return fake_; }

private:
    std::shared_ptr<FakePComm> fake_;
};
