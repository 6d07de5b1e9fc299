// The window in English: every text translated, each fitting its control in the places made
// for the Chinese captions; and Chinese left as written, with Qt's own texts in Chinese.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <memory>

#include "CatalogueWords.h"
#include "FakePComm.h"
#include "Main.h"
#include "ManualTime.h"
#include "MessageRecorder.h"
#include "ModLanguage.h"
#include "Parameters.h"
#include "TestEnv.h"
#include "TextFit.h"
#include "Widgets.h"
#include "frmMain.h"
#include "frmSplash.h"
#include "frmTrend.h"

namespace {

// A Chinese character or full-width punctuation left in an English text.
bool HasChinese(const QString& text) {
    static const QRegularExpression han(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return han.match(text).hasMatch();
}

// Every text a control can show, its tooltip included.
QStringList TextsOf(const QWidget* w) {
    QStringList out{w->toolTip(), w->windowTitle()};
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        out << b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w))
        out << l->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(w))
        out << g->title();
    if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        out << c->currentText();
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i) << c->itemData(i, Qt::ToolTipRole).toString();
    }
    if (const auto* e = qobject_cast<const QLineEdit*>(w))
        out << e->text();
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(w))
        out << e->toPlainText();
    return out;
}

// Each control of the window, the window itself included, in English and fitting.
void ExpectEnglishAndFitting(QWidget* window) {
    // Drawn once as the user sees it, so that each control has laid out its text.
    EXPECT_FALSE(window->grab().isNull());
    QList<QWidget*> controls = window->findChildren<QWidget*>();
    controls.prepend(window);
    for (const QWidget* w : controls) {
        const QString name = w->objectName().isEmpty()
                                 ? QString::fromLatin1(w->metaObject()->className())
                                 : w->objectName();
        for (const QString& t : TextsOf(w))
            EXPECT_FALSE(HasChinese(t)) << name.toStdString() << ": " << t.toStdString();
        for (const toolkit::TextSpace& s : toolkit::TextSpaces(w)) {
            EXPECT_LE(s.needed, s.room)
                << name.toStdString() << " \"" << s.text.toStdString() << "\" at "
                << w->font().pointSizeF() << " pt in " << w->font().family().toStdString();
            EXPECT_GE(w->font().pointSizeF(), toolkit::kSmallestPoint) << name.toStdString();
        }
    }
}

class EnglishTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        toolkit::InstallFonts();
        ModLanguage::Use(toolkit::Language::English);
    }
    EnglishTest() { testenv::ClearSettings(); }

    ManualTime time;
    FakePortScope port;
    MessageRecorder msgs;
};

TEST_F(EnglishTest, EveryControlOfTheWindowsSpeaksEnglishAndFits) {
    port->present = {1};
    frmMain w(nullptr, port.shared());
    w.Show();
    EXPECT_EQ(w.Command8->text(), QStringLiteral("Read"));
    EXPECT_EQ(w.font().family(), toolkit::EnglishFamily());
    EXPECT_TRUE(msgs.messages.empty());
    ExpectEnglishAndFitting(&w);

    // The texts a control takes later: the switches' other state, a list left by a Read.
    w.LEDMS->SetListIndex(-1);
    w.protocol->SetListIndex(-1);
    ExpectEnglishAndFitting(&w);

    w.cmdTrend->click();
    frmTrend* trend = w.Trend();
    ASSERT_TRUE(trend);
    ExpectEnglishAndFitting(trend);
    trend->cmdLog->setText(trend->tr("停止记录"));
    ExpectEnglishAndFitting(trend);
    trend->close();

    Module1::SplashActive = false;
    frmSplash splash(nullptr, port.shared());
    splash.Show();
    ExpectEnglishAndFitting(&splash);
}

TEST_F(EnglishTest, MessagesAndTheMonitorSpeakEnglish) {
    port->present = {};
    {
        frmMain w(nullptr, port.shared());
        w.Show();
        ASSERT_EQ(msgs.messages.size(), 1u);
        EXPECT_EQ(msgs.messages[0].text, QStringLiteral("No serial port found!"));
        EXPECT_EQ(msgs.messages[0].title, QStringLiteral("Warning"));
        msgs.Clear();

        w.Command8->click();  // the port is not open
        w.Command6->click();  // nothing selected
        w.Slaveaddr->setText(QStringLiteral("x"));
        w.Command20->click();
        ASSERT_EQ(msgs.Texts().size(), 3u);
        EXPECT_EQ(msgs.Texts()[0], QStringLiteral("The serial port is not open!"));
        EXPECT_EQ(msgs.messages[0].title, QStringLiteral("VELTA Console"));
        EXPECT_EQ(msgs.Texts()[1], QStringLiteral("Select a value first\r\n"));
        EXPECT_EQ(msgs.Texts()[2], QStringLiteral("Invalid station address!"));
        msgs.Clear();

        w.oAC_StartDetect(3, 9600);
        w.oAC_EndDetect(3, 9600, false);
        w.oAC_AllOK();
        EXPECT_EQ(w.MonitorText(), QStringLiteral("This console does not support 43000 baud\r\n"
                                                  "Trying: COM-3, baud = 9600\r\n"
                                                  "Tried: COM-3, baud = 9600, timed out\r\n"
                                                  "Scan done!\r\n"));
    }
    // The catalogue's words the window names in its messages and lists.
    std::vector<const Parameters::Row*> rows{&Parameters::Restart(), &Parameters::Reset()};
    for (const Parameters::Row& row : Parameters::All()) rows.push_back(&row);
    for (const Parameters::Row* r : rows) {
        const Parameters::Row& row = *r;
        EXPECT_FALSE(HasChinese(CatalogueWord(row.meaning))) << row.key;
        for (const Parameters::Entry& e : row.entries)
            EXPECT_FALSE(HasChinese(CatalogueWord(e.caption))) << row.key;
    }
}

}  // namespace
