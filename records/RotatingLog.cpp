/*
 * Settles which file a row belongs to before writing it: Append opens a closed or replaced file
 * again, judges rotation from the file's size and the day of its rows, and then hands the row to
 * RowFile. Open takes that day from the file's modification time, so a restart still rotates an
 * older day's file. With a syncer, a failed write is reported at once, but a failed sync comes out
 * as a note on a later Append.
 */
#include "RotatingLog.h"

#include <cerrno>
#include <filesystem>

#include "FileOps.h"

namespace records {

RotatingLog::RotatingLog(std::string path, std::string header, Rotation rotation,
                         std::optional<std::chrono::microseconds> syncBehind)
    : path_(std::move(path)), header_(std::move(header)), rotation_(rotation) {
    if (syncBehind) {
        syncer_ = std::make_unique<Syncer>(*syncBehind);
        file_.SyncBehind(syncer_.get());
    }
}

void RotatingLog::Close() {
    file_.Close();
    if (syncer_)
        syncer_->Flush();
}

bool RotatingLog::Open(std::string* error) {
    std::string why;
    switch (file_.Open(path_, header_, &why)) {
        case RowFile::Opened::Ok:
            break;
        case RowFile::Opened::OtherColumns:
            *error = path_ + " has other columns (" + why + ") than this log (" + header_ +
                     "): use another file";
            return false;
        case RowFile::Opened::Failed:
            *error = OpenFailedText(path_, why);
            return false;
    }
    // The rows already there are of the day the file was last written.
    day_.reset();
    // A file no longer than the header and its newline has no rows: with a 20-byte header that is
    // up to 21 bytes. day_ then stays empty, and no rotation by day falls due.
    if (const auto info = fileops::Stat(path_);
        info && info->size > static_cast<std::int64_t>(header_.size() + 1))
        day_ = LocalDay(info->modifiedMs);
    return true;
}

void RotatingLog::Reopen() {
    std::string error;
    // The message is dropped because a failed Open leaves the file closed, so the next Append
    // tries again and reports it.
    file_.Close();
    Open(&error);
}

std::string RotatingLog::RotatedName(std::int64_t whenMs) const {
    const std::filesystem::path p(path_);
    const std::string stem = (p.parent_path() / p.stem()).string();
    const std::string ext = p.extension().string();
    const std::string stamp =
        rotation_.by == Rotation::By::Day && day_ ? DateText(*day_) : LocalFileStamp(whenMs);
    std::string name = stem + "-" + stamp + ext;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(name, ec); ++n)
        name = stem + "-" + stamp + "-" + std::to_string(n) + ext;
    return name;
}

bool RotatingLog::Append(const std::string& row, std::int64_t whenMs, std::string* error,
                         std::string* note) {
    // Moved away or replaced: the rows go to the file the path names now.
    if (!file_.IsOpen() || file_.Replaced()) {
        file_.Close();
        if (!Open(error))
            return false;
    }
    const auto info = fileops::Stat(path_);
    const std::int64_t size = info ? info->size : 0;
    const bool hasRows = size > static_cast<std::int64_t>(header_.size() + 1);
    const Date day = LocalDay(whenMs);
    bool due = false;
    // By size, with maxBytes 100 and 90 bytes in the file, a 9-character row fits exactly (90 +
    // 10) and a 10-character one rotates. A row longer than the limit still gets written, since a
    // file without rows is not rotated.
    if (rotation_.by == Rotation::By::Day)
        due = hasRows && day_ && day != *day_;
    else if (rotation_.by == Rotation::By::Size)
        due = hasRows && size + static_cast<std::int64_t>(row.size() + 1) > rotation_.maxBytes;
    if (due) {
        const std::string to = RotatedName(whenMs);
        file_.Close();
#ifdef _WIN32
        // The syncer's copy of the descriptor keeps the file open, and Windows renames no open
        // file: this one rotation waits for its sync.
        if (syncer_)
            syncer_->Flush();
#endif
        std::error_code ec;
        std::filesystem::rename(path_, to, ec);
        if (ec)
            *note = "cannot rotate " + path_ + " to " + to + ": " + ec.message() +
                    "; it goes on in the same file";
        if (!Open(error))
            return false;
    }
    if (!file_.Append(row)) {
        *error = RowNotWrittenText(path_, errno, row);
        return false;
    }
    // Set even when the rename failed: by day the next try then waits for another change of day,
    // while by size it comes with the next row.
    day_ = day;
    if (const auto failed = syncer_ ? syncer_->TakeFailure() : std::nullopt)
        *note += std::string(note->empty() ? "" : "; ") + "cannot sync " + path_ +
                 " to the disk: " + fileops::ErrorText(*failed) +
                 "; a power loss would cost the rows since its last sync";
    return true;
}

}  // namespace records
