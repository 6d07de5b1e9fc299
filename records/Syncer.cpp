/*
 * Syncs rows on a thread of its own, through a duplicate descriptor. Written counts a row and
 * starts the bound, Follow retires the previous duplicate, and Run notes the counters under mu_,
 * syncs without holding it, then publishes synced_ and closed_. Those advance after a failed sync
 * too, so Flush still returns and the error waits for TakeFailure.
 */
#include "Syncer.h"

#include <cerrno>
#include <utility>

#include "FileOps.h"

namespace records {

Syncer::Syncer(std::chrono::microseconds bound, std::function<bool(int fd)> sync)
    : bound_(bound), sync_(sync ? std::move(sync) : fileops::Sync), thread_([this] { Run(); }) {}

Syncer::~Syncer() {
    {
        const std::lock_guard lock(mu_);
        // Run returns only when nothing is due, so the retired duplicate still gets its sync and
        // close before the join.
        Retire();
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Syncer::Retire() {
    if (fd_ >= 0) {
        retired_.push_back(fd_);
        ++retiredCount_;
    }
    fd_ = -1;
}

bool Syncer::Follow(int fd) {
    const int copy = fd >= 0 ? fileops::Duplicate(fd) : -1;
    {
        const std::lock_guard lock(mu_);
        Retire();
        fd_ = copy;
    }
    wake_.notify_one();
    return fd < 0 || copy >= 0;
}

void Syncer::Written() {
    {
        const std::lock_guard lock(mu_);
        ++written_;
        // With a bound of 1 s, rows at 0 s and 0.9 s are both due at 1 s.
        if (due_)
            return;  // the thread already waits for an earlier row's bound
        due_ = Clock::now() + bound_;
    }
    wake_.notify_one();
}

void Syncer::Flush() {
    std::unique_lock lock(mu_);
    const std::uint64_t upTo = written_, retired = retiredCount_;
    flushTo_ = std::max(flushTo_, upTo);
    wake_.notify_one();
    // The files followed before closed as well: Windows renames no file still open.
    done_.wait(lock, [&] { return synced_ >= upTo && closed_ >= retired; });
}

std::optional<int> Syncer::TakeFailure() {
    const std::lock_guard lock(mu_);
    return std::exchange(failure_, std::nullopt);
}

void Syncer::Run() {
    std::unique_lock lock(mu_);
    while (true) {
        const auto due = [&] {
            return !retired_.empty() || flushTo_ > synced_ || (due_ && Clock::now() >= *due_) ||
                   (stop_ && written_ > synced_);
        };
        if (!due()) {
            if (stop_)
                return;
            if (due_)
                wake_.wait_until(lock, *due_);
            else
                wake_.wait(lock);
            continue;
        }
        // The rows written until now: those after it wait for the next turn.
        const std::uint64_t upTo = written_, retired = retiredCount_;
        const int fd = fd_;
        std::vector<int> old = std::move(retired_);
        retired_.clear();
        // Cleared before unlocking, so that a row written during the sync starts a bound of its
        // own.
        due_.reset();
        lock.unlock();
        std::optional<int> failed;
        for (int f : old) {
            // errno is taken before Close can change it.
            if (!sync_(f))
                failed = errno;
            fileops::Close(f);
        }
        if (fd >= 0 && !sync_(fd))
            failed = errno;
        lock.lock();
        if (failed)
            failure_ = failed;
        synced_ = std::max(synced_, upTo);
        closed_ = std::max(closed_, retired);
        done_.notify_all();
    }
}

}  // namespace records
