#pragma once
// The road of one request, without widgets: take the framed request, drop stale input, write,
// wait for the end of the reply on the window's reply timer, check it and tell the window what
// happened. The window applies the results to its controls and keeps the names of its design.

#include <QObject>
#include <QString>
#include <cstdint>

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
    // How long a write to one station waits for its echo.
    static constexpr int kEchoWaitMs = 1000;
    // How often a held request looks again whether the background answer is still arriving.
    static constexpr int kHoldLookMs = 100;
    // The request kind while a scan owns the port: no reply is processed.
    static constexpr std::int32_t kNoReplies = -1;

    // requestKind is the window's: kNoReplies stops all reply processing, 2 (the live temperature)
    // keeps showing later frames. replyTimer is the window's Timer1, whose tick handler the
    // window connects itself, first, so that a scan engine sharing the tick runs after it.
    RequestCycle(const std::int32_t& requestKind, toolkit::Timer* replyTimer,
                 QObject* parent = nullptr);

    // The port object every request goes through; nullptr once the window has released it.
    void SetComm(cComm* comm) { comm_ = comm; }
    // While a scan has Timer1, the cycle leaves it to the engine's schedule.
    void SetTimerLent(bool lent) { timerLent_ = lent; }

    // Sends a request frame (the window frames its command text). meaning names a write,
    // restart or reset in a refusal or an unanswered message. False when nothing went out.
    // A request made while a background request (the trend's read) waits for its answer goes
    // once that is answered or its wait is over, so that the one answer cannot be taken for
    // the other's: a reply carries no register.
    bool Send(const ByteArray& frame, const QString& meaning = QString());
    // A read of the trend window's: sent only while nothing waits (Waiting() false).
    bool SendBackground(const ByteArray& frame);

    // The window's end-of-frame handler passes the event on: a fresh wait of Timer1.
    void OnComm();
    // The window's Timer1 tick passes on: one tick per count, then the reply is processed.
    void Tick();
    // Takes what has been gathered, checks it and reports it.
    void ProcessReply();

    // Runs while a write to one station waits for its echo.
    toolkit::Timer* EchoTimer() const { return echoTimer_; }

    // Whether a request of the window still waits for its answer, so that a periodic read
    // would step on it: a scan has the port, a frame is arriving or waits for its take, a
    // write waits for its echo, or a request went out less than kEchoWaitMs ago unanswered.
    bool Waiting() const;

signals:
    void notOpen();
    void writeFailed();
    void sent(const ByteArray& frame);
    // Every take of the port object's bytes, whatever they hold.
    void taken(const ByteArray& bytes);
    // The answer to the request, to be shown by its kind (never an exception reply).
    void accepted(const ByteArray& reply);
    // A write, restart or reset was answered by a Modbus exception.
    void refused(std::uint8_t exceptionCode, const QString& meaning);
    // A write to one station got no valid echo in time.
    void unanswered(const QString& meaning);
    // A frame that passed the CRC check, after any answer it gave was applied.
    void received(const ByteArray& reply);

private:
    void TakeWaitingReply();
    // Applies a frame that passed the CRC check to the request it may answer.
    void HandleReply(const ByteArray& reply, bool mayShow);
    bool AwaitingEcho() const;
    void EchoTimeout();
    bool SendNow(const ByteArray& frame, const QString& meaning, bool background);
    bool BackgroundWaits() const;
    // Sends the request held back for a background request, if any.
    void ReleaseHeld();

    // What the last request asked: only a frame that answers it counts.
    struct Asked {
        std::optional<ReplyDecoder::Request> request;  // none: nothing asked yet
        bool answered = false;
        QString meaning;
        std::uint32_t sentAt = 0;  // tick count
        std::int32_t kind = 0;     // the window's request kind when it went
        bool background = false;
    };
    // A request made while a background request waited.
    struct Held {
        ByteArray frame;
        QString meaning;
    };

    const std::int32_t& requestKind_;
    toolkit::Timer* replyTimer_;
    toolkit::Timer* echoTimer_;
    cComm* comm_ = nullptr;
    bool timerLent_ = false;
    Asked asked_;
    // The echo wait ran out while a frame was still on its way: the next take decides.
    bool echoLate_ = false;
    std::optional<Held> held_;
    // Ends the hold at the end of the background request's wait.
    toolkit::Timer* holdTimer_;
    int holdLooks_ = 0;
};
