#pragma once
// A scripted Telnet server on 127.0.0.1 for the faults no real device server makes: it takes
// the client's negotiation and settings, answers them as told, and meets every request frame
// with bytes the test chooses.

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "LoopbackServer.h"

class HostileServer {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Script {
        Bytes hello;            // sent on every connection before anything else
        bool hangUp = false;    // close the connection right after the hello
        bool negotiate = true;  // agree to every option and answer the settings
        // The value answered to a sub-command (code, value asked), nullopt for no answer;
        // unset: the value asked, except DTR and RTS, which ser2net on a pty leaves unanswered.
        std::function<std::optional<Bytes>(std::uint8_t code, const Bytes& value)> answer;
        // The bytes sent for one request frame (8 bytes of line data).
        std::function<Bytes(const Bytes& request)> reply;
        // Sent again and again without end, never reading again: from the first request
        // frame on, or with stormAtOnce right after the hello (amid the negotiation).
        Bytes storm;
        bool stormAtOnce = false;
        // Line data sent just before the purge's answer: what the line sent at the old
        // settings.
        Bytes beforePurge;
        // The four line settings answered only after the reply to the next request, as a
        // server that applies them slowly may (the purge is answered at once).
        bool settingsLate = false;
        // The answers to the client's options held until its rate setting has come: a
        // client that waits for the negotiation before it sends the settings never opens.
        bool negotiationAfterRate = false;
    };

    explicit HostileServer(Script script) : script_(std::move(script)) {}

    int Port() const { return server_.Port(); }

private:
    static constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, DO = 253;

    static void Send(int fd, const Bytes& b) {
        if (!b.empty())
            (void)send(fd, b.data(), b.size(), MSG_NOSIGNAL);
    }

    void Serve(int fd) {
        Send(fd, script_.hello);
        if (!script_.storm.empty() && script_.stormAtOnce)
            Storm(fd);
        else if (!script_.hangUp)
            Talk(fd);
    }

    void Storm(int fd) {
        Bytes burst;
        while (burst.size() < 65536)
            burst.insert(burst.end(), script_.storm.begin(), script_.storm.end());
        pollfd p{fd, POLLOUT, 0};
        while (!server_.Stopping()) {
            if (poll(&p, 1, 20) > 0 && send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) < 0 &&
                errno != EAGAIN && errno != EINTR)
                return;
        }
    }

    // Line data and sub-commands from the client, with just enough Telnet to tell them apart.
    void Talk(int fd) {
        enum { Data, Iac, Verb, Sub, SubIac } state = Data;
        std::uint8_t verb = 0;
        Bytes sub, request, late, held;
        bool rateCame = false;
        while (server_.Wait(fd)) {
            std::uint8_t buf[512];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            Bytes out;
            for (ssize_t i = 0; i < n; ++i) {
                const std::uint8_t b = buf[i];
                switch (state) {
                    case Data:
                        if (b == IAC) {
                            state = Iac;
                        } else {
                            request.push_back(b);
                        }
                        break;
                    case Iac:
                        if (b == IAC) {
                            request.push_back(b);
                            state = Data;
                        } else if (b == SB) {
                            sub.clear();
                            state = Sub;
                        } else if (b >= WILL) {
                            verb = b;
                            state = Verb;
                        } else {
                            state = Data;
                        }
                        break;
                    case Verb:
                        if (script_.negotiate && (verb == WILL || verb == DO)) {
                            Bytes& to = script_.negotiationAfterRate && !rateCame ? held : out;
                            to.insert(to.end(), {IAC, verb == WILL ? DO : WILL, b});
                        }
                        state = Data;
                        break;
                    case Sub:
                        if (b == IAC)
                            state = SubIac;
                        else
                            sub.push_back(b);
                        break;
                    case SubIac:
                        if (b == SE) {
                            // sub: 44 code value...; the answer is code + 100 and a value.
                            if (script_.negotiate && sub.size() >= 2) {
                                const std::uint8_t code = sub[1];
                                if (code == 1 && !rateCame) {
                                    rateCame = true;
                                    out.insert(out.end(), held.begin(), held.end());
                                    held.clear();
                                }
                                const Bytes asked(sub.begin() + 2, sub.end());
                                std::optional<Bytes> value;
                                if (script_.answer)
                                    value = script_.answer(code, asked);
                                else if (code != 5 || (asked.size() == 1 && asked[0] < 8))
                                    value = asked;
                                Bytes& to =
                                    script_.settingsLate && code >= 1 && code <= 4 ? late : out;
                                if (code == 12)
                                    out.insert(out.end(), script_.beforePurge.begin(),
                                               script_.beforePurge.end());
                                if (value) {
                                    to.insert(to.end(), {IAC, SB, sub[0],
                                                         static_cast<std::uint8_t>(code + 100)});
                                    for (std::uint8_t v : *value) {
                                        to.push_back(v);
                                        if (v == IAC)
                                            to.push_back(IAC);
                                    }
                                    to.insert(to.end(), {IAC, SE});
                                }
                            }
                            state = Data;
                        } else {
                            sub.push_back(b);
                            state = Sub;
                        }
                        break;
                }
                if (request.size() >= 8 && !script_.storm.empty()) {
                    Send(fd, out);
                    Storm(fd);
                    return;
                }
                if (request.size() >= 8) {
                    const Bytes r = script_.reply ? script_.reply(request) : Bytes{};
                    out.insert(out.end(), r.begin(), r.end());
                    out.insert(out.end(), late.begin(), late.end());
                    late.clear();
                    request.clear();
                }
            }
            Send(fd, out);
        }
    }

    Script script_;
    LoopbackServer server_{[this](int fd) { Serve(fd); }};
};
