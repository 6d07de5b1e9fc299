/*
 * Runs a ser2net process in front of a serial device and tracks it by its pid. Start picks a port
 * if none was given, and Launch writes the configuration, spawns the process and polls /proc until
 * that very process holds the listening socket. Failures go through Fail, which copies the log
 * into the message before it calls Stop. pid_ is the shared state: above zero it names a child not
 * yet reaped, otherwise there is nothing to stop.
 */
#include "Ser2net.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

Ser2net::Ser2net(std::string device, Kind kind, int port, int baud)
    : device_(std::move(device)), kind_(kind), port_(port), baud_(baud) {
    char tmpl[] = "/tmp/velta-ser2net-XXXXXX";
    // If mkdtemp fails, dir_ stays empty; Start then reports it, and the destructor has nothing to
    // remove.
    if (mkdtemp(tmpl))
        dir_ = tmpl;
}

Ser2net::~Ser2net() {
    // The process goes first because it has the log open; the files go before the folder because
    // rmdir removes only an empty one.
    Stop();
    if (!dir_.empty()) {
        std::remove((dir_ + "/ser2net.yaml").c_str());
        std::remove((dir_ + "/ser2net.log").c_str());
        rmdir(dir_.c_str());
    }
}

std::string Ser2net::Entry() const {
    return std::string(kind_ == Kind::Raw ? "tcp" : "rfc2217") +
           "://127.0.0.1:" + std::to_string(port_);
}

// Binding with port 0 lets the kernel choose, and getsockname tells which port it was. The socket
// is closed before returning, so the port is not reserved for the caller. Gives 0 when a step
// fails.
int Ser2net::FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

namespace {

// The inode of the socket listening on 127.0.0.1:port, "" when none: local address
// 0100007F:PORT (hex, host order on x86) in state 0A (LISTEN), read from /proc.
std::string ListenerInode(int port) {
    char want[32];
    // Port 8080 gives "0100007F:1F90"; the four upper-case hex digits must match the kernel's
    // spelling exactly.
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    std::ifstream in("/proc/net/tcp");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        if (local == want && state == "0A")
            return inode;
    }
    return {};
}

// Whether the process holds the socket: another program may have taken a free port first.
bool Holds(pid_t pid, const std::string& inode) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        // readlink adds no terminator, so the zeroed buffer with one byte held back supplies it.
        char target[64] = {};
        const std::string link = dir + "/" + e->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            target == "socket:[" + inode + "]") {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

bool Ser2net::Listening(int port) {
    return !ListenerInode(port).empty();
}

bool Ser2net::Fail(std::string* error, const std::string& why) {
    if (error) {
        std::ifstream log(dir_ + "/ser2net.log");
        std::stringstream text;
        text << log.rdbuf();
        *error = why + (text.str().empty() ? "" : "\nser2net said: " + text.str());
    }
    Stop();
    return false;
}

bool Ser2net::Start(std::string* error) {
    if (pid_ > 0)
        return true;
    if (dir_.empty())
        return Fail(error, "no temporary folder");
    // A free port may be taken between choosing it and ser2net's bind: then try another.
    const bool choose = port_ == 0;
    // choose was settled before the loop because port_ is overwritten here and would no longer
    // read as 0.
    for (int attempt = 0; choose && attempt < 5; ++attempt) {
        port_ = FreePort();
        if (port_ == 0)
            return Fail(error, "no free port");
        if (Launch(error))
            return true;
        Stop();
    }
    return choose ? Fail(error, "no port ser2net could listen on") : Launch(error);
}

bool Ser2net::Launch(std::string* error) {
    const std::string config = dir_ + "/ser2net.yaml";
    {
        // The inner block closes the stream, so the configuration is written out before ser2net
        // opens it.
        std::ofstream f(config);
        f << "connection: &velta\n"
          << "  accepter: " << (kind_ == Kind::Raw ? "" : "telnet(rfc2217),")
          << (kind_ == Kind::Rfc2217NoDelay ? "tcp(nodelay)" : "tcp") << ",127.0.0.1," << port_
          << "\n"
          << "  connector: serialdev," << device_ << "," << baud_ << "n81,local\n";
        if (!f)
            return Fail(error, "cannot write " + config);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = dir_ + "/ser2net.log";
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // O_TRUNC matters for a second launch: an old "Address already in use" left in the log would
    // make the search below fail a good start.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = "/usr/sbin/ser2net";
    char* argv[] = {
        program.data(),          const_cast<char*>("-n"),           const_cast<char*>("-d"),
        const_cast<char*>("-c"), const_cast<char*>(config.c_str()), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // After a failed spawn the value in pid_ is unspecified, and Stop, called from Fail, must
        // not signal it.
        pid_ = -1;
        return Fail(error, "cannot start " + program);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const std::string inode = ListenerInode(port_);
        // Both tests are needed: a listener on the port may belong to another program, which Holds
        // rules out.
        if (!inode.empty() && Holds(pid_, inode))
            break;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has reaped the child, so its pid may be reused; clearing it keeps Stop from
            // signalling a stranger.
            pid_ = -1;
            return Fail(error, "ser2net exited");
        }
        // It stays up when its port is taken, and says so.
        std::ifstream log(dir_ + "/ser2net.log");
        const std::string said((std::istreambuf_iterator<char>(log)), {});
        if (said.find("Address already in use") != std::string::npos)
            return Fail(error, "port taken");
        if (std::chrono::steady_clock::now() > deadline)
            return Fail(error, "ser2net does not listen");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void Ser2net::Stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // 0 means the child still runs. Its pid or an error ends the loop, so a child that is already
    // gone does not hold it up.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            // This wait may block, as SIGKILL cannot be caught or ignored.
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    // Gone for good: a later Start on the same port must not find the old one listening.
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Listening sees any program's socket on the port, hence the limit of one second.
    while (Listening(port_) && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
