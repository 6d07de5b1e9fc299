#include "WatchSchedule.h"

#include <algorithm>

#include "LocalTime.h"
#include "Output.h"
#include "ReadKeys.h"
#include "Registers.h"
#include "Status.h"
#include "WatchLog.h"

namespace cli {
namespace {

// Pauses between tries of a port that fails: doubled from the first to the last.
constexpr int kFirstRetryMs = 500;
constexpr int kLongestRetryMs = 5000;

std::string Key(const Parameters::Row& row) {
    return std::string(row.key);
}

records::Status StatusOfOutcome(Outcome outcome) {
    switch (outcome) {
        case Outcome::Answered:
            return records::Status::Ok;
        case Outcome::Refused:
            return records::Status::Refused;
        case Outcome::NoAnswer:
            return records::Status::NoAnswer;
        case Outcome::PortError:
            return records::Status::PortError;
    }
    return records::Status::PortError;
}

}  // namespace

WatchSchedule::WatchSchedule(const Context& ctx, Session& session,
                             std::vector<const Parameters::Row*> rows, std::vector<int> stations,
                             std::vector<WatchOutput*> outputs)
    : ctx_(ctx),
      session_(session),
      rows_(std::move(rows)),
      stations_(std::move(stations)),
      outputs_(std::move(outputs)),
      t_(session.MakeTransaction(ctx)),
      open_(session.IsOpen()),
      lastReadingUs_(ctx.env.clock()),
      dueUs_(lastReadingUs_),
      retryMs_(kFirstRetryMs) {}

Reading WatchSchedule::Gap(int station, const std::string& reason) const {
    Reading r;
    r.station = station;
    r.fields.assign(rows_.size(), "");
    r.shown.assign(rows_.size(), "-");
    r.raw.assign(rows_.size(), std::nullopt);
    r.status = reason;
    r.code = kPortError;
    return r;
}

// Reads one station; a port error ends the reading where it happened.
Reading WatchSchedule::Read(int station, bool* portFailed) {
    Reading r;
    r.station = station;
    const auto got = ReadKeys(t_, rows_, station);
    lastSilent_ = !got.empty() && got.front() && Silent(*got.front());
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Parameters::Row& row = *rows_[i];
        const std::string key = Key(row);
        r.raw.push_back(std::nullopt);
        if (!got[i]) {
            // Not asked after the station kept silent or the port failed.
            r.fields.push_back("");
            r.shown.push_back("-");
            continue;
        }
        const Exchange& ex = *got[i];
        if (ex.outcome == Outcome::Answered) {
            const std::uint16_t raw = ex.result.raw;
            r.fields.push_back(Parameters::ValueText(row, raw));
            r.shown.push_back(ValueWithUnit(row, raw));
            r.raw.back() = raw;
            r.values[key] = ValueJson(row, raw);
            r.anyValue = true;
            continue;
        }
        const records::Status status = StatusOfOutcome(ex.outcome);
        const std::string reason = records::StatusText(status, ex.Reason());
        Json o = Json::Object();
        o["status"] = records::StatusWord(status);
        o["reason"] = ex.Reason();
        r.values[key] = std::move(o);
        r.fields.push_back("");
        r.shown.push_back(records::StatusText(
            ex.outcome == Outcome::Refused ? records::Status::Refused : records::Status::NoAnswer));
        problems.push_back(Key(row) + ": " + reason);
        // A read cut by Ctrl-C or SIGTERM is the watch's end, not the module's silence.
        if (!ex.interrupted)
            r.code = std::max(r.code, ExitOf(ex));
        if (ex.outcome == Outcome::PortError) {
            *portFailed = true;
            r.status = reason;
        }
    }
    // One reason for the whole row when no key answered, else which keys failed and why.
    if (r.status.empty() && !problems.empty()) {
        if (!r.anyValue &&
            std::count_if(got.begin(), got.end(), [](const auto& e) { return e.has_value(); }) == 1)
            r.status = problems.front().substr(Key(*rows_.front()).size() + 2);
        else
            for (const auto& p : problems) r.status += (r.status.empty() ? "" : "; ") + p;
    }
    return r;
}

std::optional<std::uint16_t> WatchSchedule::IdOf(const Reading& r) {
    if (!r.anyValue) {
        ids_.erase(r.station);
        return std::nullopt;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->reg == Registers::RandomId && r.raw[i])
            return ids_[r.station] = *r.raw[i];
    if (const auto it = ids_.find(r.station); it != ids_.end())
        return it->second;
    const auto got = ReadKeys(t_, {Parameters::Find("random_id")}, r.station);
    if (got.empty() || !got[0] || got[0]->outcome != Outcome::Answered)
        return std::nullopt;
    return ids_[r.station] = got[0]->result.raw;
}

int WatchSchedule::ShortWaitMs() const {
    const LineState& state = t_.State();
    if (state.slowestTurnaroundUs < 0)
        return ctx_.opt.timeoutMs;
    const std::int64_t us =
        LineTimeUs(session_.Line(), 9) + state.slowestTurnaroundUs * 3 / 2 + 2000;
    return static_cast<int>(std::min<std::int64_t>(ctx_.opt.timeoutMs, (us + 999) / 1000));
}

bool WatchSchedule::Done() const {
    return ended_ || (ctx_.opt.count >= 0 && rounds_ >= ctx_.opt.count);
}

bool WatchSchedule::Round() {
    if (Done())
        return false;
    const std::int64_t start = ctx_.env.clock();
    if (!open_) {
        if (session_.Open(session_.Line(), &reason_)) {
            open_ = true;
            downSaid_ = false;
            for (WatchOutput* o : outputs_) o->PortBack(session_.Name());
        } else if (!downSaid_) {
            // A port that has not opened yet (a service starts with its line down).
            downSaid_ = true;
            for (WatchOutput* o : outputs_) o->PortDown(session_.Name(), reason_);
        }
    }
    bool failed = !open_;
    // A row's time is when its values were taken, the last reply of its station: on the
    // watch's own clock from the round's start, so a slow station does not date its row to
    // when its reads began.
    const std::int64_t wallStartMs = records::NowMs();
    for (int station : stations_) {
        Reading r;
        const auto silent = silentSince_.find(station);
        if (failed) {
            r = Gap(station, reason_);
        } else if (silent != silentSince_.end() &&
                   (rounds_ - silent->second) % kAskSilentEvery != 0) {
            // Not asked this round: what it last said stands.
            r = Gap(station, "no answer");
            r.code = kNoAnswer;
        } else {
            const bool late = t_.State().heardLate.erase(station) > 0;
            if (silent != silentSince_.end() && !late)
                t_.SetTimeout(ShortWaitMs());
            r = Read(station, &failed);
            t_.SetTimeout(ctx_.opt.timeoutMs);
            if (!lastSilent_)
                silentSince_.erase(station);
            else if (silent == silentSince_.end())
                silentSince_[station] = rounds_;
            if (failed) {
                // The rest of the round and every round until it opens again are gaps.
                reason_ = r.status;
                session_.Close();
                open_ = false;
                downSaid_ = true;
                for (WatchOutput* o : outputs_) o->PortDown(session_.Name(), reason_);
            }
        }
        r.timeMs = wallStartMs + (ctx_.env.clock() - start) / 1000;
        r.time = records::LocalTimestamp(r.timeMs);
        if (readIds_)
            r.randomId = IdOf(r);
        if (r.anyValue)
            lastReadingUs_ = ctx_.env.clock();
        code_ = std::max(code_, r.code);
        for (WatchOutput* o : outputs_) {
            if (const auto end = o->Take(r)) {
                code_ = *end;
                ended_ = true;
                return false;
            }
        }
    }
    ++rounds_;
    if (!std::all_of(outputs_.begin(), outputs_.end(), [](WatchOutput* o) { return o->Open(); })) {
        ended_ = true;  // the reader has gone: the end, as at Ctrl-C
        return false;
    }
    const std::int64_t giveUpUs = static_cast<std::int64_t>(ctx_.opt.giveUpS * 1e6);
    if (giveUpUs > 0 && ctx_.env.clock() - lastReadingUs_ >= giveUpUs) {
        ctx_.io.err << "velta: no reading for " << ctx_.opt.giveUpS << " s; giving up\n";
        code_ = kPortError;
        ended_ = true;
        return false;
    }
    if (Done())
        return false;
    // While the port fails, its tries thin out, up to one every few seconds.
    std::int64_t pauseUs = static_cast<std::int64_t>(ctx_.opt.intervalS * 1e6);
    if (!open_) {
        pauseUs = std::max<std::int64_t>(pauseUs, std::int64_t{retryMs_} * 1000);
        retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
    } else {
        retryMs_ = kFirstRetryMs;
    }
    dueUs_ = start + pauseUs;
    if (giveUpUs > 0)
        dueUs_ = std::min(dueUs_, lastReadingUs_ + giveUpUs);
    return true;
}

int WatchSchedule::Run() {
    while (!Interrupted() && Round()) {
        const std::int64_t left = dueUs_ - ctx_.env.clock();
        if (left > 0)
            ctx_.Sleep(static_cast<int>((left + 999) / 1000));
    }
    return code_;
}

}  // namespace cli
