// The request cycle on its own, without a window: what it reports, and in which order, for each
// shape of answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePComm.h"
#include "ManualTime.h"
#include "Module1.h"
#include "RequestCycle.h"
#include "Timer.h"
#include "cComm.h"

namespace {

class RequestCycleTest : public ::testing::Test {
protected:
    RequestCycleTest() {
        timer1.setInterval(300);
        QObject::connect(&timer1, &toolkit::Timer::Tick, [this] { cycle.Tick(); });
        QObject::connect(&comm, &cComm::OnComm, [this] { cycle.OnComm(); });
        comm.InitObject(&poll);
        cycle.SetComm(&comm);
        auto log = [this](const std::string& what) { events.push_back(what); };
        QObject::connect(&cycle, &RequestCycle::notOpen, [=] { log("not open"); });
        QObject::connect(&cycle, &RequestCycle::sent, [=](const ByteArray&) { log("sent"); });
        QObject::connect(&cycle, &RequestCycle::accepted,
                         [=](const ByteArray&) { log("accepted"); });
        QObject::connect(&cycle, &RequestCycle::refused, [=](std::uint8_t code, const QString& m) {
            log("refused " + std::to_string(code) + " " + m.toStdString());
        });
        QObject::connect(&cycle, &RequestCycle::unanswered,
                         [=](const QString& m) { log("unanswered " + m.toStdString()); });
        QObject::connect(&cycle, &RequestCycle::received,
                         [=](const ByteArray&) { log("received"); });
    }

    ManualTime time;
    FakePortScope port;
    std::int32_t kind = 0;
    toolkit::Timer timer1;
    toolkit::Timer poll;
    cComm comm{nullptr, port.shared()};
    RequestCycle cycle{kind, &timer1};
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

}  // namespace

TEST_F(RequestCycleTest, ReportsEachShapeOfAnswerInOrder) {
    ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), 0);
    struct Case {
        const char* name;
        std::int32_t kind;
        const char* text;
        ByteArray answer;  // empty: none
        Events expected;
    } cases[] = {
        {"read answered",
         9,
         "01 03 00 01 00 01",
         Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0x05}),
         {"sent", "accepted", "received"}},
        {"read refused",
         9,
         "01 03 00 01 00 01",
         Module1::WithCRC({0x01, 0x83, 0x02}),
         {"sent", "received"}},
        {"read, other station",
         9,
         "01 03 00 01 00 01",
         Module1::WithCRC({0x02, 0x03, 0x02, 0x00, 0x05}),
         {"sent", "received"}},
        {"read, nothing", 9, "01 03 00 01 00 01", {}, {"sent"}},
        {"write echoed",
         0,
         "01 06 00 02 00 1E",
         Module1::WithCRC({0x01, 0x06, 0x00, 0x02, 0x00, 0x1E}),
         {"sent", "accepted", "received"}},
        // The refusal is said before the frame is logged.
        {"write refused",
         0,
         "01 06 00 02 00 00",
         Module1::WithCRC({0x01, 0x86, 0x03}),
         {"sent", "refused 3 update", "received"}},
        {"write unanswered", 0, "01 06 00 02 00 1E", {}, {"sent", "unanswered update"}},
        // Only the write's own echo confirms it: another value or register is logged, and the
        // write is still unanswered.
        {"write, echo of another value",
         0,
         "01 06 00 02 00 1E",
         Module1::WithCRC({0x01, 0x06, 0x00, 0x02, 0x00, 0x1F}),
         {"sent", "received", "unanswered update"}},
        {"write, echo of another register",
         0,
         "01 06 00 02 00 1E",
         Module1::WithCRC({0x01, 0x06, 0x00, 0x03, 0x00, 0x1E}),
         {"sent", "received", "unanswered update"}},
        {"write, echo with a byte more",
         0,
         "01 06 00 02 00 1E",
         Module1::WithCRC({0x01, 0x06, 0x00, 0x02, 0x00, 0x1E, 0x00}),
         {"sent", "received", "unanswered update"}},
        // After a broadcast the module answers with its own address.
        {"broadcast echoed by its module",
         0,
         "00 06 01 09 A5 5A",
         Module1::WithCRC({0x01, 0x06, 0x01, 0x09, 0xA5, 0x5A}),
         {"sent", "accepted", "received"}},
        {"broadcast unanswered", 0, "00 06 00 02 00 1E", {}, {"sent"}},
        {"scan owns the port",
         -1,
         "01 03 00 01 00 01",
         Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0x05}),
         {"sent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        kind = c.kind;
        cycle.Send(*Module1::BuildFrame(c.text), "update");
        if (!c.answer.empty())
            port->QueueRead(1, c.answer);
        time.Advance(2000);
        EXPECT_EQ(events, c.expected);
        comm.DiscardInput();
    }

    events.clear();
    comm.CloseComm();
    EXPECT_FALSE(cycle.Send(*Module1::BuildFrame("01 03 00 01 00 01")));
    EXPECT_EQ(events, Events{"not open"});
}

// A request made by code: its answer, or the lack of one, reaches its own handler; the cycle's
// state says what it waits for; a panel request made meanwhile waits for that answer.
TEST_F(RequestCycleTest, ARequestMadeByCodeGetsItsOwnAnswer) {
    ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), 0);
    using S = RequestCycle::State;
    using O = RequestCycle::Answer::Outcome;
    std::vector<std::pair<O, ByteArray>> answers;
    const auto handler = [&](const RequestCycle::Answer& a) {
        answers.emplace_back(a.outcome, a.reply);
    };
    const Requests::Request temperature{1, 0x03, 0x0000, 1};
    const ByteArray reply = Module1::WithCRC({0x01, 0x03, 0x02, 0x00, 0xFA});

    EXPECT_EQ(cycle.CycleState(), S::Idle);
    ASSERT_EQ(cycle.Ask(temperature, handler), RequestCycle::Asked::Sent);
    EXPECT_EQ(cycle.CycleState(), S::Waiting);
    EXPECT_EQ(cycle.Ask(temperature, handler), RequestCycle::Asked::Busy);
    events.clear();
    kind = 9;
    EXPECT_TRUE(cycle.Send(*Module1::BuildFrame("01 03 00 01 00 01")));
    EXPECT_EQ(events, Events{});  // held
    port->QueueRead(1, reply);
    time.Advance(200);
    EXPECT_EQ(cycle.CycleState(), S::Processing);
    time.Advance(400);
    // The answer went to the one who asked, not to the panel's kind; then the held request.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::make_pair(O::Reply, reply));
    EXPECT_EQ(events, (Events{"received", "sent"}));
    EXPECT_EQ(cycle.CycleState(), S::Waiting);
    time.Advance(1000);
    EXPECT_EQ(cycle.CycleState(), S::Idle);

    // No answer: NoAnswer once its wait is over. A refusal is the module's answer.
    answers.clear();
    time.Advance(RequestCycle::kLateMs);
    ASSERT_EQ(cycle.Ask(temperature, handler), RequestCycle::Asked::Sent);
    time.Advance(RequestCycle::kEchoWaitMs - 10);
    EXPECT_TRUE(answers.empty());
    time.Advance(20);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, O::NoAnswer);
    time.Advance(RequestCycle::kLateMs);
    answers.clear();
    ASSERT_EQ(cycle.Ask(temperature, handler), RequestCycle::Asked::Sent);
    port->QueueRead(1, Module1::WithCRC({0x01, 0x83, 0x02}));
    time.Advance(600);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, O::Refused);

    // Dropped: the handler is never called, and the panel's request goes at once.
    answers.clear();
    ASSERT_EQ(cycle.Ask(temperature, handler), RequestCycle::Asked::Sent);
    events.clear();
    cycle.Send(*Module1::BuildFrame("01 06 00 02 00 1E"));
    EXPECT_EQ(events, Events{});
    cycle.Drop();
    EXPECT_EQ(events, Events{"sent"});
    time.Advance(RequestCycle::kLateMs);
    EXPECT_TRUE(answers.empty());

    comm.CloseComm();
    EXPECT_EQ(cycle.Ask(temperature, handler), RequestCycle::Asked::NotOpen);
}
