/*
 * Keeps a CSV file to whole rows by noting where it ended before an append and cutting back to
 * there on failure. Append also remembers where its row starts, so that ReplaceLast can find it;
 * Close, Unlock and ReplaceRow forget that place. Both replacing methods build the complete new
 * text and leave it to Rewrite to get it into the file. Callers read errno after a failure, so the
 * cleanup steps save and restore it.
 */
#include "RowFile.h"

#include <cerrno>

#include "FileOps.h"
#include "Syncer.h"

namespace records {
namespace {

std::string Chopped(std::string line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace

RowFile::~RowFile() {
    Close();
}

RowFile::Opened RowFile::Open(const std::string& path, const std::string& header,
                              std::string* error, bool deferHeader) {
    Close();
    path_ = path;
    header_ = header;
    std::string why;
    fd_ = fileops::Open(path, &created_, &why);
    if (fd_ < 0) {
        *error = why;
        return Opened::Failed;
    }
    // False without a syncer, or when it could not follow the file; WriteAndSync then syncs each
    // row itself.
    behind_ = syncer_ && syncer_->Follow(fd_);
    if (deferHeader) {
        // Only the check now; the header line waits for the lock.
        std::string first;
        // An empty file is skipped because WriteHeader would write to it, and the lock is not held
        // yet. With content in the file, WriteHeader only reads.
        if (fileops::Size(fd_) > 0 && WriteHeader(&first) == Opened::OtherColumns) {
            *error = first;
            Close();
            return Opened::OtherColumns;
        }
        return Opened::Ok;
    }
    const Opened opened = WriteHeader(error);
    if (opened != Opened::Ok)
        Close();
    return opened;
}

RowFile::Opened RowFile::Reopen(std::string* error) {
    const std::string path = path_, header = header_;
    return Open(path, header, error);
}

void RowFile::Close() {
    // Releasing the lock needs the descriptor, so this comes before the close. The syncer keeps
    // its own duplicate for a last sync, so rows still waiting there are not dropped.
    Unlock();
    if (behind_)
        syncer_->Follow(-1);
    behind_ = false;
    fileops::Close(fd_);
    fd_ = -1;
    lastFrom_ = -1;
    created_ = false;
}

RowFile::Opened RowFile::WriteHeader(std::string* error) {
    const std::int64_t size = fileops::Size(fd_);
    if (size < 0) {
        *error = fileops::ErrorText(errno);
        return Opened::Failed;
    }
    if (size > 0) {
        // The first line, at most a little longer than the header.
        std::string head;
        // Two bytes more than the header leave room for CR LF, and also show when the first line
        // goes on past the header.
        if (!fileops::ReadAt(fd_, 0, header_.size() + 2, &head)) {
            *error = fileops::ErrorText(errno);
            return Opened::Failed;
        }
        if (header_.empty() || Chopped(head.substr(0, head.find('\n'))) == header_)
            return Opened::Ok;
        // Read again for the message, since head may have cut the line short; here it is cut at
        // 4096 bytes.
        std::string first;
        if (!fileops::ReadAt(fd_, 0, 4096, &first))
            first.clear();
        *error = Chopped(first.substr(0, first.find('\n')));
        return Opened::OtherColumns;
    }
    if (header_.empty() || Append(header_))
        return Opened::Ok;
    const int why = errno;
    *error = fileops::ErrorText(why);
    // A full disk at the start leaves no empty file behind.
    if (created_)
        fileops::RemoveIfSame(fd_, path_);
    errno = why;
    return Opened::Failed;
}

bool RowFile::ReadRows(std::vector<std::string>* rows, std::string* error) const {
    rows->clear();
    std::string text;
    const std::int64_t size = fileops::Size(fd_);
    if (size < 0 || !fileops::ReadAt(fd_, 0, static_cast<std::size_t>(size), &text)) {
        *error = fileops::ErrorText(errno);
        return false;
    }
    // Without a newline the text is all header and gives no rows. "h\r\n1\r\n2" gives "1" and "2".
    std::size_t at = text.find('\n');
    at = at == std::string::npos ? text.size() : at + 1;  // past the header
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        rows->push_back(Chopped(text.substr(at, end - at)));
        at = end + 1;
    }
    return true;
}

bool RowFile::WriteAndSync(const std::string& text) {
    if (!fileops::WriteAtEnd(fd_, text))
        return false;
    // With the syncer, true means only that the row was written; a sync that fails later is kept
    // for Syncer::TakeFailure.
    if (!behind_)
        return fileops::Sync(fd_);
    syncer_->Written();
    return true;
}

bool RowFile::Append(const std::string& line) {
    const std::int64_t end = fileops::Size(fd_);
    if (end < 0)
        return false;
    // A last line without its newline (an editor's, or a crash's) keeps its own line.
    std::string last;
    if (end > 0 && !fileops::ReadAt(fd_, end - 1, 1, &last))
        return false;
    // After a file ending in "a,1" the row "b,2" is written as "\nb,2\n". lastFrom_ points at that
    // added line break, so ReplaceLast has to write the prefix again.
    const std::string prefix = last.empty() || last == "\n" ? "" : "\n";
    if (WriteAndSync(prefix + line + "\n")) {
        lastFrom_ = end;
        lastPrefix_ = prefix;
        lastText_ = prefix + line + "\n";
        return true;
    }
    // Reached when the sync failed too, so a row written whole may also be cut off. The cut and
    // its sync can change errno, hence the copy.
    const int why = errno;
    fileops::Cut(fd_, end);
    fileops::Sync(fd_);
    errno = why;
    return false;
}

bool RowFile::ReadAll(std::string* text) const {
    const std::int64_t size = fileops::Size(fd_);
    return size >= 0 && fileops::ReadAt(fd_, 0, static_cast<std::size_t>(size), text);
}

bool RowFile::Rewrite(const std::string& text) {
    if (fileops::ReplaceBeside(&fd_, path_, text, locked_)) {
        // fd_ may be another descriptor now, so the syncer has to follow it anew; if it cannot,
        // later rows are synced one by one.
        if (behind_)
            behind_ = syncer_->Follow(fd_);
        return true;
    }
    // Only these two errors lead to rewriting in place; after another one, such as a full disk,
    // the method gives up here.
    if (errno != ENOTSUP && errno != EACCES)
        return false;
    // In place, from the first byte that differs: a kill in the middle can lose the row here.
    std::string old;
    if (!ReadAll(&old))
        return false;
    // When "h\na,1\nb,2\n" becomes "h\na,1\nb,3\n", the first 8 bytes stay and only "3\n" is
    // written. The cut comes first because the write goes to the end of the file.
    std::size_t same = 0;
    while (same < old.size() && same < text.size() && old[same] == text[same]) ++same;
    const auto at = static_cast<std::int64_t>(same);
    if (fileops::Cut(fd_, at) && WriteAndSync(text.substr(same)))
        return true;
    const int why = errno;
    fileops::Cut(fd_, at);
    if (!WriteAndSync(old.substr(same)))
        fileops::Cut(fd_, at);
    errno = why;
    return false;
}

bool RowFile::ReplaceLast(const std::string& line) {
    // No place is remembered after Open, Unlock or ReplaceRow, so the line becomes a new row.
    if (lastFrom_ < 0)
        return Append(line);
    std::string text;
    if (!ReadAll(&text))
        return false;
    const std::string row = lastPrefix_ + line + "\n";
    // Everything from lastFrom_ on is replaced, so the lock must be held since the Append, or
    // another run's later rows would go with it.
    if (!Rewrite(text.substr(0, static_cast<std::size_t>(lastFrom_)) + row))
        return false;
    lastText_ = row;
    return true;
}

bool RowFile::ReplaceRow(std::size_t index, const std::string& line) {
    std::string text;
    if (!ReadAll(&text))
        return false;
    // at is the newline before row i. In "h\nx\ny\n" with index 1 it moves from 1 to 3, and the
    // row replaced starts at 4.
    std::size_t at = text.find('\n');
    for (std::size_t i = 0; at != std::string::npos && i <= index; ++i) {
        const std::size_t from = at + 1;
        if (from >= text.size())
            break;
        std::size_t end = text.find('\n', from);
        if (i < index) {
            at = end;
            continue;
        }
        if (end == std::string::npos)
            end = text.size();
        // A CR LF file keeps its CR on the row.
        const std::string cr = end > from && text[end - 1] == '\r' ? "\r" : "";
        if (!Rewrite(text.substr(0, from) + line + cr + "\n" +
                     (end < text.size() ? text.substr(end + 1) : "")))
            return false;
        lastFrom_ = -1;  // the rows after it moved
        return true;
    }
    // The file has no row with this index; nothing was written.
    errno = EINVAL;
    return false;
}

bool RowFile::Replaced() const {
    return fd_ >= 0 && !fileops::SameFile(fd_, path_);
}

bool RowFile::TryLock(bool* busy, std::string* error) {
    *busy = false;
    if (locked_)
        return true;
    locked_ = fileops::TryLock(fd_, path_, &lockHandle_, busy, error);
    return locked_;
}

void RowFile::Unlock() {
    if (locked_)
        fileops::Unlock(fd_, &lockHandle_);
    locked_ = false;
    // Another run may append once the lock is free, so the remembered row may no longer be the
    // last.
    lastFrom_ = -1;
}

std::string OpenFailedText(const std::string& path, const std::string& why) {
    // What the path is (fileops' "is a directory", ...) reads as a sentence about it.
    return why.rfind("is ", 0) == 0 ? path + " " + why : "cannot write " + path + ": " + why;
}

std::string RowNotWrittenText(const std::string& path, int errnum, const std::string& line) {
    return "cannot write " + path + ": " + fileops::ErrorText(errnum) +
           "; it ends at its last whole row. The row that is not in it:\n" + line;
}

}  // namespace records
