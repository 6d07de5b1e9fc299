// A module that answers 1.2 s late, against the real window in real time: the temperature's
// late answer is never shown as the humidity asked after it, and what that costs.

#include <QElapsedTimer>
#include <cstdio>

#include "ConsoleE2E.h"
#include "SimModule.h"

TEST_F(ConsoleE2E, ALateTemperatureIsNeverShownAsTheHumidity) {
    sim::SimConfig c;
    c.temperature = 234;
    c.humidity = 456;
    c.instant = true;
    sim::SimModule module(c);
    std::string error;
    ASSERT_TRUE(module.Start(&error)) << error;
    sim::FaultPlan late;
    late.delayMs = 1200;
    module.SetFault(late);
    Load(module.SlavePath());
    Open("9600");

    QElapsedTimer clock;
    clock.start();
    w->Command8->click();
    WaitUntil([] { return false; }, 1000);
    w->Command9->click();  // the humidity, while the temperature's answer is on its way
    const qint64 clicked = clock.elapsed();
    bool wrong = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            wrong |= w->RH->text() == QStringLiteral("23.4");
            return w->RH->text() == QStringLiteral("45.6");
        },
        5000));
    const qint64 shown = clock.elapsed();
    EXPECT_FALSE(wrong);
    // Both answers came and were logged; the humidity box never showed the temperature.
    EXPECT_EQ(Replies(), 2);
    EXPECT_EQ(w->CH1->text(), QStringLiteral(" "));
    RecordProperty("humidity_shown_after_click_ms", std::to_string(shown - clicked));
    std::printf("humidity clicked at %lld ms, shown at %lld ms\n", static_cast<long long>(clicked),
                static_cast<long long>(shown));
}
