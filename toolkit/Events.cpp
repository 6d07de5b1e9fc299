/*
 * Yields to the stored hook when one is set, and otherwise to one processEvents pass of Qt's
 * queue.
 */
#include "Events.h"

#include <QCoreApplication>

namespace toolkit {
namespace {
DoEventsHook& Hook() {
    static DoEventsHook hook;
    return hook;
}
}  // namespace

void DoEvents() {
    if (auto& hook = Hook()) {
        hook();
        return;
    }
    QCoreApplication::processEvents();
}

void SetDoEventsHook(DoEventsHook hook) {
    Hook() = std::move(hook);
}

}  // namespace toolkit
