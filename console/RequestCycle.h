#pragma once
// The road of one request, without widgets: take the framed request, drop stale input, write,
// wait for the end of the reply on the window's reply timer, check it and tell the window what
// happened. The window applies the results to its controls and keeps the names of its design.
//
// Two roads share it. The panels' requests are answered by RequestKind, as the window's design
// has it: a signal says what to show. A request made by code (the trend's read) carries its own
// answer handler, so its answer reaches the one who asked and never a panel's display.

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>

#include "Module1.h"
#include "ReplyDecoder.h"

class cComm;
namespace toolkit {
class Timer;
}

class RequestCycle : public QObject {
    Q_OBJECT
public:
    // How long a request waits for its answer: a write's echo, a read made by code.
    static constexpr int kEchoWaitMs = 1000;
    // How often a wait that ran out while a frame was on its way looks again, and how often.
    static constexpr int kLookMs = 100;
    static constexpr int kMaxLooks = 20;
    // How late an answer may still come: a reply carries no register, so until then a read of
    // another register would take it for its own.
    static constexpr int kLateMs = 5 * kEchoWaitMs;
    // How long a station heard sending a frame nobody asked for counts as auto-sending: the
    // longest period its interval register gives (the window shows it as a byte of seconds).
    static constexpr std::uint32_t kAutoSendMemoryMs = 256 * 1000;
    // The request kind while a scan owns the port: no reply is processed.
    static constexpr std::int32_t kNoReplies = -1;

    // Idle: nothing awaited. Waiting: a request waits for its answer. Processing: a frame has
    // ended and waits out Timer1 for its take.
    enum class State { Idle, Waiting, Processing };

    // What became of a request made by code.
    struct Answer {
        enum class Outcome { Reply, Refused, NoAnswer };
        Outcome outcome = Outcome::NoAnswer;
        ByteArray reply;  // the frame that answered (Reply, Refused)
    };
    using AnswerHandler = std::function<void(const Answer&)>;
    enum class Asked { Sent, Busy, NotOpen, WriteFailed };

    // requestKind is the window's: kNoReplies stops all reply processing, 2 (the live temperature)
    // keeps showing later frames. replyTimer is the window's Timer1, whose tick handler the
    // window connects itself, first, so that a scan engine sharing the tick runs after it.
    RequestCycle(const std::int32_t& requestKind, toolkit::Timer* replyTimer,
                 QObject* parent = nullptr);

    // The port object every request goes through; nullptr once the window has released it.
    void SetComm(cComm* comm) { comm_ = comm; }
    // While a scan has Timer1, the cycle leaves it to the engine's schedule; nothing waits.
    void SetTimerLent(bool lent);

    // A request of the panels (the window frames its command text). meaning names a write,
    // restart or reset in a refusal or an unanswered message. False when nothing went out.
    // It is held back, and goes as soon as that is over, while a request made by code waits for
    // its answer, and while a read of another register may still be answered (a reply names no
    // register); a later request replaces a held one, as its frame would have on the line.
    bool Send(const ByteArray& frame, const QString& meaning = QString());
    // A request made by code: sent only while nothing else waits (else Busy, ask again later);
    // onAnswer is called once, with the answer or NoAnswer after kEchoWaitMs.
    Asked Ask(const Requests::Request& request, AnswerHandler onAnswer);
    // The one who asked has gone: its answer goes to nobody, and what waited for it goes now.
    void Drop();

    // The window's end-of-frame handler passes the event on: a fresh wait of Timer1.
    void OnComm();
    // The window's Timer1 tick passes on: one tick per count, then the reply is processed.
    void Tick();
    // Takes what has been gathered, checks it and reports it.
    void ProcessReply();

    State CycleState() const { return state_; }
    // Runs while a request waits for its answer.
    toolkit::Timer* WaitTimer() const { return waitTimer_; }

signals:
    void notOpen();
    void writeFailed();
    void sent(const ByteArray& frame);
    // Every take of the port object's bytes, whatever they hold.
    void taken(const ByteArray& bytes);
    // The answer to the panels' request, to be shown by kind (never an exception reply).
    void accepted(const ByteArray& reply, std::int32_t kind);
    // A write, restart or reset was answered by a Modbus exception.
    void refused(std::uint8_t exceptionCode, const QString& meaning);
    // A write to one station got no valid echo in time.
    void unanswered(const QString& meaning);
    // A frame that passed the CRC check, after any answer it gave was applied.
    void received(const ByteArray& reply);
    // A take looked like the answers of two modules at one station (ReplyDecoder::
    // CollidedAnswers, or TwoWholeAnswers from a station not heard auto-sending).
    void twoModules(std::uint8_t station);

private:
    enum class Road { Panels, Code };
    // A request whose answer may still come.
    struct Sent {
        Requests::Request request;
        std::uint32_t at = 0;  // tick count
    };
    // The panels' last request: only a frame that answers it counts.
    struct PanelAsk {
        std::optional<Requests::Request> request;  // none: nothing asked yet
        bool answered = false;
        QString meaning;
        std::int32_t kind = 0;  // the window's request kind when it went
    };
    struct CodeAsk {
        Requests::Request request;
        AnswerHandler onAnswer;
    };
    struct Held {
        ByteArray frame;
        QString meaning;
    };

    bool SendNow(const ByteArray& frame, const QString& meaning, Road road);
    void TakeWaitingReply();
    // Applies a take: its answer, or what its bytes say of the line.
    void HandleTake(const ByteArray& bytes, bool mayShow);
    // Applies a frame that passed the CRC check to the request it answers.
    void HandleReply(const ByteArray& reply, bool mayShow);
    void WaitOver();
    // The wait of the last request is over without its answer.
    void TimeOut();
    void SettleState();
    bool AwaitingEcho() const;
    bool LineBusy() const;
    bool MayAnswer(const Sent& s) const;
    // Whether the station was heard auto-sending lately.
    bool AutoSends(std::uint8_t station) const;
    void Forget();
    // Whether a request must wait: for the request made by code, or for the answer of a read
    // that a reply to it could be taken for.
    bool MustHold(const std::optional<Requests::Request>& request) const;
    bool ConfusedWith(const Requests::Request& request) const;
    // Sends the held request if nothing holds it any more; else looks again when it may.
    void Pump();

    const std::int32_t& requestKind_;
    toolkit::Timer* replyTimer_;
    toolkit::Timer* waitTimer_;
    toolkit::Timer* holdTimer_;
    cComm* comm_ = nullptr;
    bool timerLent_ = false;
    State state_ = State::Idle;
    Road waitingFor_ = Road::Panels;  // whose wait waitTimer_ counts
    int looks_ = 0;                   // looks since the wait ran out with a frame on its way
    PanelAsk panel_;
    std::optional<CodeAsk> code_;
    std::deque<Sent> mayAnswer_;                        // oldest first
    std::map<std::uint8_t, std::uint32_t> autoSentAt_;  // station: tick of its last unasked frame
    std::optional<Held> held_;
};
