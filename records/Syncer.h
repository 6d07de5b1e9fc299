#pragma once
// Puts a file's rows on the disk from a thread of its own, within a bound after they were
// written, so that a writer that keeps a pace (a line's rounds) never waits for a busy disk:
// one sync there can take longer than a reading. It keeps a duplicate of the writer's
// descriptor, so the writer may close, rotate or reopen its file at any time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace records {

class Syncer {
public:
    // sync: the system's (fileops::Sync), or a test's.
    explicit Syncer(std::chrono::microseconds bound, std::function<bool(int fd)> sync = {});
    ~Syncer();  // what was written is synced first
    Syncer(const Syncer&) = delete;
    Syncer& operator=(const Syncer&) = delete;

    // The file written from now on (fd stays the caller's; -1: none); what was written to the
    // one before is still synced. False when it cannot be followed (no descriptor left): the
    // caller then syncs each row itself.
    bool Follow(int fd);
    // A row went to the file followed: it is on the disk within the bound.
    void Written();
    // Everything written so far is on the disk when it returns, and the files followed before
    // are closed.
    void Flush();
    // The system's errno of a sync that failed since the last call.
    std::optional<int> TakeFailure();

private:
    using Clock = std::chrono::steady_clock;
    void Run();
    void Retire();  // under the lock

    std::chrono::microseconds bound_;
    std::function<bool(int)> sync_;
    std::mutex mu_;
    std::condition_variable wake_, done_;
    int fd_ = -1;                     // duplicate of the file followed
    std::vector<int> retired_;        // of files followed before, still to sync
    std::uint64_t retiredCount_ = 0;  // descriptors retired, and of them closed
    std::uint64_t closed_ = 0;
    std::optional<Clock::time_point> due_;  // of the oldest row not yet synced
    std::uint64_t written_ = 0;             // rows written, and of them put on the disk
    std::uint64_t synced_ = 0;
    std::uint64_t flushTo_ = 0;  // a Flush waits for these
    std::optional<int> failure_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace records
