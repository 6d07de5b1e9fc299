#include "FileOps.h"

#include <cerrno>

namespace records::fileops {

bool ReadAt(int fd, std::int64_t offset, std::size_t n, std::string* out) {
    out->assign(n, '\0');
    std::size_t done = 0;
    while (done < n) {
        const long got =
            ReadSomeAt(fd, offset + static_cast<std::int64_t>(done), out->data() + done, n - done);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    out->resize(done);
    return true;
}

bool WriteAtEnd(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const long n = WriteSome(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace records::fileops
