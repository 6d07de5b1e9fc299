#pragma once
// Messages on disk until the broker has acknowledged them, in the order they were taken, so
// that neither a broker that is away for hours nor a service that is killed loses a reading.
//
// A folder of segment files (NNNNNNNNNNNNNNNNNNNN.seg, named by the number of their first
// message; one "TOPIC<TAB>PAYLOAD" line per message) and a small state file: the number of
// the first message not yet acknowledged and how many messages were dropped before it. Each
// message is written with one system call as it is taken, so a process killed at any moment
// leaves whole lines; a line cut by a power loss is dropped at the next open. The folder is
// bounded: when a new message would pass the bound, the oldest segment goes, and the
// messages in it that were never acknowledged are counted as dropped.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli {

class Spool {
public:
    struct Message {
        std::uint64_t id = 0;
        std::string topic, payload;
    };

    // The smallest bound that still holds a few segments of readings.
    static constexpr std::int64_t kMinBytes = 4096;

    Spool() = default;
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Opens (and makes) the folder and locks it against a second run; false with the reason.
    bool Open(const std::string& dir, std::int64_t maxBytes, std::string* error);
    void Close();

    // Appends a message; false with the reason when the disk refused it. *dropped counts the
    // unacknowledged messages that made room for it.
    bool Append(const std::string& topic, const std::string& payload, std::uint64_t* dropped,
                std::string* error);
    // Has the messages on the disk itself (for a power loss; a killed process needs no sync).
    void Sync();

    // The next messages to send, from the cursor on, at most n; the cursor moves past them.
    std::vector<Message> Take(std::size_t n);
    // Sending starts again at the first message not acknowledged (after a reconnection).
    void Rewind();
    void Acknowledge(std::uint64_t id);

    // Messages not yet acknowledged.
    std::uint64_t Pending() const { return next_ - acked_; }
    // Messages dropped to keep the bound and not yet said in a published reading.
    std::uint64_t DroppedUnsaid() const { return dropped_; }
    // A message that carried n of the dropped count was acknowledged: those are said.
    void DroppedSaid(std::uint64_t n);
    std::uint64_t FirstPending() const { return acked_; }

    // The next sequence number of a station (persisted with the spool), counting from 1.
    std::uint64_t NextSeq(int station);

    std::int64_t Bytes() const;
    const std::string& Dir() const { return dir_; }

private:
    struct Segment {
        std::uint64_t first = 0;  // number of its first message
        std::uint64_t count = 0;
        std::int64_t bytes = 0;
        std::string path;
    };
    bool LoadSegment(Segment& seg, std::string* error);
    bool StartSegment(std::string* error);
    void WriteState();
    void DropOldest();
    void CursorAfterFrontDropped();
    std::string SegmentPath(std::uint64_t first) const;
    bool OpenSegment(const std::string& path, std::string* error);

    std::string dir_;
    std::int64_t maxBytes_ = 0;
    std::int64_t segmentBytes_ = 0;
    std::deque<Segment> segments_;
    std::uint64_t next_ = 0;   // number of the next message appended
    std::uint64_t acked_ = 0;  // every message below it is acknowledged
    std::uint64_t dropped_ = 0;
    std::map<std::uint64_t, bool> ackedAhead_;  // acknowledged out of order
    // The send cursor: the next message Take gives, and where it is.
    std::uint64_t cursor_ = 0;
    std::size_t cursorSegment_ = 0;
    std::int64_t cursorOffset_ = 0;
    int write_ = -1;  // the last segment, to append
    std::FILE* state_ = nullptr;
    std::FILE* seqFile_ = nullptr;
    int lock_ = -1;
    void* lockHeld_ = nullptr;
    std::vector<std::uint64_t> seq_;
};

}  // namespace cli
