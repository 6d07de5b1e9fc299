#pragma once
// Runs the velta program with its standard streams on pipes, for the end-to-end tests.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velta_test {

struct Ran {
    int code = -1;
    std::string out, err;
};

// Runs velta with args; stdin gets input. Killed after timeoutMs.
class Velta {
public:
    // With keepInput, standard input stays open after input until Wait. program runs instead
    // of velta when given (a shell that sets up a place for velta first).
    explicit Velta(std::vector<std::string> args, std::string input = "", bool keepInput = false,
                   const char* program = VELTA_PROGRAM) {
        int in[2], out[2], err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            std::vector<char*> argv{const_cast<char*>(program)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
        }
        if (keepInput)
            in_ = in[1];
        else
            close(in[1]);
        out_ = out[0];
        err_ = err[0];
    }

    Ran Wait(int timeoutMs = 20000) {
        Ran r;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string* sinks[] = {&r.out, &r.err};
        int fds[] = {out_, err_};
        while (fds[0] >= 0 || fds[1] >= 0) {
            pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  end - std::chrono::steady_clock::now())
                                                  .count());
            if (left <= 0) {
                kill(pid_, SIGKILL);
                ADD_FAILURE() << "velta did not end in time";
                break;
            }
            if (poll(p, 2, left) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (fds[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buf[4096];
                const ssize_t n = read(fds[i], buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                } else {
                    close(fds[i]);
                    fds[i] = -1;
                }
            }
        }
        if (in_ >= 0)
            close(in_);
        int status = 0;
        waitpid(pid_, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    void Signal(int sig) { kill(pid_, sig); }

    // The first line of standard output, then the reading end closed, as `| head -1` does.
    std::string FirstLineThenClose() {
        std::string line;
        char c;
        while (read(out_, &c, 1) == 1 && c != '\n') line += c;
        close(out_);
        out_ = -1;
        return line;
    }

    // The first line of standard error that holds text (a server saying where it listens),
    // within timeoutMs; "" when none came. What follows stays for Wait.
    std::string ErrLineWith(const std::string& text, int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string line;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{err_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char c;
            if (read(err_, &c, 1) != 1)
                return "";
            if (c != '\n') {
                line += c;
            } else if (line.find(text) != std::string::npos) {
                return line;
            } else {
                line.clear();
            }
        }
        return "";
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
};

inline Ran RunVelta(std::vector<std::string> args, std::string input = "") {
    return Velta(std::move(args), std::move(input)).Wait();
}

// A file's lines (a report, a watch log), and its whole text; empty when there is no file.
inline std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace velta_test

using velta_test::FileLines;
using velta_test::FileText;
using velta_test::Ran;
using velta_test::RunVelta;
using velta_test::Velta;
