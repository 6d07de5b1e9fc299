// The trend window under Wine on COM1, the simulated module behind it (23.4 °C): it opens,
// reads through the Win32 backend at its interval, and plots what the module answers.

#include <QImage>
#include "ConsoleE2E.h"

#include "frmTrend.h"

TEST_F(ConsoleE2E, TrendWindowOpensAndPlots) {
    Load("\\\\.\\COM1");
    if (HasFatalFailure())
        return;
    Open("9600");
    w->cmdTrend->click();
    frmTrend* t = w->Trend();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isVisible());
    t->txtInterval->setValue(1);
    t->cboSpan->setCurrentIndex(0);  // 1 minute: 4 s of readings are a line of some length
    t->cmdStart->click();
    ASSERT_TRUE(WaitUntil([&] { return t->Series().Samples().size() >= 5; }, 12000));
    t->cmdStop->click();
    for (const auto& s : t->Series().Samples()) {
        EXPECT_EQ(s.status, TrendSample::Status::Ok);
        EXPECT_EQ(s.Tenths(), 234);
    }
    EXPECT_EQ(t->lblCurrent->text(), QStringLiteral("23.4 ℃"));
    EXPECT_EQ(t->lblStats->text(), QStringLiteral("最低 23.4   最高 23.4   平均 23.4"));
    // The picture the window draws holds the curve's line (blue, perhaps smoothed at its edges).
    const QImage shot = t->picTrend->grab().toImage();
    int blue = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            blue += c.blue() > 120 && c.red() < 120 && c.blue() > c.green() + 40;
        }
    EXPECT_GT(blue, 40);
}
