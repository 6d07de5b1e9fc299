#pragma once
// A pseudo-terminal whose terminal side we hold open ourselves, so that another program's
// close never makes the master fail with EIO. That descriptor is never read.

#include <string>

namespace peers {

struct PtyPair {
    int master = -1;
    int slave = -1;
    std::string slavePath;

    bool Open(std::string& error);  // master non-blocking, terminal side raw at once
    void Close();
    ~PtyPair() { Close(); }
};

}  // namespace peers
