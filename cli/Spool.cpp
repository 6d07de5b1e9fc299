/*
 * Keeps a queue of text lines in numbered files and finds its place again from those files after a
 * restart. Open takes the folder's lock, reads the counters and segments, makes them agree, and
 * sets the send cursor; the other calls rely on what it loaded. Append writes at the tail, Take
 * reads from the cursor through a stream of its own, and Acknowledge moves the low mark and
 * removes finished segments at the front. Message numbers tie these together: acked_, cursor_ and
 * next_ are positions in one running count, and a segment covers first up to first + count.
 */
#include "Spool.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FileOps.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// One slot per station 0 to 247, both in seq_ and in the seq file.
constexpr int kStations = 248;
// The state file: "ACKED DROPPED\n", fixed width, rewritten in place with one write.
constexpr std::size_t kNumberWidth = 20;

// Padded to 20 digits, the length of the largest 64-bit value, so a later number overwrites an
// earlier one exactly and each slot in a file has a fixed offset.
std::string Number(std::uint64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%020" PRIu64, n);
    return text;
}

// The digits are checked first because stoull by itself would accept leading blanks, a sign or
// trailing text.
std::optional<std::uint64_t> ParseNumber(const std::string& s) {
    if (s.empty() || s.size() > kNumberWidth ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoull(s);
}

namespace fileops = records::fileops;

// "r+b" comes first because "w+b" empties a file that exists; it is only the way to create a new
// one.
std::FILE* OpenReadWrite(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    return f ? f : std::fopen(path.c_str(), "w+b");
}

// The text has the same length each time, so nothing of the old one remains and the file needs no
// truncating. The flush hands it to the system, which is enough to outlive a killed process.
bool Rewrite(std::FILE* f, const std::string& text) {
    return std::fseek(f, 0, SEEK_SET) == 0 &&
           std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
}

std::string ReadAll(std::FILE* f) {
    std::string text;
    std::fseek(f, 0, SEEK_SET);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    return text;
}

}  // namespace

Spool::~Spool() {
    Close();
}

std::string Spool::SegmentPath(std::uint64_t first) const {
    return dir_ + "/" + Number(first) + ".seg";
}

bool Spool::Open(const std::string& dir, std::int64_t maxBytes, std::string* error) {
    Close();
    dir_ = dir;
    // A bound under 4096 is raised to it, which gives segments of 512 bytes; a bound of 1048576
    // gives 131072.
    maxBytes_ = std::max(maxBytes, kMinBytes);
    // Eight segments to the bound: the oldest eighth goes when it is full.
    segmentBytes_ = maxBytes_ / 8;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec)) {
        *error = "cannot make the spool folder " + dir + ": " + ec.message();
        return false;
    }
    // The lock is taken before the counters are opened, so a second run is turned away before it
    // can read or rewrite them.
    const std::string lockPath = dir + "/lock";
    bool created = false, busy = false;
    std::string why;
    lock_ = fileops::Open(lockPath, &created, &why);
    if (lock_ < 0 || !fileops::TryLock(lock_, lockPath, &lockHeld_, &busy, &why)) {
        *error = busy ? "the spool " + dir + " is in use by another run"
                      : "cannot lock the spool " + dir + ": " + why;
        Close();
        return false;
    }
    state_ = OpenReadWrite(dir + "/state");
    seqFile_ = OpenReadWrite(dir + "/seq");
    if (!state_ || !seqFile_) {
        *error = "cannot write the spool " + dir + ": " + std::strerror(errno);
        Close();
        return false;
    }
    {
        // An empty or unreadable state counts as 0 and 0; the segments below then correct the
        // first number.
        const std::string text = ReadAll(state_);
        const auto space = text.find(' ');
        const auto a = ParseNumber(text.substr(0, space));
        const auto d = space == std::string::npos
                           ? std::nullopt
                           : ParseNumber(text.substr(space + 1, text.find('\n') - space - 1));
        acked_ = a.value_or(0);
        dropped_ = d.value_or(0);
    }
    {
        const std::string text = ReadAll(seqFile_);
        seq_.assign(kStations, 1);
        for (int s = 0; s < kStations; ++s) {
            // A slot is 20 digits and a newline, so station 3 starts at byte 63. A slot that is
            // missing or holds no number leaves its station at 1.
            const std::size_t at = static_cast<std::size_t>(s) * (kNumberWidth + 1);
            if (at + kNumberWidth <= text.size())
                if (const auto n = ParseNumber(text.substr(at, kNumberWidth)); n && *n > 0)
                    seq_[static_cast<std::size_t>(s)] = *n;
        }
    }
    std::vector<std::uint64_t> firsts;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == kNumberWidth + 4 && name.ends_with(".seg"))
            if (const auto n = ParseNumber(name.substr(0, kNumberWidth)))
                firsts.push_back(*n);
    }
    // A directory is listed in no particular order, and the steps below need the segments in
    // ascending order.
    std::sort(firsts.begin(), firsts.end());
    for (std::uint64_t first : firsts) {
        Segment seg;
        seg.first = first;
        seg.path = SegmentPath(first);
        if (!LoadSegment(seg, error)) {
            Close();
            return false;
        }
        // A segment that another overlaps is left from a crash while starting the next one.
        if (!segments_.empty() && segments_.back().first + segments_.back().count > first)
            segments_.back().count = first - segments_.back().first;
        segments_.push_back(seg);
    }
    // With no segment left, numbering goes on from acked_. Otherwise acked_ is raised to the first
    // message still on disk.
    next_ = segments_.empty() ? acked_ : segments_.back().first + segments_.back().count;
    if (!segments_.empty())
        acked_ = std::max(acked_, segments_.front().first);
    // Keeps acked_ from passing next_, since Pending subtracts the two as unsigned numbers and
    // would wrap.
    acked_ = std::min(acked_, next_);
    // Segments whose every message is acknowledged.
    while (segments_.size() > 1 && segments_.front().first + segments_.front().count <= acked_) {
        fs::remove(segments_.front().path, ec);
        segments_.pop_front();
    }
    if (!segments_.empty() && !OpenSegment(segments_.back().path, error)) {
        Close();
        return false;
    }
    WriteState();
    Rewind();
    return true;
}

// The count is the number of newlines. For "a\t1\nb\t2\nc" whole is 8 and the count 2; the stray
// "c" is cut from the file, or the next append would join onto it.
bool Spool::LoadSegment(Segment& seg, std::string* error) {
    std::ifstream in(seg.path, std::ios::binary);
    if (!in) {
        *error = "cannot read the spool's " + seg.path + ": " + std::strerror(errno);
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A line cut short by a power loss is not a message.
    const auto end = text.rfind('\n');
    const std::size_t whole = end == std::string::npos ? 0 : end + 1;
    if (whole != text.size()) {
        bool created = false;
        std::string why;
        const int fd = fileops::Open(seg.path, &created, &why);
        if (fd >= 0) {
            fileops::Cut(fd, static_cast<std::int64_t>(whole));
            fileops::Close(fd);
        }
    }
    seg.bytes = static_cast<std::int64_t>(whole);
    seg.count = static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + whole, '\n'));
    return true;
}

bool Spool::OpenSegment(const std::string& path, std::string* error) {
    fileops::Close(write_);
    bool created = false;
    std::string why;
    write_ = fileops::Open(path, &created, &why);
    if (write_ < 0) {
        *error = "cannot write the spool " + dir_ + ": " + why;
        return false;
    }
    return true;
}

// Also the clean-up for an Open that fails halfway, so it copes with members not yet opened. The
// lock goes after the files are closed, so that another run cannot get in while they are still in
// use.
void Spool::Close() {
    fileops::Close(write_);
    write_ = -1;
    for (std::FILE** f : {&state_, &seqFile_}) {
        if (*f)
            std::fclose(*f);
        *f = nullptr;
    }
    if (lock_ >= 0) {
        fileops::Unlock(lock_, &lockHeld_);
        fileops::Close(lock_);
        lock_ = -1;
    }
    segments_.clear();
    // Acknowledgements ahead of acked_ live only in memory: after a reopening those messages are
    // sent again.
    ackedAhead_.clear();
}

// Acknowledged lines count too, since their space comes back only when the whole segment file is
// removed.
std::int64_t Spool::Bytes() const {
    std::int64_t total = 0;
    for (const Segment& s : segments_) total += s.bytes;
    return total;
}

// The file is named by next_, the number the coming message will get. It joins the list only once
// it is open, so a failure leaves the list as it was.
bool Spool::StartSegment(std::string* error) {
    Segment seg;
    seg.first = next_;
    seg.path = SegmentPath(next_);
    if (!OpenSegment(seg.path, error))
        return false;
    segments_.push_back(seg);
    return true;
}

// Needs at least one segment. For a segment of messages 100 to 149 with acked_ at 120, dropped_
// grows by 30 and acked_ becomes 150. A cursor left below that is placed anew; otherwise only its
// segment index shifts.
void Spool::DropOldest() {
    const Segment seg = segments_.front();
    const std::uint64_t end = seg.first + seg.count;
    if (acked_ < end) {
        dropped_ += end - std::max(acked_, seg.first);
        acked_ = end;
        ackedAhead_.erase(ackedAhead_.begin(), ackedAhead_.lower_bound(end));
    }
    std::error_code ec;
    fs::remove(seg.path, ec);
    segments_.pop_front();
    if (cursor_ < acked_)
        Rewind();
    else
        CursorAfterFrontDropped();
    WriteState();
}

bool Spool::Append(const std::string& topic, const std::string& payload, std::uint64_t* dropped,
                   std::string* error) {
    *dropped = 0;
    // Take splits at the first tab and messages are counted by newlines, so a topic must hold
    // neither and a payload no newline; a tab in the payload is fine.
    const std::string line = topic + "\t" + payload + "\n";
    const auto size = static_cast<std::int64_t>(line.size());
    // With 512-byte segments, 500 bytes in the last one and a 20-byte line start a new segment. An
    // empty segment takes a line of any length, so a message larger than a segment still gets in.
    if (segments_.empty() ||
        (segments_.back().count > 0 && segments_.back().bytes + size > segmentBytes_))
        if (!StartSegment(error))
            return false;
    // Room is made before the write. The last segment is never dropped, because write_ appends to
    // it.
    const std::uint64_t before = dropped_;
    while (segments_.size() > 1 && Bytes() + size > maxBytes_) DropOldest();
    *dropped = dropped_ - before;
    Segment& last = segments_.back();
    if (!fileops::WriteAtEnd(write_, line)) {
        *error = "cannot write the spool " + dir_ + ": " + fileops::ErrorText(errno);
        // Part of the line may have reached the file; cutting back to the known size keeps it from
        // running into the next message. The counters move only after a full write.
        fileops::Cut(write_, last.bytes);
        return false;
    }
    last.bytes += size;
    ++last.count;
    ++next_;
    return true;
}

void Spool::Sync() {
    if (write_ >= 0)
        fileops::Sync(write_);
    for (std::FILE* f : {state_, seqFile_})
        if (f && std::fflush(f) == 0)
            fileops::Sync(fileno(f));
}

// The offset is found by reading the lines before cursor_, each its length plus one for the
// newline that getline removes.
void Spool::Rewind() {
    cursor_ = acked_;
    cursorSegment_ = 0;
    cursorOffset_ = 0;
    // Find the message in its segment: count lines from the segment's start.
    while (cursorSegment_ < segments_.size() &&
           segments_[cursorSegment_].first + segments_[cursorSegment_].count <= cursor_)
        ++cursorSegment_;
    if (cursorSegment_ >= segments_.size())
        return;
    const Segment& seg = segments_[cursorSegment_];
    std::ifstream in(seg.path, std::ios::binary);
    std::string line;
    for (std::uint64_t id = seg.first; id < cursor_ && std::getline(in, line); ++id)
        cursorOffset_ += static_cast<std::int64_t>(line.size()) + 1;
}

// Taking a message does not acknowledge it. cursor_ and cursorOffset_ advance together for each
// line read, skipped ones included, so they keep naming the same message. The step to the next
// segment waits until another message is wanted.
std::vector<Spool::Message> Spool::Take(std::size_t n) {
    std::vector<Message> out;
    while (out.size() < n && cursor_ < next_ && cursorSegment_ < segments_.size()) {
        const Segment& seg = segments_[cursorSegment_];
        if (cursor_ >= seg.first + seg.count) {
            ++cursorSegment_;
            cursorOffset_ = 0;
            continue;
        }
        std::ifstream in(seg.path, std::ios::binary);
        in.seekg(cursorOffset_);
        std::string line;
        while (out.size() < n && cursor_ < seg.first + seg.count && std::getline(in, line)) {
            cursorOffset_ += static_cast<std::int64_t>(line.size()) + 1;
            const std::uint64_t id = cursor_++;
            // After a Rewind the cursor passes again over messages acknowledged out of order; they
            // are not sent twice.
            if (ackedAhead_.count(id))
                continue;
            const auto tab = line.find('\t');
            if (tab == std::string::npos)
                continue;  // not written by this spool: nothing to send
            out.push_back({id, line.substr(0, tab), line.substr(tab + 1)});
        }
        // Without this break the outer loop would reopen the same file endlessly.
        if (!in && cursor_ < seg.first + seg.count)
            break;  // the file is shorter than its count: it will be read again
    }
    return out;
}

// With acked_ at 5, acknowledging 6 only notes it in ackedAhead_; acknowledging 5 then moves
// acked_ to 7. Numbers below acked_ (repeated, or dropped meanwhile) and numbers never given out
// are ignored.
void Spool::Acknowledge(std::uint64_t id) {
    if (id < acked_ || id >= next_)
        return;
    ackedAhead_[id] = true;
    const std::uint64_t before = acked_;
    while (!ackedAhead_.empty() && ackedAhead_.begin()->first == acked_) {
        ackedAhead_.erase(ackedAhead_.begin());
        ++acked_;
    }
    if (acked_ == before)
        return;
    std::error_code ec;
    // The last segment stays even when fully acknowledged, as it is the one being appended to.
    // Should the process die before WriteState, Open raises acked_ to the first segment left.
    while (segments_.size() > 1 && segments_.front().first + segments_.front().count <= acked_) {
        fs::remove(segments_.front().path, ec);
        segments_.pop_front();
        CursorAfterFrontDropped();
    }
    WriteState();
}

void Spool::CursorAfterFrontDropped() {
    // A cursor still on the segment that went stood at its end: the next one's start.
    if (cursorSegment_ > 0)
        --cursorSegment_;
    else
        cursorOffset_ = 0;
}

// Subtracts instead of clearing, so drops counted since that message was made stay unsaid: 10 less
// 7 leaves 3. The min keeps the unsigned count from wrapping.
void Spool::DroppedSaid(std::uint64_t n) {
    dropped_ -= std::min(n, dropped_);
    WriteState();
}

// Needs an earlier successful Open, which sizes seq_. A station out of range gets 0, which no
// valid station is given. The file holds the number after the one returned and is flushed before
// returning, so a restarted process does not hand out the same number again.
std::uint64_t Spool::NextSeq(int station) {
    if (station < 0 || station >= kStations)
        return 0;
    const std::uint64_t seq = seq_[static_cast<std::size_t>(station)]++;
    const std::string text = Number(seq + 1) + "\n";
    if (seqFile_ &&
        std::fseek(seqFile_, static_cast<long>(station) * static_cast<long>(kNumberWidth + 1),
                   SEEK_SET) == 0) {
        std::fwrite(text.data(), 1, text.size(), seqFile_);
        std::fflush(seqFile_);
    }
    return seq;
}

void Spool::WriteState() {
    if (state_)
        Rewrite(state_, Number(acked_) + " " + Number(dropped_) + "\n");
}

}  // namespace cli
