#pragma once
// The pymodbus peer (tests/peers/mbtcp_peer.py) as a child process: started with its
// arguments, its port taken from its first line, stopped by its own id.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ChildOutput.h"

class PyPeer {
public:
    // A server (serving: wait for its port) or the clients (whose tallies Output gives).
    explicit PyPeer(std::vector<std::string> args, bool serving = true) {
        std::vector<std::string> all = {"/usr/bin/python3", MBTCP_PEER};
        all.insert(all.end(), args.begin(), args.end());
        const ChildOutput child = StartWithOutput(std::move(all));
        pid_ = child.pid;
        out_ = child.out;
        if (!serving)
            return;
        // Its first line once it listens: "PORT n".
        std::string line;
        Read(line, 20000, true);
        if (line.rfind("PORT ", 0) == 0)
            port_ = std::stoi(line.substr(5));
        rest_ =
            line.substr(line.find('\n') == std::string::npos ? line.size() : line.find('\n') + 1);
    }
    ~PyPeer() { Stop(); }
    PyPeer(const PyPeer&) = delete;
    PyPeer& operator=(const PyPeer&) = delete;

    int Port() const { return port_; }
    std::string Entry() const { return "mbtcp://127.0.0.1:" + std::to_string(port_); }

    // Everything it prints until it ends (for the clients), within timeoutMs.
    std::string Output(int timeoutMs) {
        std::string all = rest_;
        Read(all, timeoutMs, false);
        return all;
    }

    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (out_ >= 0) {
            close(out_);
            out_ = -1;
        }
    }

private:
    // Its output into text until it ends, within timeoutMs; with oneLine, once a line is whole.
    void Read(std::string& text, int timeoutMs, bool oneLine) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!(oneLine && text.find('\n') != std::string::npos) &&
               std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c[4096];
            const ssize_t n = read(out_, c, sizeof c);
            if (n <= 0)
                break;
            text.append(c, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    std::string rest_;
};
