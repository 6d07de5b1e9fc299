/*
 * Turns line settings and data into Telnet bytes, and takes the server's bytes apart again. Start
 * marks the options we want and returns the opening requests; Decode then runs each byte through a
 * state machine that splits line data from commands, hands option verbs to Negotiate and finished
 * subnegotiations to EndSubnegotiation, which files the answers by command. Start has to come
 * before the server's bytes are decoded, or Negotiate refuses its offers as unwanted. The caller
 * has to send what Start returns and what Decode appends to reply.
 */
#include "Rfc2217Codec.h"

namespace serial {

using namespace telnet;

// The reserve covers data without a 0xFF; a doubled byte may still make out grow. data must not
// point into out, as growth moves the buffer.
void Rfc2217Codec::EncodeData(const std::uint8_t* data, std::size_t len, Bytes& out) {
    out.reserve(out.size() + len);
    for (std::size_t i = 0; i < len; ++i) {
        out.push_back(data[i]);
        if (data[i] == IAC)
            out.push_back(IAC);
    }
}

// Only code and value are escaped, not the frame: a rate of 65280 has the bytes 0 0 255 0 and goes
// out as 255 250 44 1 0 0 255 255 0 255 240.
Rfc2217Codec::Bytes Rfc2217Codec::Command(std::uint8_t code, const Bytes& value) {
    Bytes out{IAC, SB, kComPort};
    EncodeData(&code, 1, out);
    EncodeData(value.data(), value.size(), out);
    out.push_back(IAC);
    out.push_back(SE);
    return out;
}

Rfc2217Codec::Bytes Rfc2217Codec::SetBaudrate(std::uint32_t rate) {
    return Command(kSetBaudrate,
                   {static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
                    static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)});
}

Rfc2217Codec::Bytes Rfc2217Codec::SetDatasize(std::uint8_t bits) {
    return Command(kSetDatasize, {bits});
}

Rfc2217Codec::Bytes Rfc2217Codec::SetParity(std::uint8_t parity) {
    return Command(kSetParity, {parity});
}

Rfc2217Codec::Bytes Rfc2217Codec::SetStopsize(std::uint8_t stopBits) {
    return Command(kSetStopsize, {stopBits});
}

Rfc2217Codec::Bytes Rfc2217Codec::SetControl(std::uint8_t control) {
    return Command(kSetControl, {control});
}

Rfc2217Codec::Bytes Rfc2217Codec::PurgeData(std::uint8_t which) {
    return Command(kPurgeData, {which});
}

// The want flags are what lets Negotiate take the server's replies as consent. A second call asks
// again for the options that are not On.
Rfc2217Codec::Bytes Rfc2217Codec::Start() {
    Bytes out;
    for (std::uint8_t opt : {kBinary, kSuppressGoAhead, kComPort}) {
        wantLocal_[opt] = true;
        if (local_[opt] != Option::On) {
            local_[opt] = Option::Pending;
            out.insert(out.end(), {IAC, WILL, opt});
        }
    }
    for (std::uint8_t opt : {kBinary, kSuppressGoAhead}) {
        wantRemote_[opt] = true;
        if (remote_[opt] != Option::On) {
            remote_[opt] = Option::Pending;
            out.insert(out.end(), {IAC, DO, opt});
        }
    }
    return out;
}

// SUPPRESS-GO-AHEAD is left out, so a server silent about it holds nothing up. Before Start the
// options are Off, which counts as settled too.
bool Rfc2217Codec::NegotiationSettled() const {
    return local_[kBinary] != Option::Pending && remote_[kBinary] != Option::Pending &&
           local_[kComPort] != Option::Pending;
}

bool Rfc2217Codec::NegotiationAccepted() const {
    return local_[kBinary] == Option::On && remote_[kBinary] == Option::On &&
           local_[kComPort] == Option::On;
}

const Rfc2217Codec::Answer& Rfc2217Codec::LastAnswer(std::uint8_t code) const {
    static const Answer kNone;
    return code <= kMaxCommand ? answers_[code] : kNone;
}

std::uint32_t Rfc2217Codec::RateOf(const Answer& answer) {
    if (answer.value.size() != 4)
        return 0;
    std::uint32_t rate = 0;
    // The bytes 0, 0, 37, 128 give 37 * 256 + 128 = 9600.
    for (std::uint8_t b : answer.value) rate = rate * 256 + b;  // network order
    return rate;
}

void Rfc2217Codec::Decode(const std::uint8_t* in, std::size_t len, Bytes& data, Bytes& reply) {
    for (std::size_t i = 0; i < len; ++i) {
        const std::uint8_t b = in[i];
        switch (state_) {
            case State::Data:
                if (b == IAC)
                    state_ = State::Iac;
                else
                    data.push_back(b);
                break;
            case State::Iac:
                if (b == IAC) {
                    data.push_back(IAC);
                    state_ = State::Data;
                } else {
                    TakeCommand(b);
                }
                break;
            case State::Verb:
                Negotiate(verb_, b, reply);
                state_ = State::Data;
                break;
            case State::SbOption:
                // IAC here: a subnegotiation without an option; it names none we take.
                sbOption_ = b;
                sb_.clear();
                sbOverflow_ = false;
                state_ = b == IAC ? State::SbIac : State::SbData;
                break;
            case State::SbData:
                if (b == IAC) {
                    state_ = State::SbIac;
                } else if (sb_.size() < kMaxSubnegotiation) {
                    sb_.push_back(b);
                } else {
                    // The rest is still consumed up to IAC SE, so that none of it ends up in the
                    // line data.
                    sbOverflow_ = true;
                }
                break;
            case State::SbIac:
                // A doubled IAC inside the value stands for one byte 255 and does not end the
                // subnegotiation.
                if (b == IAC) {
                    if (sb_.size() < kMaxSubnegotiation)
                        sb_.push_back(IAC);
                    else
                        sbOverflow_ = true;
                    state_ = State::SbData;
                } else if (b == SE) {
                    EndSubnegotiation();
                    state_ = State::Data;
                } else {
                    // A subnegotiation cut short by another command: drop it, take the command.
                    TakeCommand(b);
                }
                break;
        }
    }
}

void Rfc2217Codec::TakeCommand(std::uint8_t byte) {
    switch (byte) {
        case WILL:
        case WONT:
        case DO:
        case DONT:
            verb_ = byte;
            state_ = State::Verb;
            break;
        case SB:
            state_ = State::SbOption;
            break;
        default:
            // NOP, GO-AHEAD, a stray SE and the rest carry nothing for a serial line.
            state_ = State::Data;
            break;
    }
}

void Rfc2217Codec::Negotiate(std::uint8_t verb, std::uint8_t opt, Bytes& reply) {
    // Answer only what changes a state, so two sides never loop on an option (RFC 1143).
    const bool remoteSide = verb == WILL || verb == WONT;
    Option& state = remoteSide ? remote_[opt] : local_[opt];
    const bool wanted = remoteSide ? wantRemote_[opt] : wantLocal_[opt];
    const std::uint8_t yes = remoteSide ? DO : WILL;
    const std::uint8_t no = remoteSide ? DONT : WONT;
    const bool offered = verb == WILL || verb == DO;

    if (offered) {
        if (!wanted) {
            // Refused once and remembered: a server that offers it again and again (a storm)
            // gets no further answer.
            if (state != Option::Refused)
                reply.insert(reply.end(), {IAC, no, opt});
            state = Option::Refused;
            return;
        }
        // Pending means our own request is out and this is the answer to it, so it gets no reply.
        // After a refusal the server may still change its mind, and that offer is confirmed.
        if (state == Option::Off || state == Option::Refused)
            reply.insert(reply.end(), {IAC, yes, opt});
        state = Option::On;
        return;
    }
    if (state == Option::On)
        reply.insert(reply.end(), {IAC, no, opt});
    // A wanted option ends as Refused, which NegotiationSettled takes as answered. One that is
    // already Off or Refused stays so, without a reply.
    if (state == Option::On || state == Option::Pending)
        state = wanted ? Option::Refused : Option::Off;
}

void Rfc2217Codec::EndSubnegotiation() {
    if (sbOption_ != kComPort || sbOverflow_ || sb_.empty())
        return;
    const std::uint8_t code = sb_[0];
    // Keeps the index inside answers_: code 101 goes to slot 1 and 112 to slot 12, while 113 is
    // dropped.
    if (code < kAnswerOffset || code - kAnswerOffset > kMaxCommand)
        return;
    Answer& a = answers_[code - kAnswerOffset];
    ++a.count;
    // The value starts after the code. An answer with the code alone still counts and leaves the
    // value empty, which RateOf reads as 0.
    a.value.assign(sb_.begin() + 1, sb_.end());
}

}  // namespace serial
