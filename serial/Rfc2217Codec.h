#pragma once
// Telnet with the COM port control option (RFC 2217), as a client speaks it: the bytes to send
// and a decoder for what the server sends. No sockets here, so every sequence is testable.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace serial {

namespace telnet {
inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t SE = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;

// Client-to-server sub-commands of the COM port option; the server answers with code + 100.
inline constexpr std::uint8_t kSetBaudrate = 1;
inline constexpr std::uint8_t kSetDatasize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopsize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kAnswerOffset = 100;

inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kParityOdd = 2;
inline constexpr std::uint8_t kParityEven = 3;
inline constexpr std::uint8_t kParityMark = 4;
inline constexpr std::uint8_t kParitySpace = 5;

inline constexpr std::uint8_t kControlNoFlow = 1;
inline constexpr std::uint8_t kControlDtrOn = 8;
inline constexpr std::uint8_t kControlDtrOff = 9;
inline constexpr std::uint8_t kControlRtsOn = 11;
inline constexpr std::uint8_t kControlRtsOff = 12;

// Buffers of the access server: its receive buffer holds what the line sent towards us.
inline constexpr std::uint8_t kPurgeReceive = 1;
inline constexpr std::uint8_t kPurgeTransmit = 2;
inline constexpr std::uint8_t kPurgeBoth = 3;
}  // namespace telnet

class Rfc2217Codec {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Longer subnegotiations (a server's signature text, say) are dropped, not buffered.
    static constexpr std::size_t kMaxSubnegotiation = 64;
    static constexpr std::uint8_t kMaxCommand = telnet::kPurgeData;

    // Refused: the server declined an option we asked for, or we declined one we never want.
    enum class Option { Off, Pending, On, Refused };

    struct Answer {
        std::uint32_t count = 0;  // answers received so far for this command
        Bytes value;              // the value of the latest one
    };

    // Appends data with every 0xFF doubled.
    static void EncodeData(const std::uint8_t* data, std::size_t len, Bytes& out);
    // IAC SB COM-PORT-OPTION code value IAC SE, the value escaped.
    static Bytes Command(std::uint8_t code, const Bytes& value);
    static Bytes SetBaudrate(std::uint32_t rate);  // 0 asks for the current rate
    static Bytes SetDatasize(std::uint8_t bits);
    static Bytes SetParity(std::uint8_t parity);
    static Bytes SetStopsize(std::uint8_t stopBits);
    static Bytes SetControl(std::uint8_t control);
    static Bytes PurgeData(std::uint8_t which);

    // Our opening requests: BINARY both ways, SUPPRESS-GO-AHEAD both ways, COM-PORT-OPTION.
    Bytes Start();
    // Server bytes in: line data appended to data, our answers to its requests to reply.
    // Other commands are consumed; state carries over between calls, so a sequence may be
    // split anywhere.
    void Decode(const std::uint8_t* in, std::size_t len, Bytes& data, Bytes& reply);

    // Whether we perform opt (our WILL), and whether the server does (its WILL).
    Option Local(std::uint8_t opt) const { return local_[opt]; }
    Option Remote(std::uint8_t opt) const { return remote_[opt]; }
    // Every option the port needs has been answered, one way or the other.
    bool NegotiationSettled() const;
    // BINARY both ways and COM-PORT-OPTION accepted.
    bool NegotiationAccepted() const;

    // The server's latest answer to a sub-command (code without the 100), 1..kMaxCommand.
    const Answer& LastAnswer(std::uint8_t code) const;
    // A 4-byte rate answer in network order, or 0 when the value is malformed.
    static std::uint32_t RateOf(const Answer& answer);

private:
    enum class State { Data, Iac, Verb, SbOption, SbData, SbIac };

    void TakeCommand(std::uint8_t byte);
    void Negotiate(std::uint8_t verb, std::uint8_t opt, Bytes& reply);
    void EndSubnegotiation();

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::uint8_t sbOption_ = 0;
    Bytes sb_;
    bool sbOverflow_ = false;
    std::array<Option, 256> local_{};
    std::array<Option, 256> remote_{};
    std::array<bool, 256> wantLocal_{};
    std::array<bool, 256> wantRemote_{};
    std::array<Answer, kMaxCommand + 1> answers_{};
};

}  // namespace serial
