#pragma once
// Modal message boxes with one OK button. Without a title they carry the application title.
// Tests install a sink that records each message and returns at once.

#include <QString>
#include <functional>

class QWidget;

namespace toolkit {

// The title as written; a box shows it in the window's language.
inline const QString kAppTitle = QStringLiteral("调试软件");

enum class MsgIcon { None, Information };

struct Message {
    QString text;
    QString title;  // already defaulted to kAppTitle when the caller gave none
    MsgIcon icon = MsgIcon::None;
};

// Waits until the user closes the box (or the sink returns).
void MsgBox(const QString& text, MsgIcon icon = MsgIcon::None, const QString& title = QString());

using MessageSink = std::function<void(const Message&)>;
// An empty sink restores the modal QMessageBox.
void SetMessageSink(MessageSink sink);

}  // namespace toolkit
