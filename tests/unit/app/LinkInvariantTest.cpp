// The link's rules held under any peer timing, through the whole context on each port type:
// - at most one request outstanding: each request is answered, timed out or abandoned with
//   its link before the next goes out;
// - every (re)connection and every time-out is followed by the initial reads (GetVersion)
//   before the cycle skips past them;
// - between one-shots, requests follow the poll cycle's order;
// - once the peer behaves again, polling resumes.
// The peer is the simulator's laser model behind fake transports on a virtual clock. It answers
// at once (several exchanges per millisecond, so a whole initial pass fits in one tick), after
// a random delay up to beyond the allowance, in split pieces, or not at all; it hangs up, and
// the user pauses, sends single steps and asks for one-shots. Seeded: a failure prints its seed.
// FLC_LINK_SEEDS=N runs N seeds per case (the soak runs many).
#include "app/AppContext.h"
#include "link/CommandTable.h"
#include "support/LinkInvariantChecker.h"

#include "LaserModel.h"
#include "UsbBoxEmulator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace flc::app {
namespace {

namespace fs = std::filesystem;
using link::code;
using link::Command;
using state::SettingsBlock;

enum class Timing { AtOnce, RandomDelay, Split, DropOne, Mixed };
enum class Port { Tcp, Serial, UsbBox };

const char* name(Timing t) {
    static const char* const kNames[] = {"at once", "random delay", "split", "drop one", "mixed"};
    return kNames[static_cast<int>(t)];
}
const char* name(Port p) {
    static const char* const kNames[] = {"TCP", "serial", "USB Box"};
    return kNames[static_cast<int>(p)];
}

/// Events at virtual times; equal times run in the order they were scheduled.
struct Loop {
    core::Millis now = 0;
    std::multimap<core::Millis, std::function<void()>> events;

    void at(core::Millis t, std::function<void()> f) { events.emplace(std::max(t, now), f); }
    /// Runs events up to `end`, calling `tick` every 16 ms.
    void run(core::Millis end, core::Millis& nextTick, const std::function<void()>& tick) {
        while (now < end) {
            if (!events.empty() && events.begin()->first <= nextTick) {
                auto it = events.begin();
                now = it->first;
                auto f = std::move(it->second);
                events.erase(it);
                f();
            } else {
                now = nextTick;
                tick();
                nextTick += AppContext::kTickPeriod;
            }
        }
    }
};

/// One link to the laser: the transports' fake ends, each connection a new generation so that
/// bytes in flight on a closed connection never arrive.
struct Wire {
    int generation = 0;
    bool up = false;
};

struct Socket final : link::TcpSocketPort {
    Loop& loop;
    Wire& wire;
    std::function<void(core::Millis)> connected;
    std::function<void(std::span<const std::uint8_t>)> toPeer;
    Socket(Loop& l, Wire& w) : loop(l), wire(w) {}
    void connectTo(const std::string&, std::uint16_t) override {
        const int g = ++wire.generation;
        loop.at(loop.now, [this, g] {
            if (g == wire.generation) {
                wire.up = true;
                connected(loop.now);
            }
        });
    }
    void close() override {
        ++wire.generation;
        wire.up = false;
    }
    bool write(std::span<const std::uint8_t> bytes) override {
        if (wire.up) {
            toPeer(bytes);
        }
        return wire.up;
    }
};

struct Device final : link::SerialDevice {
    Wire& wire;
    std::function<void(std::span<const std::uint8_t>)> toPeer;
    explicit Device(Wire& w) : wire(w) {}
    link::SerialOpenResult open(const std::string&, const link::SerialSettings&) override {
        ++wire.generation;
        wire.up = true;
        return link::SerialOpenResult::Opened;
    }
    [[nodiscard]] bool isOpen() const override { return wire.up; }
    bool write(std::span<const std::uint8_t> bytes) override {
        if (wire.up) {
            toPeer(bytes);
        }
        return wire.up;
    }
    void close() override {
        ++wire.generation;
        wire.up = false;
    }
};

struct Directory final : link::PortDirectory {
    std::vector<link::PortInfo> ports;
    [[nodiscard]] std::vector<link::PortInfo> scan() const override { return ports; }
};

class LinkInvariants {
public:
    LinkInvariants(Port port, Timing timing, std::uint32_t seed, fs::path dir)
        : port_(port), timing_(timing), rng_(seed), dir_(std::move(dir)), socket_(loop_, wire_),
          device_(wire_) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SettingsBlock s;
        (void)s.load(dir_);
        s.setI32(SettingsBlock::PortType, port == Port::Tcp      ? link::kPortEthernet
                                          : port == Port::Serial ? link::kPortSerial
                                                                 : link::kPortUsbBox);
        s.setU32(SettingsBlock::LaserIpAddress, 0x0100007F);
        s.setI32(SettingsBlock::SerialPortNumber, 11);
        s.setI32(SettingsBlock::UsbBoxPortNumber, 21);
        s.setI32(SettingsBlock::BaudIndex, 6);
        (void)s.save();
        directory_.ports = {{11, "/dev/ttyUSB0", ""}, {21, "/dev/ttyACM0", "IAR Virtual COM port"}};

        socket_.toPeer = [this](std::span<const std::uint8_t> b) { fromProgram(b); };
        device_.toPeer = [this](std::span<const std::uint8_t> b) { fromProgram(b); };
        ctx_ = std::make_unique<AppContext>(socket_, dir_, &device_, &directory_);
        socket_.connected = [this](core::Millis now) {
            model_.connectionReset(now);
            ctx_->ethernet.onConnected(now);
            linkStarted("connected");
        };
        checker_ = std::make_unique<test::LinkInvariantChecker>(
            ctx_->poll, ctx_->linkState,
            [this](std::uint8_t c) { return ctx_->engine.responseAllowance(c); });
        ctx_->engine.frameTap = [this](link::FrameDirection d, std::span<const std::uint8_t> f,
                                       core::Millis now) {
            if (d == link::FrameDirection::Request) {
                checker_->requestSent(f[2], now, wire_.generation, wire_.up);
                if (ctx_->poll.lastServed() == link::Requester::User) {
                    checker_->requestPayload(f[2], f.subspan(3, f.size() - 5));
                }
            } else {
                checker_->responseReceived(f[2], now);
            }
        };
        for (auto w : AppContext::kTrackedWindows) {
            ctx_->windows.byName(w)->created = true;
        }
        header_ = "seed " + std::to_string(seed) + ", " + name(port) + ", " + name(timing) + "\n";
    }

    ~LinkInvariants() {
        ctx_.reset();
        fs::remove_all(dir_);
    }

    /// Runs `ms` of virtual time with the user's actions mixed in when `user` is set.
    void run(core::Millis ms, bool user) {
        const core::Millis end = loop_.now + ms;
        loop_.run(end, nextTick_, [this, user] {
            ctx_->timerEvent(loop_.now);
            (void)model_.tick(loop_.now);
            if (port_ == Port::Serial && device_.isOpen() && !serialStarted_) {
                serialStarted_ = true;
                linkStarted("port opened");
            }
            if (!device_.isOpen()) {
                serialStarted_ = false;
            }
            if (user) {
                userAction();
            }
            hangUpNow();
        });
    }

    /// The peer answers promptly from now on.
    void behave() {
        timing_ = Timing::AtOnce;
        hangUps_ = false;
        if (!ctx_->linkState.autoPoll) {
            ctx_->engine.applyPause(false, loop_.now);
        }
    }

    void allowHangUps() { hangUps_ = true; }

    [[nodiscard]] const test::LinkInvariantChecker& checker() const { return *checker_; }
    [[nodiscard]] std::string history() const { return header_ + checker_->report(); }
    [[nodiscard]] AppContext& ctx() { return *ctx_; }

private:
    void linkStarted(const char* why) { checker_->linkStarted(loop_.now, why); }

    /// Bytes the program wrote: to the laser directly, or to the box that tunnels them.
    void fromProgram(std::span<const std::uint8_t> bytes) {
        const int g = wire_.generation;
        if (port_ == Port::UsbBox) {
            auto out = box_.receive(bytes, [this, g](std::span<const std::uint8_t> laserBytes) {
                toLaser(laserBytes, g);
            });
            deliver(std::move(out), loop_.now, g);
            return;
        }
        toLaser(bytes, g);
    }

    void toLaser(std::span<const std::uint8_t> bytes, int g) {
        for (auto& r : model_.receive(bytes, loop_.now)) {
            answer(std::move(r.frame), r.delayMs, g);
        }
    }

    void answer(std::vector<std::uint8_t> frame, core::Millis work, int g) {
        Timing t = timing_;
        if (t == Timing::Mixed) {
            t = static_cast<Timing>(std::uniform_int_distribution<int>(0, 3)(rng_));
        }
        core::Millis at = loop_.now + work;
        switch (t) {
        case Timing::AtOnce:
            at = paced(at);
            break;
        case Timing::RandomDelay: {
            // Up to a little beyond the allowance: some answers come too late.
            const auto allowance = ctx_->engine.responseAllowance(frame[2]);
            at += std::uniform_int_distribution<core::Millis>(0, allowance + allowance / 5)(rng_);
            break;
        }
        case Timing::Split: {
            const std::size_t cut =
                std::uniform_int_distribution<std::size_t>(1, frame.size() - 1)(rng_);
            std::vector<std::uint8_t> head(frame.begin(), frame.begin() + static_cast<long>(cut));
            frame.erase(frame.begin(), frame.begin() + static_cast<long>(cut));
            toProgram(std::move(head), at, g);
            at += std::uniform_int_distribution<core::Millis>(0, 20)(rng_);
            break;
        }
        case Timing::DropOne:
            if (std::uniform_int_distribution<int>(0, 150)(rng_) == 0) {
                return;
            }
            at = paced(at);
            break;
        default:
            break;
        }
        toProgram(std::move(frame), at, g);
    }

    /// About 100 µs an exchange: a whole initial pass fits inside one tick.
    core::Millis paced(core::Millis at) {
        at = std::max(at, lastAnswer_);
        if (at == lastAnswer_ && ++sameMs_ >= 10) {
            ++at;
            sameMs_ = 0;
        }
        lastAnswer_ = at;
        return at;
    }

    void toProgram(std::vector<std::uint8_t> bytes, core::Millis at, int g) {
        if (port_ == Port::UsbBox) {
            loop_.at(at, [this, bytes = std::move(bytes), g] {
                if (g == wire_.generation) {
                    box_.queueLaserBytes(bytes);
                }
            });
            return;
        }
        deliver(std::move(bytes), at, g);
    }

    void deliver(std::vector<std::uint8_t> bytes, core::Millis at, int g) {
        if (bytes.empty()) {
            return;
        }
        loop_.at(at, [this, bytes = std::move(bytes), g] {
            if (g != wire_.generation || !wire_.up) {
                return;
            }
            if (port_ == Port::Tcp) {
                ctx_->ethernet.onBytes(bytes, loop_.now);
            } else {
                device_.onBytes(bytes, loop_.now);
            }
        });
    }

    void hangUpNow() {
        if (!hangUps_ || !wire_.up || std::uniform_int_distribution<int>(0, 400)(rng_) != 0) {
            return;
        }
        checker_->note(loop_.now, "peer hangs up");
        if (port_ == Port::Tcp) {
            ++wire_.generation;
            wire_.up = false;
            ctx_->ethernet.onSocketError(loop_.now);
        } else {
            wire_.up = false;
            ++wire_.generation;
            device_.onLost("unplugged", loop_.now);
            box_.reset();
            model_.connectionReset(loop_.now);
        }
    }

    void userAction() {
        const int dice = std::uniform_int_distribution<int>(0, 300)(rng_);
        auto& engine = ctx_->engine;
        if (dice == 0) {
            engine.applyPause(ctx_->linkState.autoPoll, loop_.now);
            checker_->streamChanged();
        } else if (dice < 4 && !ctx_->linkState.autoPoll) {
            engine.sendSingle(loop_.now);
        } else if (dice >= 4 && dice < 10) {
            userRequest();
        } else if (dice == 10 && !ctx_->eventLog.downloading()) {
            ctx_->eventLog.startDownload(); // a sequence of its own beside the stored-limits read
        }
    }

    /// One of the one-shots the windows and flc offer, with parameters no sequence sends.
    void userRequest() {
        static constexpr Command kOneShots[] = {Command::ClearAlarms,
                                                Command::Calibrate,
                                                Command::SetControlModes,
                                                Command::GetPasscodes,
                                                Command::Login,
                                                Command::SetPower,
                                                Command::GetVersion,
                                                Command::SetModel,
                                                Command::Maintenance,
                                                Command::PulseGenerator,
                                                Command::TogglePilotLaser,
                                                Command::I2cRead,
                                                Command::I2cWrite,
                                                Command::GetLogEntry,
                                                Command::ClearLog,
                                                Command::GetSetting,
                                                Command::SetSetting,
                                                Command::ClearFibreAlarm,
                                                Command::GetFactoryAdc,
                                                Command::TriggerPulses,
                                                Command::PseBias,
                                                Command::SetHspMode};
        const Command c = kOneShots[std::uniform_int_distribution<std::size_t>(
            0, std::size(kOneShots) - 1)(rng_)];
        const auto mark =
            static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0xC8, 0xFE)(rng_));
        std::vector<std::uint8_t> params = {mark, 0x5A};
        if (c == Command::Login) {
            const std::string code = {static_cast<char>('A' + mark % 26), 'x', 'y', 'z'};
            ctx_->poll.requestLogin(code);
            params.assign(code.begin(), code.end());
        } else if (c == Command::SetModel) {
            params.push_back(0);
            ctx_->poll.requestSetModel(params);
            params.pop_back();
        } else {
            ctx_->poll.request(c, params);
        }
        checker_->userRequested(code(c), std::move(params), loop_.now);
    }

    Port port_;
    Timing timing_;
    std::mt19937 rng_;
    fs::path dir_;
    Loop loop_;
    Wire wire_;
    Socket socket_;
    Device device_;
    Directory directory_;
    q7sim::LaserModel model_;
    q7sim::UsbBoxEmulator box_;
    std::unique_ptr<AppContext> ctx_;
    core::Millis nextTick_ = 0;
    core::Millis lastAnswer_ = 0;
    int sameMs_ = 0;
    bool hangUps_ = false;
    bool serialStarted_ = false;
    std::unique_ptr<test::LinkInvariantChecker> checker_;
    std::string header_;
};

int seedsPerCase() {
    const char* text = std::getenv("FLC_LINK_SEEDS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 1;
}

fs::path scratch() {
    return fs::temp_directory_path() /
           ("flc-invariant-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

void expectHeld(const LinkInvariants& run) {
    EXPECT_TRUE(run.checker().faults().empty()) << run.history();
}

// One case per link and peer timing, so each stays well inside its time limit on a busy
// machine; FLC_LINK_SEEDS runs more seeds of each.
using Case = std::tuple<Port, Timing>;
class LinkInvariantTest : public ::testing::TestWithParam<Case> {};

// The regression: a peer that answers at once, with one answer left out, on each link.
class LinkInvariantPromptTest : public LinkInvariantTest {};
TEST_P(LinkInvariantPromptTest, HoldsEveryRule) {
    const auto [port, timing] = GetParam();
    for (int i = 0; i < seedsPerCase(); ++i) {
        LinkInvariants run(port, timing, 1000U + static_cast<std::uint32_t>(i), scratch());
        run.run(4000, false);
        run.behave();
        run.run(2000, false);
        const int mark = run.checker().answers();
        run.run(1000, false);
        expectHeld(run);
        // The box carries one exchange per keep-alive, about 15 a second.
        EXPECT_GT(run.checker().answers() - mark, 10) << "polling resumed\n" << run.history();
        EXPECT_FALSE(run.ctx().linkState.noComms) << run.history();
    }
}

// Any timing, hang-ups, pause, Send Single, the user's one-shots and a log download, seeded.
class LinkInvariantRandomTest : public LinkInvariantTest {};
TEST_P(LinkInvariantRandomTest, HoldsEveryRuleWithUserActions) {
    const auto [port, timing] = GetParam();
    for (int i = 0; i < seedsPerCase(); ++i) {
        LinkInvariants run(port, timing, 2000U + static_cast<std::uint32_t>(i), scratch());
        run.allowHangUps();
        run.run(20000, true);
        run.behave();
        run.run(5000, false);
        const int mark = run.checker().answers();
        run.run(2000, false);
        expectHeld(run);
        EXPECT_GT(run.checker().answers() - mark, 10) << "polling resumed\n" << run.history();
        EXPECT_EQ(run.checker().owedRequests(), "") << "the user's requests never sent\n"
                                                    << run.history();
    }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const auto [port, timing] = info.param;
    static const char* const kTimings[] = {"AtOnce", "RandomDelay", "Split", "DropOne", "Mixed"};
    return std::string(port == Port::Tcp      ? "Tcp"
                       : port == Port::Serial ? "Serial"
                                              : "UsbBox") +
           kTimings[static_cast<int>(timing)];
}

const auto kPorts = ::testing::Values(Port::Tcp, Port::Serial, Port::UsbBox);
INSTANTIATE_TEST_SUITE_P(Ports, LinkInvariantPromptTest,
                         ::testing::Combine(kPorts,
                                            ::testing::Values(Timing::AtOnce, Timing::DropOne)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Ports, LinkInvariantRandomTest,
                         ::testing::Combine(kPorts,
                                            ::testing::Values(Timing::RandomDelay, Timing::Split,
                                                              Timing::Mixed)),
                         caseName);

} // namespace
} // namespace flc::app
