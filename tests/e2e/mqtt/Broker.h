#pragma once
// Debian's mosquitto broker for one test: its own port on 127.0.0.1, its persistence in the
// test's folder, optionally a password file and a TLS listener with certificates made by the
// test; and mosquitto_sub as the subscriber, its lines collected in a file.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace mqtt_test {

inline bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A port nobody listens on now (the broker retries another when it lost the race).
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

inline bool Listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

inline pid_t Spawn(const std::vector<std::string>& args, const std::string& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // a group of its own: a shell's pipeline is stopped whole
        if (!out.empty()) {
            std::FILE* f = std::fopen(out.c_str(), "a");
            if (f) {
                dup2(fileno(f), 1);
                dup2(fileno(f), 2);
            }
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

inline void Kill(pid_t& pid, int sig = SIGTERM) {
    if (pid <= 0)
        return;
    kill(pid, sig);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

class Broker {
public:
    struct Options {
        std::string user, password;  // a password file with this one user
        bool tls = false;            // the listener speaks TLS with a certificate of ca.crt
        std::string acl;             // the text of an ACL file: what clients may publish
    };

    Broker(std::string dir, Options o) : dir_(std::move(dir)), o_(std::move(o)) {}
    ~Broker() { Stop(); }
    std::string Log() const {
        std::ifstream in(dir_ + "/broker.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Makes the certificates of a TLS broker: a CA of its own (ca.crt), another CA that did
    // not sign it (other-ca.crt), and the broker's for 127.0.0.1.
    bool MakeCertificates() {
        const std::string d = "'" + dir_ + "'";
        const std::string ca = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj ";
        return Run(ca + "/CN=velta-test-ca -keyout " + d + "/ca.key -out " + d + "/ca.crt") &&
               Run(ca + "/CN=velta-other-ca -keyout " + d + "/other-ca.key -out " + d +
                   "/other-ca.crt") &&
               Run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d +
                   "/server.key -out " + d + "/server.csr") &&
               Run("printf 'subjectAltName=IP:127.0.0.1\\n' > " + d + "/san.ext") &&
               Run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.crt -CAkey " + d +
                   "/ca.key -CAcreateserial -days 2 -extfile " + d + "/san.ext -out " + d +
                   "/server.crt");
    }

    bool Start() {
        if (o_.tls && !certs_ && !(certs_ = MakeCertificates()))
            return false;
        if (!o_.user.empty() &&
            !Run("mosquitto_passwd -c -b '" + dir_ + "/passwd' " + o_.user + " " + o_.password))
            return false;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (port_ == 0 || attempt > 0)
                port_ = FreePort();
            std::ofstream conf(dir_ + "/mosquitto.conf");
            // Run as root it would become the user mosquitto, who cannot read the test's folder.
            const passwd* me = getpwuid(getuid());
            conf << "user " << (me ? me->pw_name : "root") << "\n"
                 << "listener " << port_ << " 127.0.0.1\n"
                 << "persistence true\npersistence_location " << dir_ << "/\n"
                 << "autosave_interval 1\n";
            if (o_.user.empty())
                conf << "allow_anonymous true\n";
            else
                conf << "allow_anonymous false\npassword_file " << dir_ << "/passwd\n";
            if (!o_.acl.empty()) {
                std::ofstream(dir_ + "/acl") << o_.acl;
                conf << "acl_file " << dir_ << "/acl\n";
            }
            if (o_.tls)
                conf << "cafile " << dir_ << "/ca.crt\ncertfile " << dir_ << "/server.crt\nkeyfile "
                     << dir_ << "/server.key\n";
            conf.close();
            pid_ = Spawn({"mosquitto", "-c", dir_ + "/mosquitto.conf"}, dir_ + "/broker.log");
            for (int i = 0; i < 100; ++i) {
                if (Listening(port_))
                    return true;
                if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                    break;  // the port was taken meanwhile
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            Kill(pid_);
        }
        return false;
    }
    // Started again on the same port, its persistence kept.
    bool Restart() {
        for (int i = 0; i < 100; ++i) {
            pid_ = Spawn({"mosquitto", "-c", dir_ + "/mosquitto.conf"}, dir_ + "/broker.log");
            for (int j = 0; j < 40; ++j) {
                if (Listening(port_))
                    return true;
                if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            Kill(pid_);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void Stop() { Kill(pid_); }

    int Port() const { return port_; }
    std::string Url(const std::string& prefix, const std::string& user = "") const {
        return std::string(o_.tls ? "mqtts://" : "mqtt://") + (user.empty() ? "" : user + "@") +
               "127.0.0.1:" + std::to_string(port_) + "/" + prefix;
    }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
    Options o_;
    bool certs_ = false;
    int port_ = 0;
    pid_t pid_ = -1;
};

// mosquitto_sub -v at QoS 1 on a topic filter, each message a line "TOPIC PAYLOAD" in a file;
// with a client id its session stays with the broker (clean session off), so that messages
// published while it reconnects are kept for it.
class Subscriber {
public:
    Subscriber(const Broker& b, const std::string& filter, const std::string& out,
               const std::string& id = "", const std::vector<std::string>& extra = {})
        : out_(out) {
        std::vector<std::string> args = {"mosquitto_sub",
                                         "-h",
                                         "127.0.0.1",
                                         "-p",
                                         std::to_string(b.Port()),
                                         "-v",
                                         "-q",
                                         "1",
                                         "-t",
                                         filter};
        if (!id.empty())
            args.insert(args.end(), {"-c", "-i", id});
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = Spawn(args, out);
    }
    ~Subscriber() { Kill(pid_); }
    std::vector<std::string> Lines() const {
        std::ifstream in(out_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::string out_;
    pid_t pid_ = -1;
};

}  // namespace mqtt_test
