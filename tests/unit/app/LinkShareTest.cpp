// The program's link lent to local tools, through the whole context on a virtual clock, with
// the simulator's laser model behind a fake TCP socket:
// - one request on the wire at a time, the tools' and the program's together, whatever the
//   laser's pace (answers at once, late, split) and however greedy the tools;
// - every tool request gets its own answer (or times out), in order;
// - a tool's Login and GetPasscodes never reach the laser; the filler Login is answered with
//   the program's level, other Logins and GetPasscodes with ErrorReport 0;
// - the program's poll is held while tools ask and resumes once they are quiet or gone.
#include "app/AppContext.h"
#include "link/CommandTable.h"
#include "link/Frame.h"
#include "support/LinkInvariantChecker.h"

#include "LaserModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace flc::app {
namespace {

namespace fs = std::filesystem;
using link::code;
using link::Command;
using state::SettingsBlock;
using Bytes = std::vector<std::uint8_t>;

// How the fake laser times its answers. AtOnce sends them back to back. Late adds a random delay
// of up to a fifth past the engine's allowance. Split sends each answer in two pieces, up to 20 ms
// apart.
enum class Pace { AtOnce, Late, Split };

// A virtual clock with a time-ordered event queue; a multimap keeps equal keys in insertion order,
// so events due at the same millisecond run in the order they were queued.
struct Loop {
    core::Millis now = 0;
    std::multimap<core::Millis, std::function<void()>> events;
    // A time already past is clamped to now, so no event is ever queued behind the clock.
    void at(core::Millis t, std::function<void()> f) { events.emplace(std::max(t, now), f); }
};

// A connect completes as an event at the current time. Writes go straight to toPeer while the
// socket is up.
struct Socket final : link::TcpSocketPort {
    Loop& loop;
    // Bumped by each connect and each close, so events queued for an earlier connection can tell
    // they are stale.
    int generation = 0;
    bool up = false;
    std::function<void(core::Millis)> connected;
    std::function<void(std::span<const std::uint8_t>)> toPeer;
    explicit Socket(Loop& l) : loop(l) {}
    void connectTo(const std::string&, std::uint16_t) override {
        // A close or a newer connect before this event runs changes generation, and this connect
        // is then dropped.
        const int g = ++generation;
        loop.at(loop.now, [this, g] {
            if (g == generation) {
                up = true;
                connected(loop.now);
            }
        });
    }
    void close() override {
        ++generation;
        up = false;
    }
    // A write while down goes nowhere and returns false, as a failed send would.
    bool write(std::span<const std::uint8_t> bytes) override {
        if (up) {
            toPeer(bytes);
        }
        return up;
    }
};

// Zero-pads or cuts params to one less than the table's request length, then frames them; e.g.
// GetSetting {14} keeps 14 and fills the rest with zeros.
Bytes request(Command c, Bytes params = {}) {
    params.resize(link::requestLength(code(c)) - 1);
    return link::buildFrame(code(c), link::requestLength(code(c)), params);
}

Bytes login(const std::string& passcode) {
    return request(Command::Login, Bytes(passcode.begin(), passcode.end()));
}

// Builds an AppContext over the fake socket with a fresh settings folder for each seed. It feeds
// every frame the engine sends or receives to the invariant checker and the counters, and collects
// tool answers by client id. run() drives it all on the virtual clock.
class SharedLink {
public:
    SharedLink(Pace pace, std::uint32_t seed)
        : pace_(pace), rng_(seed),
          dir_(fs::temp_directory_path() / ("flc-link-share-" + std::to_string(seed))),
          socket_(loop_) {
        // The settings are written before the context is built, so the context reads Ethernet and
        // the laser address from the folder.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SettingsBlock s;
        (void)s.load(dir_);
        s.setI32(SettingsBlock::PortType, link::kPortEthernet);
        s.setU32(SettingsBlock::LaserIpAddress, 0x0100007F);
        (void)s.save();
        ctx_ = std::make_unique<AppContext>(socket_, dir_);
        socket_.toPeer = [this](std::span<const std::uint8_t> b) { toLaser(b); };
        // On connect the model resets first, then the adapter starts, then the checker is told the
        // link began.
        socket_.connected = [this](core::Millis now) {
            model_.connectionReset(now);
            ctx_->ethernet.onConnected(now);
            checker_->linkStarted(now, "connected");
        };
        // Created after ctx_ because it holds the context's poll and link state and asks the
        // engine for each code's response allowance.
        checker_ = std::make_unique<test::LinkInvariantChecker>(
            ctx_->poll, ctx_->linkState,
            [this](std::uint8_t c) { return ctx_->engine.responseAllowance(c); });
        ctx_->engine.frameTap = [this](link::FrameDirection d, std::span<const std::uint8_t> f,
                                       core::Millis now) {
            if (d == link::FrameDirection::Request) {
                // A request counts as a tool's when the share reports a tool request on the wire
                // as the engine sends it. The stream is marked changed on both sides, so neither
                // the tool's request nor the program's next one is judged against the poll order.
                if (ctx_->share.toolRequestOnWire()) {
                    checker_->streamChanged(); // a tool's request follows no poll order
                    ++toolRequestsOnWire_;
                } else {
                    ++programRequests_;
                }
                const bool tool = ctx_->share.toolRequestOnWire();
                checker_->requestSent(f[2], now, socket_.generation, socket_.up);
                if (tool) {
                    checker_->streamChanged(); // the program's poll goes on where it was
                }
            } else {
                checker_->responseReceived(f[2], now);
            }
            // The share sees each frame after the checker has recorded it.
            ctx_->share.frameSeen(d, f, now);
        };
        ctx_->share.hooks.toClient = [this](int id, std::span<const std::uint8_t> bytes) {
            answers_[id].emplace_back(bytes.begin(), bytes.end());
        };
        // The adapter pumps once the engine's receive has returned.
        ctx_->share.hooks.wake = [this] {
            // Queued as an event at the same time instead of called here, so pump runs after the
            // engine's receive has returned.
            loop_.at(loop_.now, [this] { ctx_->share.pump(loop_.now); });
        };
        // Marks every tracked window created, as in the running program.
        for (auto w : AppContext::kTrackedWindows) {
            ctx_->windows.byName(w)->created = true;
        }
    }
    ~SharedLink() {
        // The context is destroyed before its settings folder is removed.
        ctx_.reset();
        fs::remove_all(dir_);
    }

    // Advances the clock by ms, interleaving queued events with ticks every kTickPeriod. An event
    // due at or before the next tick runs first; otherwise the tick runs timerEvent, then the
    // model's tick, then everyTick. With nextTick_ at 100 and an event at 100, the event runs
    // before the tick.
    void run(core::Millis ms, const std::function<void()>& everyTick = {}) {
        const core::Millis end = loop_.now + ms;
        while (loop_.now < end) {
            if (!loop_.events.empty() && loop_.events.begin()->first <= nextTick_) {
                auto it = loop_.events.begin();
                loop_.now = it->first;
                auto f = std::move(it->second);
                loop_.events.erase(it);
                f();
            } else {
                loop_.now = nextTick_;
                ctx_->timerEvent(loop_.now);
                (void)model_.tick(loop_.now);
                if (everyTick) {
                    everyTick();
                }
                nextTick_ += AppContext::kTickPeriod;
            }
        }
    }

    // The bytes may hold several frames; the share splits them.
    void toolSends(int id, const Bytes& frame) { ctx_->share.clientBytes(id, frame, loop_.now); }

    AppContext& ctx() { return *ctx_; }
    Loop& loop() { return loop_; }
    std::map<int, std::vector<Bytes>>& answers() { return answers_; }
    const test::LinkInvariantChecker& checker() const { return *checker_; }
    [[nodiscard]] int programRequests() const { return programRequests_; }
    [[nodiscard]] int toolRequestsOnWire() const { return toolRequestsOnWire_; }
    /// Logins the laser saw other than the filler, and GetPasscodes.
    [[nodiscard]] int levelRequestsAtLaser() const { return levelRequests_; }

private:
    // Counts the level requests the laser sees, then feeds the bytes to the model. Each answer is
    // scheduled by pace and tagged with the socket generation, so answers to a dropped connection
    // are discarded.
    void toLaser(std::span<const std::uint8_t> bytes) {
        // A Login whose passcode bytes are four '*' is the filler, and Logins sent while ownLogin_
        // is set are the program's; neither is counted.
        if (bytes.size() > 3 && bytes[2] == code(Command::Login) &&
            !(bytes[3] == '*' && bytes[4] == '*' && bytes[5] == '*' && bytes[6] == '*') &&
            !ownLogin_) {
            ++levelRequests_;
        }
        if (bytes.size() > 3 && bytes[2] == code(Command::GetPasscodes)) {
            ++levelRequests_;
        }
        // Taken before receive, so every answer to these bytes carries the connection they were
        // sent on.
        const int g = socket_.generation;
        for (auto& r : model_.receive(bytes, loop_.now)) {
            core::Millis at = loop_.now + r.delayMs;
            Bytes frame = std::move(r.frame);
            if (pace_ == Pace::AtOnce) {
                // About 100 µs an exchange: many fit in one tick, and time still moves.
                at = std::max(at, lastAnswer_);
                if (at == lastAnswer_ && ++sameMs_ >= 10) {
                    ++at;
                    sameMs_ = 0;
                }
                lastAnswer_ = at;
            } else if (pace_ == Pace::Late) {
                // The delay is drawn from 0 to allowance plus a fifth, so some answers arrive
                // after the engine gives up; an allowance of 500 gives 0 to 600 ms.
                const auto allowance = ctx_->engine.responseAllowance(frame[2]);
                at +=
                    std::uniform_int_distribution<core::Millis>(0, allowance + allowance / 5)(rng_);
            } else if (pace_ == Pace::Split) {
                // The cut falls between 1 and size-1, so both pieces hold at least one byte; the
                // rest follows 0 to 20 ms after the first piece.
                const std::size_t cut =
                    std::uniform_int_distribution<std::size_t>(1, frame.size() - 1)(rng_);
                deliver(Bytes(frame.begin(), frame.begin() + static_cast<long>(cut)), at, g);
                frame.erase(frame.begin(), frame.begin() + static_cast<long>(cut));
                at += std::uniform_int_distribution<core::Millis>(0, 20)(rng_);
            }
            deliver(std::move(frame), at, g);
        }
    }

    void deliver(Bytes bytes, core::Millis at, int g) {
        loop_.at(at, [this, bytes = std::move(bytes), g] {
            // Bytes for a connection that was closed or replaced since they were sent are never
            // delivered.
            if (g == socket_.generation && socket_.up) {
                ctx_->ethernet.onBytes(bytes, loop_.now);
            }
        });
    }

public:
    /// The program's own login (its user at the access window) is not a tool's.
    bool ownLogin_ = false;

private:
    Pace pace_;
    std::mt19937 rng_;
    fs::path dir_;
    Loop loop_;
    // Declared after loop_ because it holds a reference to it. ctx_ is declared later, so it is
    // destroyed before the socket and the model.
    Socket socket_;
    q7sim::LaserModel model_;
    std::unique_ptr<AppContext> ctx_;
    std::unique_ptr<test::LinkInvariantChecker> checker_;
    // Time of the next timer tick; run() moves it on by kTickPeriod after each tick.
    core::Millis nextTick_ = 0;
    std::map<int, std::vector<Bytes>> answers_;
    int programRequests_ = 0;
    int toolRequestsOnWire_ = 0;
    int levelRequests_ = 0;
    // AtOnce pacing: time of the latest scheduled answer and the count of answers that landed on
    // the same millisecond.
    core::Millis lastAnswer_ = 0;
    int sameMs_ = 0;
};

/// Logs the program in as Service Engineer, as its user would.
void serviceEngineer(SharedLink& s) {
    // Set around the login so the laser's count of level requests leaves out the program's own
    // Login; 3 s leaves room for the exchange.
    s.ownLogin_ = true;
    s.ctx().login.requestLogin("2468");
    s.run(3000);
    s.ownLogin_ = false;
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on.
    ASSERT_EQ(s.ctx().accessLevel, 2);
}

// For each pace and two seeds, two tools share the link with the program's poll for 10 s, then
// leave. The test checks that the checker saw no fault, that tool requests reached the laser, that
// the poll resumed and that every answer is well formed.
TEST(LinkShare, ToolsAndTheProgramKeepOneRequestOnTheWireAtAnyPace) {
    for (const Pace pace : {Pace::AtOnce, Pace::Late, Pace::Split}) {
        for (std::uint32_t seed = 1; seed <= 2; ++seed) {
            SharedLink s(pace, seed);
            // Two seconds first, so the link is up and the share has something to offer.
            s.run(2000);
            ASSERT_FALSE(s.ctx().share.offered().empty()) << "the laser answers: offered";
            s.ctx().share.clientJoined(1, "flc (pid 1)");
            s.ctx().share.clientJoined(2, "greedy (pid 2)");
            std::mt19937 rng(seed);
            // Tool 1 waits for each answer, as flc does; tool 2 sends bursts without waiting.
            std::size_t waitedFor = 0;
            int sent1 = 0;
            int sent2 = 0;
            const Bytes kAsks[] = {request(Command::GetStatus), request(Command::GetSetting, {14}),
                                   request(Command::GetAlarms), request(Command::GetVersion)};
            s.run(10000, [&] {
                const auto& mine = s.answers()[1];
                // Tool 1 sends when its answer count has grown since its last send, or by chance
                // about once in 201 ticks so that a timed-out request cannot stall it; it stops at
                // 150 requests.
                const bool answered = mine.size() > waitedFor;
                if ((answered || std::uniform_int_distribution<int>(0, 200)(rng) == 0) &&
                    sent1 < 150) {
                    waitedFor = mine.size();
                    s.toolSends(1, kAsks[std::uniform_int_distribution<int>(0, 3)(rng)]);
                    ++sent1;
                }
                // About once in 41 ticks, tool 2 writes three frames in one go, up to 60 requests
                // in all.
                if (std::uniform_int_distribution<int>(0, 40)(rng) == 0 && sent2 < 60) {
                    Bytes burst;
                    for (int i = 0; i < 3; ++i) {
                        const Bytes& f = kAsks[std::uniform_int_distribution<int>(0, 3)(rng)];
                        burst.insert(burst.end(), f.begin(), f.end());
                    }
                    s.toolSends(2, burst);
                    sent2 += 3;
                }
            });
            s.ctx().share.clientLeft(1, s.loop().now);
            s.ctx().share.clientLeft(2, s.loop().now);
            const int programBefore = s.programRequests();
            s.run(5000);
            const std::string where = "pace " + std::to_string(static_cast<int>(pace)) + ", seed " +
                                      std::to_string(seed) + "\n";
            EXPECT_TRUE(s.checker().faults().empty()) << where << s.checker().report();
            EXPECT_GT(s.toolRequestsOnWire(), 5)
                << where << "sent " << sent1 << "+" << sent2 << ", answered "
                << s.answers()[1].size() << "+" << s.answers()[2].size() << ", forwarded "
                << s.ctx().share.forwarded();
            EXPECT_GT(s.programRequests(), programBefore + 3)
                << where << "the program's poll resumes when the tools leave";
            EXPECT_FALSE(s.ctx().share.holding()) << where;
            // Each answer a tool got is a valid frame of a code it asked for, or an error report.
            for (const auto& [id, frames] : s.answers()) {
                for (const Bytes& f : frames) {
                    ASSERT_GE(f.size(), 5u) << where;
                    EXPECT_EQ(link::checkResponse(f), link::FrameCheck::Valid) << where;
                    const bool asked = std::any_of(std::begin(kAsks), std::end(kAsks),
                                                   [&](const Bytes& a) { return a[2] == f[2]; });
                    // A code of 0 is taken as the error report.
                    EXPECT_TRUE(f[2] == 0 || asked) << where << "code " << int{f[2]};
                }
            }
        }
    }
}

// With the program at access level 2, a tool's filler Login is answered with a Login response
// carrying {2, 0}. Other Logins and GetPasscodes get ErrorReport 0. All of them are answered
// within 200 ms, none reach the laser, and the program's level stays.
TEST(LinkShare, ToolsGetTheProgramsLevelAndCannotChangeIt) {
    SharedLink s(Pace::AtOnce, 7);
    s.run(2000);
    serviceEngineer(s);
    s.ctx().share.clientJoined(1, "flc (pid 1)");
    const Bytes errorReport0 = link::errorReportFrame(0);
    struct Case {
        const char* what;
        Bytes frame;
        Bytes answer;
    };
    const Case cases[] = {
        {"the filler learns the level", login("****"),
         link::buildFrame(code(Command::Login), link::responseLength(code(Command::Login)),
                          Bytes{2, 0})},
        {"a passcode", login("1357"), errorReport0},
        {"back to Operator", login("####"), errorReport0},
        {"the passcodes", request(Command::GetPasscodes), errorReport0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that case's single answer is at index 0.
        s.answers().clear();
        s.toolSends(1, c.frame);
        s.run(200);
        ASSERT_EQ(s.answers()[1].size(), 1u) << c.what;
        EXPECT_EQ(s.answers()[1][0], c.answer) << c.what;
    }
    // Behind a request that goes to the laser, in order.
    s.answers().clear();
    // A GetSetting and the filler in one write: the filler's local answer must wait behind the
    // laser's answer to keep the order.
    Bytes two = request(Command::GetSetting, {14});
    const Bytes filler = login("****");
    two.insert(two.end(), filler.begin(), filler.end());
    s.toolSends(1, two);
    s.run(200);
    ASSERT_EQ(s.answers()[1].size(), 2u);
    EXPECT_EQ(s.answers()[1][0][2], code(Command::GetSetting));
    EXPECT_EQ(s.answers()[1][1][2], code(Command::Login));
    // Three more seconds, so a level change at the laser would show in accessLevel.
    s.run(3000);
    EXPECT_EQ(s.levelRequestsAtLaser(), 0);
    EXPECT_EQ(s.ctx().accessLevel, 2) << "the laser's level is still the program's";
}

// One tool asking every 100 ms holds the program's poll and is named in shown(). After kQuietMs of
// quiet the poll returns. A tool that leaves with its request on the wire clears the hold at once.
TEST(LinkShare, TheProgramsPollIsHeldWhileAToolAsksAndResumesWhenItIsQuiet) {
    SharedLink s(Pace::AtOnce, 3);
    s.run(2000);
    s.ctx().share.clientJoined(1, "flc (pid 1)");
    EXPECT_TRUE(s.ctx().share.shown().empty()) << "a tool that asked nothing is not shown";
    const int programBefore = s.programRequests();
    // A request every 100 ms for two seconds: the program's poll never gets a turn.
    for (int i = 0; i < 20; ++i) {
        s.toolSends(1, request(Command::GetStatus));
        s.run(100);
        EXPECT_TRUE(s.ctx().share.holding());
    }
    // Only the request already on the wire when the tool began asking may get through.
    EXPECT_LE(s.programRequests(), programBefore + 1) << "only the request already on the wire";
    EXPECT_EQ(s.answers()[1].size(), 20u);
    EXPECT_EQ(s.ctx().share.shown(), "flc (pid 1) is using this link");
    // Quiet for longer than the hold: the poll comes back though the tool stays connected.
    s.run(link::LinkShare::kQuietMs + 200);
    EXPECT_FALSE(s.ctx().share.holding());
    EXPECT_GT(s.programRequests(), programBefore + 10);
    // A tool that leaves with a request on the wire: its answer is dropped, the poll resumes.
    s.toolSends(1, request(Command::GetVersion));
    // Steps 1 ms at a time, up to 100 ms, because the tool's request waits behind the program's
    // request on the wire.
    for (int i = 0; i < 100 && !s.ctx().share.toolRequestOnWire(); ++i) {
        s.run(1); // after the program's request on the wire
    }
    ASSERT_TRUE(s.ctx().share.toolRequestOnWire());
    // Leaving while its request is on the wire: the answer has no client left and shown() is
    // emptied.
    s.ctx().share.clientLeft(1, s.loop().now);
    EXPECT_TRUE(s.ctx().share.shown().empty());
    const int afterLeave = s.programRequests();
    s.run(500);
    EXPECT_FALSE(s.ctx().share.holding());
    EXPECT_GT(s.programRequests(), afterLeave + 10);
    EXPECT_TRUE(s.checker().faults().empty()) << s.checker().report();
}

} // namespace
} // namespace flc::app
