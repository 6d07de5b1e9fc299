#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QWindow>

namespace toolkit {
namespace {
MessageSink& Sink() {
    static MessageSink sink;
    return sink;
}
}  // namespace

void MsgBox(const QString& text, MsgIcon icon, const QString& title) {
    Message msg{text, title.isEmpty() ? QCoreApplication::translate("toolkit", "调试软件") : title,
                icon};
    if (auto& sink = Sink()) {
        sink(msg);
        return;
    }
    // The box is this call's own, never a child of a window: the window active now may be freed
    // while the box waits (the splash when its count runs out, a window closed by a signal), and
    // it would free its children with it, this box on the stack among them. It still stands over
    // that window as its transient parent.
    QMessageBox box(icon == MsgIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
                    msg.title, msg.text, QMessageBox::Ok);
    if (QWidget* owner = QApplication::activeWindow(); owner && owner->windowHandle()) {
        box.winId();  // makes the box's own window, which takes the transient parent
        box.windowHandle()->setTransientParent(owner->windowHandle());
    }
    box.exec();
}

void SetMessageSink(MessageSink sink) {
    Sink() = std::move(sink);
}

}  // namespace toolkit
