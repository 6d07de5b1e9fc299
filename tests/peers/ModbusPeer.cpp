/*
 * Runs a libmodbus slave behind two pseudo-terminals with two threads: Relay copies bytes between
 * the master sides, and Serve answers requests from a register mapping. Start creates the
 * terminals and the wake pipe, then the relay, then the server; Stop ends both threads before it
 * closes what they use. Restart replaces only the server and its context, so the relay and the
 * console's path stay as they are. The test and the server thread share the mapping under one
 * mutex.
 */
#include "ModbusPeer.h"

#include <fcntl.h>
#include <modbus.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include "Pty.h"

namespace peers {
namespace {
// A count, one above the highest address: the "reg < kRegisters" checks let 0x10A through and stop
// 0x10B.
constexpr int kRegisters = 0x10B;  // 0 .. 0x10A: the module's map up to the reset register
}

// Two pseudo-terminals joined back to back make a null-modem cable: the console opens the
// terminal side of one, libmodbus the terminal side of the other, and a thread carries bytes
// between the two masters.
struct ModbusPeer::Impl {
    int baud;
    char parity;
    int stopBits;
    std::unique_ptr<Pty> console;  // fresh at every Start
    std::unique_ptr<Pty> modbusSide;
    // Read end and write end of the pipe that wakes Relay from its endless poll; -1 means not
    // open, so Stop also works before any Start.
    int wake[2] = {-1, -1};
    std::thread relay;
    std::thread server;
    std::atomic<bool> stopRelay{false};
    std::atomic<bool> stopServer{false};
    // Used by Serve without a lock, so it may be set up or freed only while the server thread is
    // not running.
    modbus_t* ctx = nullptr;
    modbus_mapping_t* map = nullptr;
    mutable std::mutex mu;  // the mapping, shared by the server thread and the test
    std::atomic<int> served{0};
    std::string error;

    void Relay();
    void Serve();
    bool StartServer();
    void StopServer();
};

ModbusPeer::ModbusPeer(int baud, char parity, int stopBits) : d(std::make_unique<Impl>()) {
    d->baud = baud;
    d->parity = parity;
    d->stopBits = stopBits;
    // Only holding registers are mapped; coils, discrete inputs and input registers have size
    // zero, so reading those gets an exception reply. A null result is reported later, by Start.
    d->map = modbus_mapping_new(0, 0, kRegisters, 0);
}

ModbusPeer::~ModbusPeer() {
    // Stop joins the server thread first, because Serve reads the mapping that is freed next.
    Stop();
    modbus_mapping_free(d->map);
}

bool ModbusPeer::Start() {
    // A joinable relay marks a running peer, so a second Start keeps the terminals and the
    // console's path.
    if (d->relay.joinable())
        return true;
    if (!d->map) {
        d->error = "modbus_mapping_new failed";
        return false;
    }
    d->console = std::make_unique<Pty>();
    d->modbusSide = std::make_unique<Pty>();
    for (const Pty* pty : {d->console.get(), d->modbusSide.get()}) {
        if (!pty->Ok()) {
            d->error = pty->Error();
            return false;
        }
    }
    if (pipe2(d->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        d->error = "pipe failed";
        return false;
    }
    // Cleared before the thread exists; a flag left over from an earlier Stop would end the new
    // relay at once.
    d->stopRelay = false;
    d->relay = std::thread([this] { d->Relay(); });
    if (!d->StartServer()) {
        // The relay is already running here and has to be joined. Stop leaves the error text
        // alone, so LastError() still gives the server's reason.
        Stop();
        return false;
    }
    return true;
}

void ModbusPeer::Stop() {
    d->StopServer();
    if (d->relay.joinable()) {
        d->stopRelay = true;
        const char b = 1;
        // The relay polls without a timeout, so the flag alone would not be noticed on a quiet
        // line; the byte makes poll return.
        [[maybe_unused]] auto n = write(d->wake[1], &b, 1);
        d->relay.join();
    }
    for (int& fd : d->wake) {
        if (fd >= 0)
            close(fd);
        // Reset so that a repeated Stop does not close a descriptor number that may by then belong
        // to something else.
        fd = -1;
    }
    d->console.reset();
    d->modbusSide.reset();
}

bool ModbusPeer::Restart() {
    d->StopServer();
    // Drops bytes left on the terminal, so the new context does not begin in the middle of an old
    // frame.
    if (d->modbusSide)
        tcflush(d->modbusSide->SlaveFd(), TCIOFLUSH);
    return d->StartServer();
}

std::string ModbusPeer::ConsolePath() const {
    return d->console ? d->console->SlavePath() : std::string();
}

void ModbusPeer::SetRegister(std::uint16_t reg, std::uint16_t value) {
    std::lock_guard lock(d->mu);
    if (reg < kRegisters)
        d->map->tab_registers[reg] = value;
}

std::uint16_t ModbusPeer::Register(std::uint16_t reg) const {
    std::lock_guard lock(d->mu);
    // An address outside the map reads as 0, the same as a register that holds zero; SetRegister
    // ignores such an address.
    return reg < kRegisters ? d->map->tab_registers[reg] : 0;
}

int ModbusPeer::RequestsServed() const {
    return d->served;
}
std::string ModbusPeer::LastError() const {
    return d->error;
}

bool ModbusPeer::Impl::StartServer() {
    ctx = modbus_new_rtu(modbusSide->SlavePath().c_str(), baud, parity, 8, stopBits);
    if (!ctx) {
        error = "modbus_new_rtu failed";
        return false;
    }
    modbus_set_slave(ctx, 1);
    // A bounded wait lets the thread see Stop().
    modbus_set_indication_timeout(ctx, 0, 100000);
    if (modbus_connect(ctx) != 0) {
        // The error text is built before modbus_free, which could change errno.
        error = std::string("modbus_connect: ") + modbus_strerror(errno);
        modbus_free(ctx);
        ctx = nullptr;
        return false;
    }
    stopServer = false;
    server = std::thread([this] { Serve(); });
    return true;
}

void ModbusPeer::Impl::StopServer() {
    if (server.joinable()) {
        stopServer = true;
        // The join comes before the context is freed, since Serve may still be inside
        // modbus_receive. On a quiet line that wait ends within about 100 ms.
        server.join();
    }
    if (ctx) {
        modbus_close(ctx);
        modbus_free(ctx);
        ctx = nullptr;
    }
}

void ModbusPeer::Impl::Serve() {
    std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stopServer) {
        // Waiting happens outside the lock; otherwise SetRegister and Register would stall for as
        // long as the line is silent.
        const int n = modbus_receive(ctx, query);
        if (n <= 0)
            continue;  // timeout, another station's frame, or a bad CRC
        std::lock_guard lock(mu);
        // The lock spans the whole reply, so a register change by the test falls before or after a
        // request, never within it. Exception replies have a positive length too and are counted.
        if (modbus_reply(ctx, query, n, map) > 0)
            ++served;
    }
}

void ModbusPeer::Impl::Relay() {
    std::uint8_t buf[1024];
    while (!stopRelay) {
        pollfd fds[3] = {{console->MasterFd(), POLLIN, 0},
                         {modbusSide->MasterFd(), POLLIN, 0},
                         {wake[0], POLLIN, 0}};
        if (poll(fds, 3, -1) < 0)
            continue;
        // Checked before the data, so bytes still waiting at shutdown are not carried over.
        if (fds[2].revents)
            break;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0)
                continue;
            // Whatever one master reads goes to the other: index 0 is the console's side, index 1
            // the side of libmodbus.
            const int to = i == 0 ? modbusSide->MasterFd() : console->MasterFd();
            for (ssize_t off = 0; off < n;) {
                // A write may take only part: with 600 of 1000 bytes accepted, the next pass sends
                // the remaining 400 from offset 600.
                const ssize_t w = write(to, buf + off, static_cast<std::size_t>(n - off));
                if (w > 0) {
                    off += w;
                } else if (errno == EAGAIN) {
                    // The receiving terminal is full, so wait up to 100 ms for room and try the
                    // same bytes again.
                    pollfd out{to, POLLOUT, 0};
                    poll(&out, 1, 100);
                } else if (errno != EINTR) {
                    // Any other error gives up on the rest of this chunk, while the relay itself
                    // carries on; EINTR simply retries.
                    break;
                }
            }
        }
    }
}

}  // namespace peers
