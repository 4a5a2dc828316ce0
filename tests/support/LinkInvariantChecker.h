// The link's rules as checks on the frames the engine sends and receives, shared by the
// engine-level tests (virtual clock, scripted peers) and the end-to-end tests (real sockets,
// the simulator):
// - at most one request outstanding: each request is answered, timed out (its allowance has
//   run out) or abandoned with its connection before the next goes out;
// - after every (re)connection and time-out the initial reads (GetVersion) come before the
//   cycle skips past them (GetPower followed by GetClock);
// - between one-shots, requests follow the poll cycle's order;
// - every one-shot the user asks for goes on the wire (a later one for the same command may
//   replace it).
#pragma once

#include "core/Clock.h"
#include "link/CommandTable.h"
#include "link/LinkState.h"
#include "link/PollCycle.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace flc::test {

class LinkInvariantChecker {
public:
    using Allowance = std::function<core::Millis(std::uint8_t code)>;

    LinkInvariantChecker(const link::PollCycle& poll, const link::LinkState& link,
                         Allowance allowance)
        : poll_(poll), link_(link), allowance_(std::move(allowance)) {}

    /// A connection or port opened: the initial reads are owed again.
    void linkStarted(core::Millis now, const std::string& why) {
        initialOwed_ = true;
        previous_ = -1;
        remember(std::to_string(now) + " " + why);
    }

    /// The stream was paused or released: the order check starts over.
    void streamChanged() { previous_ = -1; }

    /// Every request frame as the engine sends it; `connection` numbers the link's connections,
    /// `up` says whether the current one is open.
    void requestSent(int c, core::Millis now, int connection, bool up) {
        if (link_.commsStatus == link::CommsStatus::CommandTimeout) {
            linkStarted(now, "time-out");
        }
        remember(std::to_string(now) + " TX " + std::to_string(c));
        for (const auto& s : sent_) {
            if (!s.answered && now <= s.deadline && s.connection == connection && up) {
                fault(now, "request " + std::to_string(c) + " sent while " +
                               std::to_string(s.code) + " (sent at " + std::to_string(s.at) +
                               ") awaits its answer");
            }
        }
        using link::code;
        using link::Command;
        if (initialOwed_ && c == code(Command::GetClock) && previous_ == code(Command::GetPower)) {
            fault(now, "initial reads skipped after a (re)connection or time-out");
        }
        if (c == code(Command::GetVersion)) {
            initialOwed_ = false;
        }
        if (poll_.lastStepServedRequest() && c != code(Command::GetStatus)) {
            previous_ = -1; // a one-shot (the user's, or a batch's next read): its own next rule
        } else {
            if (previous_ >= 0 && !mayFollow(previous_, c)) {
                fault(now,
                      "poll order: " + std::to_string(c) + " after " + std::to_string(previous_));
            }
            previous_ = c;
        }
        if (sent_.size() > 64) {
            sent_.erase(sent_.begin(), sent_.begin() + 32);
        }
        sent_.push_back({c, now, now + allowance_(static_cast<std::uint8_t>(c)), connection});
    }

    /// Every valid response frame the engine parses. A frame answers the last request whatever
    /// its code (a laser may answer with another), unless it is the late answer of an earlier
    /// request whose allowance ran out: that one is still owed an answer of its own code.
    void responseReceived(int c, core::Millis now) {
        remember(std::to_string(now) + " RX " + std::to_string(c));
        if (sent_.empty() || sent_.back().answered) {
            return;
        }
        Sent& last = sent_.back();
        if (c != last.code && c != 0) {
            for (auto it = sent_.rbegin() + 1; it != sent_.rend(); ++it) {
                if (!it->answered && it->code == c && it->deadline < now) {
                    it->answered = true; // late
                    return;
                }
            }
        }
        last.answered = true;
        ++answers_;
    }

    /// A user's one-shot: it must go on the wire (a request of its code carrying `params`), or
    /// be replaced by the user's later request for the same command.
    void userRequested(int c, std::vector<std::uint8_t> params, core::Millis now) {
        remember(std::to_string(now) + " user asks " + std::to_string(c));
        owed_[c] = std::move(params);
    }

    /// The payload of every request frame sent for the user, for the request it carries (as
    /// much of its parameters as the command's frame holds).
    void requestPayload(int c, std::span<const std::uint8_t> payload) {
        const auto it = owed_.find(c);
        if (it == owed_.end()) {
            return;
        }
        const std::size_t n = std::min(payload.size(), it->second.size());
        if (std::equal(it->second.begin(), it->second.begin() + static_cast<long>(n),
                       payload.begin())) {
            owed_.erase(it);
        }
    }

    /// The user's requests not yet on the wire.
    [[nodiscard]] std::string owedRequests() const {
        std::string s;
        for (const auto& [c, params] : owed_) {
            s += std::to_string(c) + " ";
        }
        return s;
    }

    void note(core::Millis now, const std::string& what) {
        remember(std::to_string(now) + " " + what);
    }

    [[nodiscard]] const std::vector<std::string>& faults() const { return faults_; }
    [[nodiscard]] int answers() const { return answers_; }
    [[nodiscard]] int requests() const { return requests_; }
    /// The faults, then the exchanges that led to the first.
    [[nodiscard]] std::string report() const {
        std::string s;
        for (const auto& f : faults_) {
            s += f + "\n";
        }
        s += "the last exchanges before the first fault:\n";
        for (const auto& line : recent_) {
            s += line + "\n";
        }
        return s;
    }

    /// The successors a poll-cycle request may have (by command code), whatever the firmware,
    /// options and initial-read flag; a restart at GetStatus is always allowed.
    static bool mayFollow(int before, int after) {
        static const std::map<int, std::set<int>> kNext = {
            {1, {2}},       {2, {3}},       {3, {4}},   {4, {9, 11}},   {9, {11}},
            {11, {12, 21}}, {12, {30, 21}}, {30, {31}}, {31, {23, 21}}, {23, {}},
            {21, {22}},     {22, {33}},     {33, {}}};
        if (after == 1) {
            return true;
        }
        const auto it = kNext.find(before);
        return it != kNext.end() && it->second.count(after) != 0;
    }

private:
    struct Sent {
        int code;
        core::Millis at;
        core::Millis deadline;
        int connection;
        bool answered = false;
    };

    void fault(core::Millis now, const std::string& what) {
        if (faults_.size() < 5) {
            faults_.push_back(what + " at " + std::to_string(now) + " ms");
        }
    }

    void remember(std::string line) {
        if (line.find(" TX ") != std::string::npos) {
            ++requests_;
        }
        if (faults_.empty()) {
            recent_.push_back(std::move(line));
            if (recent_.size() > 120) {
                recent_.pop_front();
            }
        }
    }

    const link::PollCycle& poll_;
    const link::LinkState& link_;
    Allowance allowance_;
    bool initialOwed_ = true;
    int previous_ = -1;
    std::vector<Sent> sent_;
    std::map<int, std::vector<std::uint8_t>> owed_;
    int answers_ = 0;
    int requests_ = 0;
    std::vector<std::string> faults_;
    std::deque<std::string> recent_;
};

} // namespace flc::test
