#pragma once
// A file of CSV rows (the provisioning report, a watch log) that only ever holds whole rows,
// wherever it lives: a row the disk does not take is cut off again, a last line without its
// newline is never joined by the next row, a file replaced under the writer is noticed, and
// nothing but a regular file reached without a link is opened (a FIFO or a device is refused
// at once instead of blocking the run).

#include <cstdint>
#include <string>
#include <vector>

namespace records {

class Syncer;

class RowFile {
public:
    enum class Opened {
        Ok,
        OtherColumns,  // the file starts with another line than the header: left untouched
        Failed,
    };

    RowFile() = default;
    ~RowFile();
    RowFile(const RowFile&) = delete;
    RowFile& operator=(const RowFile&) = delete;

    // Opens path to append rows under header (the file's first line, without its end). A new
    // or empty file gets the header at once, unless deferHeader (then WriteHeader does it,
    // under the lock), and a new file whose header the disk does not take is removed again.
    // *error: the system's words on Failed ("Permission denied", "is a FIFO, not a regular
    // file"), the file's first line on OtherColumns (empty when it starts with no line).
    Opened Open(const std::string& path, const std::string& header, std::string* error,
                bool deferHeader = false);
    // The same path and header again, for a file replaced under the writer.
    Opened Reopen(std::string* error);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    const std::string& Header() const { return header_; }

    // The header's check and, in an empty file, its line (see Open).
    Opened WriteHeader(std::string* error);
    // The lines after the header as they are now, CR LF read as LF; a last line without its
    // newline is a line too. False with the system's words.
    bool ReadRows(std::vector<std::string>* rows, std::string* error) const;

    // Appends line as one whole row and has it on the disk (with SyncBehind: handed to the
    // syncer, on the disk within its bound; a kill keeps it all the same). False when the disk
    // did not take it: the file then ends as it did before, and errno says why.
    bool Append(const std::string& line);
    // Rows are synced by syncer (which must outlive the file's use) from the next Open on;
    // nullptr: each as it is written.
    void SyncBehind(Syncer* syncer) { syncer_ = syncer; }
    // Replaces the row that Append last wrote (the file's last while the lock is held), or
    // row index of ReadRows. At every moment, a kill or a power loss included, the file holds
    // the row as it was or as it is now, never neither. On failure it holds the row as it
    // was, and errno says why.
    bool ReplaceLast(const std::string& line);
    bool ReplaceRow(std::size_t index, const std::string& line);

    // Whether the path now names another file than the one open, or none: an editor saved
    // it by writing a new file and renaming it over this one.
    bool Replaced() const;

    // An exclusive lock that other runs respect; does not wait. False with *busy when another
    // run holds it, with *busy false and the system's words in *error when it cannot be had.
    bool TryLock(bool* busy, std::string* error);
    void Unlock();
    bool Locked() const { return locked_; }

private:
    bool WriteAndSync(const std::string& text);
    bool ReadAll(std::string* text) const;
    bool Rewrite(const std::string& text);

    int fd_ = -1;
    Syncer* syncer_ = nullptr;
    bool behind_ = false;  // the syncer follows fd_
    std::string path_, header_;
    bool created_ = false;
    bool locked_ = false;
    void* lockHandle_ = nullptr;
    std::int64_t lastFrom_ = -1;  // where the row last appended starts (its line break before)
    std::string lastPrefix_;      // the line break it gave a last line that had none
    std::string lastText_;        // what was written there
};

// The message of an Open that failed with why: "PATH is a FIFO, not a regular file", or
// "cannot write PATH: Permission denied".
std::string OpenFailedText(const std::string& path, const std::string& why);

// What to say when a row could not be written: why, that the file ends at its last whole
// row, and the row itself, so that nothing is lost.
std::string RowNotWrittenText(const std::string& path, int errnum, const std::string& line);

}  // namespace records
