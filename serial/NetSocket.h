#pragma once
// The socket calls of the remote-port backend where POSIX sockets and Winsock 2 differ, in a
// file per platform (NetSocketPosix.cpp, NetSocketWin32.cpp), so that NetPComm is written once.
// Every call is non-blocking; only Wait and AwaitConnected wait, and never past their bound.

#include <cstddef>
#include <cstdint>
#include <string>

struct addrinfo;

namespace serial::net {

// A file descriptor, or a Winsock SOCKET (whose INVALID_SOCKET is -1 here as well).
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

enum class Status { Ok, WouldBlock, Failed };

// What the platform needs once before the first socket (WSAStartup on Windows). false with
// the system's words in *why.
bool Start(std::string* why);

// getaddrinfo for a stream socket; blocking, so the caller bounds it. numericOnly: the host
// must be an address, no name is looked up. 0 and *out set, or the lookup's own error code.
int LookUp(const std::string& host, const std::string& port, bool numericOnly, addrinfo** out);
void FreeAddresses(addrinfo* list);
const addrinfo* NextAddress(const addrinfo* ai);
// The words for a LookUp error code.
std::string LookUpText(int rc);

// A non-blocking socket for the address, connecting: Ok when connected already, WouldBlock
// while the connection is under way, Failed with the error in *err.
Status Connect(const addrinfo* ai, Socket* s, int* err);
// Waits up to ms for the connection under way: Ok connected, WouldBlock when the time ran
// out first, Failed with the error in *err (refused, unreachable).
Status AwaitConnected(Socket s, int ms, int* err);
// Frames are small and each waits for a reply: no coalescing delay.
void NoDelay(Socket s);
// A server's small answers wait for our ACK before its next bytes (its Nagle against our
// delayed ACK, 40 ms a time): acknowledge at once, where the platform can be told so. Linux
// resets the flag as it goes, so it is set again after every read.
void AckNow(Socket s);

// Sends what it can of len bytes: Ok with *sent > 0, WouldBlock, or Failed with *err.
Status Send(Socket s, const std::uint8_t* data, std::size_t len, std::size_t* sent, int* err);
// Ok with *got > 0, Ok with *got == 0 when the server closed the connection, WouldBlock, or
// Failed with *err.
Status Receive(Socket s, std::uint8_t* buf, std::size_t len, std::size_t* got, int* err);
// Waits up to ms until the socket is readable (read) or writable (write): 1 when it may be
// (a signal that cut the wait short counts: the caller looks again), 0 when the time ran
// out, -1 with *err.
int Wait(Socket s, bool read, bool write, int ms, int* err);
void Close(Socket s);

// The server side, for a gateway: a non-blocking socket listening on the address ai (numeric,
// looked up with passive set); Ok, or Failed with *err. A restarted server binds at once;
// no other program may bind the same address meanwhile.
Status Listen(const addrinfo* ai, int backlog, Socket* s, int* err);
// A numeric address to listen on (no name is looked up): 0 and *out set, or the lookup's
// error code.
int LookUpListen(const std::string& host, const std::string& port, addrinfo** out);
// A client that waits at the listener, non-blocking, without coalescing delay, with its
// address as HOST:PORT in *peer: Ok, WouldBlock when none waits, Failed with *err.
Status Accept(Socket listener, Socket* client, std::string* peer, int* err);
// The address a socket is bound to, HOST:PORT ([HOST]:PORT for IPv6); "" when unknown.
std::string LocalAddress(Socket s);

// One socket of a wait on many: what to wait for, and what it may do now. A socket that
// failed counts as readable (its Receive says how).
struct Watched {
    Socket s = kNoSocket;
    bool read = false, write = false;
    bool readable = false, writable = false;
};
// The most sockets one WaitAny takes.
inline constexpr std::size_t kMaxWatched = 256;
// Waits up to ms until one of the n sockets (at most kMaxWatched) may be read or written:
// the number that may (a signal that cut the wait short gives 0: the caller looks again),
// 0 when the time ran out, -1 with *err.
int WaitAny(Watched* items, std::size_t n, int ms, int* err);

// The system's words for an error code of these calls.
std::string ErrorText(int err);
bool IsTimeout(int err);

}  // namespace serial::net
