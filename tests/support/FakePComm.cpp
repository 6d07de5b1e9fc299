/*
 * Plays the serial library in memory. Each recorded call first adds its text to calls, then lets a
 * result scripted in fail take over, and only after that checks the port and does its work, so a
 * script also decides for ports that are not open. The set open links the calls: sio_open fills
 * it, sio_close empties it and the others consult it. Incoming bytes go from QueueRead into a
 * queue for each port, which sio_wait looks at, sio_read consumes and sio_flush may discard.
 */
#include "FakePComm.h"

#include <algorithm>

#include "Global.h"

namespace {

// No blanks go between the arguments; tests compare this text exactly.
std::string Call(const char* fn, std::initializer_list<long> args) {
    std::string s = fn;
    s += '(';
    bool first = true;
    for (long a : args) {
        if (!first)
            s += ',';
        s += std::to_string(a);
        first = false;
    }
    s += ')';
    return s;
}

}  // namespace

void FakePComm::QueueRead(int port, const ByteArray& bytes) {
    // An empty chunk would make sio_wait announce data while sio_read returned 0.
    if (!bytes.empty())
        reads_[port].push_back(bytes);
}

std::size_t FakePComm::PendingReads(int port) const {
    auto it = reads_.find(port);
    return it == reads_.end() ? 0 : it->second.size();
}

// Compares text only: "sio_open(1" also finds "sio_open(12)", so close the bracket to mean one
// port.
std::vector<std::string> FakePComm::CallsOf(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

// Leaves result untouched when nothing is scripted; callers may use it only after true.
bool FakePComm::Scripted(const std::string& fn, int& result) const {
    auto it = fail.find(fn);
    if (it == fail.end())
        return false;
    result = it->second;
    return true;
}

int FakePComm::sio_open(int port) {
    calls.push_back(Call("sio_open", {port}));
    int r;
    // A scripted result leaves the set of open ports alone, so even a scripted SIO_OK does not
    // open the port for later calls.
    if (Scripted("sio_open", r))
        return r;
    // Checked before refused: a port must be in present as well for its refusal to show as
    // SIO_OPENFAIL.
    if (!present.count(port))
        return serial::SIO_BADPORT;
    if (refused.count(port))
        return serial::SIO_OPENFAIL;
    if (open.count(port))
        return serial::SIO_OPENFAIL;  // the real layer holds ports exclusively
    open.insert(port);
    return serial::SIO_OK;
}

int FakePComm::sio_close(int port) {
    calls.push_back(Call("sio_close", {port}));
    int r;
    if (Scripted("sio_close", r)) {
        // Even a scripted failure releases the port, so it can be opened again afterwards.
        open.erase(port);
        return r;
    }
    if (!open.erase(port))
        return serial::SIO_BADPORT;
    return serial::SIO_OK;
}

int FakePComm::sio_ioctl(int port, int baud, int mode) {
    calls.push_back(Call("sio_ioctl", {port, baud, mode}));
    int r;
    if (Scripted("sio_ioctl", r))
        return r;
    if (!open.count(port))
        return serial::SIO_BADPORT;
    // Turns the code into a rate, 12 into 9600 for example; a negative rate means an unknown code.
    // The mode is recorded but not checked.
    long rate = Global::GetBaudRate(baud);
    if (rate < 0)
        return serial::SIO_BADPARM;
    baudFromCode_ = rate;
    return serial::SIO_OK;
}

int FakePComm::sio_flowctrl(int port, int mode) {
    calls.push_back(Call("sio_flowctrl", {port, mode}));
    int r;
    if (Scripted("sio_flowctrl", r))
        return r;
    return open.count(port) ? serial::SIO_OK : serial::SIO_BADPORT;
}

int FakePComm::sio_DTR(int port, int mode) {
    calls.push_back(Call("sio_DTR", {port, mode}));
    int r;
    if (Scripted("sio_DTR", r))
        return r;
    return open.count(port) ? serial::SIO_OK : serial::SIO_BADPORT;
}

int FakePComm::sio_RTS(int port, int mode) {
    calls.push_back(Call("sio_RTS", {port, mode}));
    int r;
    if (Scripted("sio_RTS", r))
        return r;
    return open.count(port) ? serial::SIO_OK : serial::SIO_BADPORT;
}

long FakePComm::sio_getbaud(int port) {
    calls.push_back(Call("sio_getbaud", {port}));
    int r;
    if (Scripted("sio_getbaud", r))
        return r;
    if (!open.count(port))
        return serial::SIO_BADPORT;
    // A reportedBaud of 0 or more wins, which lets a test report a rate other than the one set.
    // The remembered rate is one value for all ports.
    return reportedBaud >= 0 ? reportedBaud : baudFromCode_;
}

int FakePComm::sio_GetWriteTimeouts(int port, std::uint32_t& TotalTimeouts) {
    calls.push_back(Call("sio_GetWriteTimeouts", {port}));
    int r;
    if (Scripted("sio_GetWriteTimeouts", r))
        return r;
    if (!open.count(port))
        return serial::SIO_BADPORT;
    TotalTimeouts = writeTimeout;
    return serial::SIO_OK;
}

int FakePComm::sio_SetWriteTimeouts(int port, std::uint32_t TotalTimeouts) {
    calls.push_back(Call("sio_SetWriteTimeouts", {port, static_cast<long>(TotalTimeouts)}));
    int r;
    if (Scripted("sio_SetWriteTimeouts", r))
        return r;
    if (!open.count(port))
        return serial::SIO_BADPORT;
    writeTimeout = TotalTimeouts;
    // Keeps the whole sequence, so a timeout changed and then put back can still be seen.
    timeoutsSet.push_back(TotalTimeouts);
    return serial::SIO_OK;
}

int FakePComm::sio_write(int port, const std::uint8_t* buf, int len) {
    calls.push_back(Call("sio_write", {port, len}));
    int r;
    if (Scripted("sio_write", r)) {
        // A non-negative scripted result is a short (or full) write of that many bytes.
        if (r > 0 && buf) {
            // With 3 scripted for an 8-byte write, the first 3 bytes are recorded and 3 is
            // returned. The recorded bytes never exceed len, though the result is returned as
            // scripted.
            int n = std::min(r, len);
            writes.push_back({port, ByteArray(buf, buf + n)});
        }
        return r;
    }
    if (!open.count(port))
        return serial::SIO_BADPORT;
    if (len < 0)
        return serial::SIO_BADPARM;
    writes.push_back({port, ByteArray(buf, buf + len)});
    return len;
}

int FakePComm::sio_read(int port, std::uint8_t* buf, int len) {
    calls.push_back(Call("sio_read", {port}));
    int r;
    if (Scripted("sio_read", r))
        return r;
    if (!open.count(port))
        return serial::SIO_BADPORT;
    auto it = reads_.find(port);
    if (it == reads_.end() || it->second.empty() || len <= 0)
        return 0;
    ByteArray& chunk = it->second.front();
    // One call never joins chunks: 8 queued bytes read with a limit of 5 come as 5 and then 3,
    // even if another chunk waits behind them.
    int n = std::min<int>(len, static_cast<int>(chunk.size()));
    std::copy(chunk.begin(), chunk.begin() + n, buf);
    if (n == static_cast<int>(chunk.size()))
        it->second.pop_front();
    else
        chunk.erase(chunk.begin(), chunk.begin() + n);
    return n;
}

int FakePComm::sio_flush(int port, int func) {
    calls.push_back(Call("sio_flush", {port, func}));
    int r;
    if (Scripted("sio_flush", r))
        return r;
    if (!open.count(port))
        return serial::SIO_BADPORT;
    if (func < serial::flush::kInput || func > serial::flush::kBoth)
        return serial::SIO_BADPARM;
    // Drops every chunk queued for the port, unless only the output is flushed.
    if (flushDropsReads && func != serial::flush::kOutput)
        reads_.erase(port);
    return serial::SIO_OK;
}

int FakePComm::sio_wait(int port, int timeoutMs) {
    calls.push_back(Call("sio_wait", {port, timeoutMs}));
    int r;
    if (Scripted("sio_wait", r))
        return r;
    if (!open.count(port))
        return serial::SIO_BADPORT;
    // Answers from the queue alone; the timeout is just recorded.
    return PendingReads(port) > 0 ? 1 : 0;
}

serial::PortFailure FakePComm::sio_failure(int port) {
    // A refusal set for this port goes before the general failure, whether or not a call has
    // failed yet.
    auto it = refused.find(port);
    return it == refused.end() ? failure : it->second;
}

std::string FakePComm::sio_portpath(int port) {
    return present.count(port) ? "/dev/fake" + std::to_string(port) : std::string();
}

// Shared ownership keeps the fake alive for an object that still holds it after this scope ends.
FakePortScope::FakePortScope() : fake_(std::make_shared<FakePComm>()) {}
