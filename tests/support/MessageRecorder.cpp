/*
 * Collects toolkit messages into a vector through a sink that captures this; the destructor
 * replaces it with an empty one.
 */
#include "MessageRecorder.h"

MessageRecorder::MessageRecorder() {
    toolkit::SetMessageSink([this](const toolkit::Message& m) { messages.push_back(m); });
}

MessageRecorder::~MessageRecorder() {
    toolkit::SetMessageSink({});
}

std::vector<QString> MessageRecorder::Texts() const {
    std::vector<QString> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
}
