#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace toolkit {
namespace {
MessageSink& Sink() {
    static MessageSink sink;
    return sink;
}
}  // namespace

void MsgBox(const QString& text, MsgIcon icon, const QString& title) {
    Message msg{text, title.isEmpty() ? kAppTitle : title, icon};
    if (auto& sink = Sink()) {
        sink(msg);
        return;
    }
    QMessageBox box(icon == MsgIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
                    msg.title, msg.text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void SetMessageSink(MessageSink sink) { Sink() = std::move(sink); }

}  // namespace toolkit
