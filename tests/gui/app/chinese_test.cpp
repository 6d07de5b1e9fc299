// The window in Chinese, the default: its texts as written, in the Song face, and Qt's own
// texts in Chinese too; and how a start chooses its language.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "FakePComm.h"
#include "MessageRecorder.h"
#include "ModLanguage.h"
#include "Settings.h"
#include "TestEnv.h"
#include "Widgets.h"
#include "frmMain.h"

namespace {

using toolkit::Language;

// The store is the running program's, as the window's own settings are.
QString App() {
    return toolkit::ExeName();
}

TEST(ChineseTest, TheWindowKeepsItsTextsAndQtSpeaksChinese) {
    testenv::ClearSettings();
    toolkit::InstallFonts();
    EXPECT_EQ(ModLanguage::Start(std::nullopt), Language::Chinese);
    // Nothing asked, nothing written: the store stays as the user left it.
    EXPECT_TRUE(
        toolkit::GetSetting(App(), QStringLiteral("Config"), QStringLiteral("Language")).isNull());

    FakePortScope port;
    port->present = {1};
    MessageRecorder msgs;
    frmMain w(nullptr, port.shared());
    w.Show();
    EXPECT_EQ(w.Command8->text(), QStringLiteral("读取"));
    EXPECT_EQ(w.Frame1->title(), QStringLiteral("通迅口"));
    EXPECT_EQ(w.font().family(), QStringLiteral("宋体"));
    EXPECT_EQ(w.font().pointSizeF(), 14.25);
    // The standard buttons of the message boxes and dialogs.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

TEST(ChineseTest, AStartTakesTheLanguageAskedElseTheOneKept) {
    const QString section = QStringLiteral("Config");
    const QString key = QStringLiteral("Language");
    struct Case {
        const char* stored;  // nullptr: no setting
        std::optional<Language> asked;
        Language chosen;
    };
    const Case cases[] = {
        {nullptr, std::nullopt, Language::Chinese},   {"en", std::nullopt, Language::English},
        {"EN ", std::nullopt, Language::English},     {"zh", std::nullopt, Language::Chinese},
        {"fr", std::nullopt, Language::Chinese},      {"", std::nullopt, Language::Chinese},
        {"en", Language::Chinese, Language::Chinese}, {"zh", Language::English, Language::English},
    };
    for (const Case& c : cases) {
        testenv::ClearSettings();
        if (c.stored)
            toolkit::SaveSetting(App(), section, key, QString::fromLatin1(c.stored));
        EXPECT_EQ(ModLanguage::Chosen(c.asked), c.chosen) << (c.stored ? c.stored : "(none)");
    }
    // The language asked is kept for the next starts.
    testenv::ClearSettings();
    EXPECT_EQ(ModLanguage::Start(Language::Chinese), Language::Chinese);
    EXPECT_EQ(toolkit::GetSetting(App(), section, key), QStringLiteral("zh"));
}

}  // namespace
