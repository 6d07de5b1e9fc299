#pragma once
// Records message boxes instead of showing them, for the lifetime of the recorder.

#include <vector>

#include "MessageBox.h"

class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    std::vector<toolkit::Message> messages;
    // Texts only, for compact assertions.
    std::vector<QString> Texts() const;
    void Clear() { messages.clear(); }
};
