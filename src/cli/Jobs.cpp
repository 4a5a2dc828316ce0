/*
 * Carries out the link jobs of flc by driving the same context objects the desktop windows use.
 * Each job triggers a command through Session::exchange, waits with await or runUntil, and judges
 * the outcome from the answer's payload bytes and from the texts those objects leave in window
 * controls. frameWatcher is the single tap on frames: a job installs it for the length of a wait
 * and clears it afterwards. readPasscode must run before login, because it stores the level and
 * passcode that login sends. Every failure goes to the error stream with an "flc: " prefix and
 * becomes an exit code.
 */
#include "cli/Jobs.h"

#include "cli/ReadBack.h"
#include "cli/StatusReport.h"
#include "core/Text.h"
#include "service/DiagnosticBundle.h"
#include "service/EventLogCsv.h"
#include "service/MemorySettings.h"
#include "service/SettingVocabulary.h"
#include "state/MessageTable.h"
#include "state/SettingsBlock.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <ostream>
#include <set>

namespace flc::cli {

using link::Command;
using link::FrameDirection;

namespace {
/// Caps on waits the link watch does not end: a chain whose answers keep coming but whose end
/// never does.
constexpr core::Millis kBatchTimeoutMs = 30000;
// The wait for one poll turn to come round, used for answers that arrive as part of the normal
// cycle, such as a read-back after a command.
constexpr core::Millis kPollTurnMs = 5000;
/// status --watch: one full status cycle a second unless --interval says otherwise.
constexpr core::Millis kWatchIntervalMs = 1000;
// The number of characters between the brackets of the event log progress bar.
constexpr std::size_t kProgressWidth = 40;

// Returns the control's text, or empty when the window has no control of that name, so a missing
// control reads as an empty result.
std::string text(const state::WindowState& window, std::string_view control) {
    const state::ControlState* c = window.find(control);
    return c != nullptr ? c->text : std::string();
}

/// The analogue channels that carry temperatures, those of them the poll cycle asks this
/// laser for: its firmware and options decide which it has.
std::vector<std::uint8_t> temperatureChannels(const link::PollInputs& laser) {
    // Channels 3 to 7 are always read; 12 only from firmware 65 on, and 13 also needs the humidity
    // monitor. For example, firmware 64 gives five channels, and firmware 65 with the monitor
    // gives seven.
    std::vector<std::uint8_t> channels{3, 4, 5, 6, 7};
    if (laser.firmwareVersion >= 65) {
        channels.push_back(12);
        if (laser.humidityMonitorEnabled) {
            channels.push_back(13);
        }
    }
    return channels;
}

std::uint8_t frameCode(std::span<const std::uint8_t> frame) {
    // Byte 2 of a frame holds its command code; a frame too short for it gives 0, which watch()
    // does not take as an answer to anything.
    return frame.size() > 2 ? frame[2] : 0;
}

std::string fieldLabel(std::uint8_t index) {
    // Looks the index up in the memory settings field table and falls back to a generic name, for
    // example "Setting 42" for an index not in the table.
    for (const auto& f : service::MemorySettings::kFields) {
        if (f.index == index) {
            return std::string(f.label);
        }
    }
    return core::format("Setting %u", unsigned{index});
}

} // namespace

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Lowers ASCII letters only; every other byte passes unchanged, which is enough for the
        // y/yes answer in restore.
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

ExitCode Jobs::fail(ExitCode code, const std::string& message) {
    c_.err << "flc: " << message << '\n';
    return code;
}

// An interrupt ends waits early and so also looks like a missing answer; it is reported as 130
// rather than as a lost link.
ExitCode Jobs::noAnswer(std::string_view what) {
    if (s_.interrupted()) {
        return ExitCode::Interrupted;
    }
    return fail(ExitCode::NoLink,
                core::format("no answer from the laser to %.*s: %s", static_cast<int>(what.size()),
                             what.data(), s_.linkReport().c_str()));
}

// Joins the errors the session recorded after the mark with "; ", so the laser's own reasons win
// over the generic fallback text.
std::string Jobs::errorsOr(std::size_t mark, const std::string& fallback) const {
    const auto errors = s_.errorsSince(mark);
    if (errors.empty()) {
        return fallback;
    }
    std::string joined;
    for (const auto& e : errors) {
        joined += (joined.empty() ? "" : "; ") + e;
    }
    return joined;
}

bool Jobs::awaitAnswers(std::uint8_t code, int count) {
    int seen = 0;
    // The existing tap is chained and put back afterwards, so a caller's watcher keeps seeing
    // every frame while answers are counted.
    auto previous = std::move(s_.frameWatcher);
    s_.frameWatcher = [&](FrameDirection d, std::span<const std::uint8_t> frame, core::Millis t) {
        if (previous) {
            previous(d, frame, t);
        }
        // Only responses with the given code count; for example, a count of 2 for GetStatus waits
        // for two status answers.
        if (d == FrameDirection::Response && frameCode(frame) == code) {
            ++seen;
        }
    };
    // A pass ends after the decoder of the answer the tap saw has run.
    const bool ok = s_.await([&] { return seen >= count; }, kPollTurnMs);
    s_.frameWatcher = std::move(previous);
    return ok;
}

std::optional<ExitCode> Jobs::checkWritable(const std::string& file) {
    // A bare file name has an empty parent and stands for the working folder, which is not
    // checked; only a named folder that is not a directory is refused.
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        return fail(ExitCode::FileError,
                    "cannot write " + file + ": there is no folder " + folder.string());
    }
    return std::nullopt;
}

std::optional<ExitCode> Jobs::checkLinkChoice() {
    if (const std::string bad = s_.linkChoiceProblem(); !bad.empty()) {
        return fail(ExitCode::BadInput, bad);
    }
    return std::nullopt;
}

std::optional<ExitCode> Jobs::readPasscode(std::optional<int> level) {
    // The level is stored even when no passcode is asked for, because login reads it later; a
    // level of 0, or no level, asks for nothing.
    loginLevel_ = level;
    // Through the running program's link no login is sent: no passcode is asked for.
    if (loginLevel_.value_or(0) > 0 && s_.throughProgram().empty()) {
        // The level's name in the language the settings file chose; English without one.
        state::SettingsBlock saved;
        (void)saved.load(s_.settingsFolder());
        // The load result above is ignored: a failed load leaves the defaults for the level's
        // name.
        const std::string name = state::lookupMessage(state::msg::Operator + *loginLevel_, saved);
        const auto secret = c_.readSecret ? c_.readSecret("Passcode for " + name + ": ")
                                          : std::optional<std::string>();
        // End of input, no secret reader or an empty line all refuse the job before the link is
        // opened.
        if (!secret || secret->empty()) {
            return fail(ExitCode::BadInput, "no passcode given (type it at the prompt or give "
                                            "it on standard input)");
        }
        // At most four characters are kept, padded with zeros: "12" becomes '1', '2', 0, 0, and a
        // longer passcode is cut to its first four.
        passcode_.fill(0);
        std::copy_n(secret->begin(), std::min<std::size_t>(secret->size(), 4), passcode_.begin());
    }
    return std::nullopt;
}

ExitCode Jobs::login(bool asJob) {
    auto& ctx = s_.ctx();
    const int level = loginLevel_.value_or(0);
    if (!s_.throughProgram().empty()) {
        // The laser keeps one level per connection, and this one is the program's.
        const auto name = [&](int l) {
            return state::lookupMessage(state::msg::Operator + l, ctx.settings);
        };
        // Through the program no login is sent, so the job runs only when the level the program
        // already holds is at least the one asked for; for example, asking for 2 while it holds 3
        // passes.
        if (level > ctx.accessLevel) {
            return fail(ExitCode::Refused,
                        "this needs the access level " + name(level) +
                            ", but the running program holds the link at " + name(ctx.accessLevel) +
                            ": log in in the program, or close it to let flc log in itself");
        }
        (asJob ? c_.out : c_.err) << "Access level: " << name(ctx.accessLevel) << '\n';
        return ExitCode::Done;
    }
    // Only a login answer that carries these four passcode bytes from offset 3 is taken as the
    // answer to this request.
    const auto ours = [&](std::span<const std::uint8_t> frame) {
        return frame.size() >= 7 &&
               std::equal(passcode_.begin(), passcode_.end(), frame.begin() + 3);
    };
    const auto ex = s_.exchange(
        link::code(Command::Login),
        [&] {
            // Level 0 sends the revert to operator instead of a passcode.
            if (level == 0) {
                ctx.login.revertToOperator();
            } else {
                ctx.login.requestLogin(
                    std::string_view(reinterpret_cast<const char*>(passcode_.data()), 4));
            }
        },
        ours);
    if (!ex) {
        return noAnswer("the login");
    }
    const auto p = ex->payload();
    // Fewer than two payload bytes means the answer was a link error, whose text is taken from the
    // comms window.
    if (p.size() < 2) {
        return fail(ExitCode::Refused, "the laser answered the login with a link error: " +
                                           text(ctx.windows.comms, "RxErrPanel"));
    }
    const std::string result = text(ctx.windows.accessLevel, "AccessResultPanel");
    const std::string granted = text(ctx.windows.accessLevel, "AccessLevelPanel");
    // Byte 1 is the result, where nonzero means refused, and byte 0 is the level granted; a
    // passcode accepted at a lower level than asked for still fails with 4.
    if (p[1] != 0) {
        return fail(ExitCode::Refused, "the laser refused the login: " + result);
    }
    if (p[0] < level) {
        return fail(ExitCode::Refused,
                    "the laser accepted the passcode but grants only the level " + granted);
    }
    (asJob ? c_.out : c_.err) << "Access level: " << granted << '\n';
    return ExitCode::Done;
}

ExitCode Jobs::status() {
    if (o_.watch) {
        return watch();
    }
    auto& ctx = s_.ctx();
    // Every temperature asked for at once: the poll cycle reads one analogue channel per turn
    // and would take a dozen turns to come round to them all.
    if (!pauseStream()) {
        return noAnswer("the last poll request");
    }
    for (const std::uint8_t channel : temperatureChannels(ctx.pollInputs)) {
        const auto ex = s_.exchange(
            link::code(Command::GetAnalogueChannel),
            [&] {
                (void)ctx.engine.send(link::code(Command::GetAnalogueChannel),
                                      std::span(&channel, 1), s_.now());
            },
            [channel](std::span<const std::uint8_t> frame) {
                // An answer counts only when its byte 3 echoes the channel that was asked for.
                return frame.size() > 3 && frame[3] == channel;
            });
        if (!ex) {
            return noAnswer(core::format("reading temperature channel %u", unsigned{channel}));
        }
    }
    // The report is built from the context the decoders filled in, so it shows the readings just
    // made.
    const StatusReport report = StatusReport::from(ctx);
    c_.out << (o_.json ? report.json() + "\n" : report.text());
    c_.out.flush();
    return ExitCode::Done;
}

bool Jobs::pauseStream() {
    auto& ctx = s_.ctx();
    // Returns false when that request neither answers nor runs out its allowance within one poll
    // turn.
    ctx.engine.applyPause(true, s_.now());
    // The request on the wire ends with its answer or its allowance; no other follows it.
    return s_.await([&] { return !ctx.engine.requestOutstanding(s_.now()); }, kPollTurnMs);
}

ExitCode Jobs::watch() {
    auto& ctx = s_.ctx();
    const auto& link = ctx.linkState;
    const core::Millis period = o_.intervalMs.value_or(kWatchIntervalMs);
    // One full status cycle per period, as the monitor polls: the stream pauses at the answer
    // that ends a cycle and resumes at the next cycle's time. While it runs, the engine's own
    // time-outs and reconnections work as ever.
    bool paused = false;
    core::Millis nextCycleAt = s_.now() + period;
    // An answer ends a cycle only when it answers the last code sent while polling (pollState 1),
    // with no command pending, no initial read outstanding and comms up; the stream is paused at
    // most once per cycle.
    s_.frameWatcher = [&](FrameDirection d, std::span<const std::uint8_t> frame, core::Millis t) {
        if (d == FrameDirection::Response && !paused && frameCode(frame) != 0 &&
            frameCode(frame) == link.lastSentCode && link.pollState == 1 &&
            link.pendingCommand == 0 && !link.initialReadPending && !link.noComms) {
            ctx.engine.applyPause(true, t);
            paused = true;
        }
    };
    std::string last;
    long lines = 0;
    while (true) {
        const StatusReport report = StatusReport::from(ctx);
        const std::string line = o_.json ? report.watchJson() : report.watchLine();
        // Only changed lines are printed, and only printed lines count towards --count, so --count
        // 3 stops after three different lines.
        if (line != last) {
            c_.out << line << '\n';
            c_.out.flush();
            last = line;
            if (o_.count && ++lines >= *o_.count) {
                break;
            }
        }
        if (s_.interrupted()) {
            break;
        }
        // These snapshots let the wait below return on a new valid answer, on a change in comms,
        // or, while paused, when the next cycle is due; in any case it returns after at most 1000
        // ms.
        const std::uint32_t answers = link.validResponses;
        const bool noComms = link.noComms;
        (void)s_.runUntil(
            [&] {
                return link.validResponses != answers || link.noComms != noComms ||
                       (paused && s_.now() >= nextCycleAt);
            },
            1000);
        if (const core::Millis now = s_.now(); paused && now >= nextCycleAt) {
            // A steady pace: a late cycle does not shift the following ones, a long stall
            // does not bunch them.
            nextCycleAt = now - nextCycleAt < period ? nextCycleAt + period : now + period;
            paused = false;
            ctx.engine.applyPause(false, now);
        }
    }
    s_.frameWatcher = nullptr;
    return ExitCode::Done;
}

ExitCode Jobs::power(laser::PowerUnit unit, const std::string& typed) {
    auto& ctx = s_.ctx();
    const std::uint16_t rated = ctx.laser.version.ratedPower;
    // The typed value is parsed against the rated power; when the laser has not reported a rating,
    // the job stops here before any exchange.
    const auto entry = laser::PowerControl::parseEntry(typed, unit, rated);
    if (entry.outcome == laser::PowerEntry::RatedPowerUnknown) {
        return fail(ExitCode::Refused,
                    "the laser has not reported its rated power: give the set-point in percent");
    }
    // The session's error list is marked so that only errors from this exchange explain a refusal.
    const std::size_t mark = s_.errorMark();
    // The unit, the typed text and the click are applied as in the power window, and the exchange
    // waits for the SetPower answer.
    const auto ex = s_.exchange(link::code(Command::SetPower), [&] {
        ctx.laser.power.selectUnit(unit);
        ctx.laser.setPowerEditText(unit, typed);
        (void)ctx.laser.setPowerClicked();
    });
    if (!ex) {
        return noAnswer("the set-point");
    }
    const auto p = ex->payload();
    // An empty payload is a link error, and a nonzero first byte is the laser's result code.
    if (p.empty() || p[0] != 0) {
        const std::string why =
            p.empty() ? "link error: " + text(ctx.windows.comms, "RxErrPanel")
                      : errorsOr(mark, core::format("the laser did not take the set-point "
                                                    "(result %u)",
                                                    unsigned{p[0]}));
        return fail(ExitCode::Refused, "set-point " + o_.args[0] + " refused: " + why);
    }
    // The laser's own read-back comes with the next GetPower answer of the poll cycle.
    if (!awaitAnswers(link::code(Command::GetPower), 1)) {
        return noAnswer("the set-point read-back");
    }
    // The read-back is in tenths of a percent: 755 prints 75.5 %, which with a rated 200 W prints
    // 151.0 W.
    const double percent = ctx.laser.status.setPowerReadback / 10.0;
    c_.out << core::format("Set-point: %.1f %% (%.1f W)\n", percent, percent / 100.0 * rated);
    return ExitCode::Done;
}

ExitCode Jobs::pilot() {
    auto& ctx = s_.ctx();
    const bool want = o_.args[0] == "on";
    // No command is sent when the last reported state already matches, because the command toggles
    // and would switch it the wrong way.
    if (ctx.laser.status.pilotLaserOn == want) {
        c_.out << "Pilot laser: " << o_.args[0] << " (already)\n";
        return ExitCode::Done;
    }
    const std::size_t mark = s_.errorMark();
    const auto ex =
        s_.exchange(link::code(Command::TogglePilotLaser), [&] { ctx.laser.togglePilotLaser(); });
    if (!ex) {
        return noAnswer("the pilot laser switch");
    }
    const auto p = ex->payload();
    if (p.empty() || p[0] != 0) {
        return fail(ExitCode::Refused,
                    "pilot laser not switched: " +
                        errorsOr(mark, p.empty()
                                           ? "link error: " + text(ctx.windows.comms, "RxErrPanel")
                                           : core::format("the laser refused (result %u)",
                                                          unsigned{p[0]})));
    }
    // The job waits for two GetStatus answers and then requires pilotLaserOn to match the wish; a
    // mismatch after an accepted command fails with 4.
    if (!awaitAnswers(link::code(Command::GetStatus), 2)) {
        return noAnswer("the status after the pilot laser switch");
    }
    if (ctx.laser.status.pilotLaserOn != want) {
        return fail(ExitCode::Refused, "the laser took the command but reports the pilot laser " +
                                           std::string(want ? "off" : "on"));
    }
    c_.out << "Pilot laser: " << o_.args[0] << '\n';
    return ExitCode::Done;
}

ExitCode Jobs::clearAlarms() {
    auto& ctx = s_.ctx();
    const std::size_t mark = s_.errorMark();
    const auto ex =
        s_.exchange(link::code(Command::ClearAlarms), [&] { ctx.laser.clearAlarmsClicked(); });
    if (!ex) {
        return noAnswer("clearing the alarms");
    }
    const auto p = ex->payload();
    static constexpr std::uint8_t kNoAlarm = 9;
    // Result 9 means there was nothing to clear; it counts as success and prints the message in
    // the settings file's language.
    if (!p.empty() && p[0] == kNoAlarm) {
        c_.out << state::lookupMessage(state::msg::NoAlarmToClear, ctx.settings) << '\n';
        return ExitCode::Done;
    }
    if (p.empty() || p[0] != 0) {
        return fail(ExitCode::Refused,
                    "alarms not cleared: " +
                        errorsOr(mark, core::format("the laser refused (result %u)",
                                                    unsigned{p.empty() ? 0U : p[0]})));
    }
    // The alarm list is refreshed by the next GetAlarms answer, and any alarm still listed makes
    // the job fail with 4.
    if (!awaitAnswers(link::code(Command::GetAlarms), 1)) {
        return noAnswer("the alarms after clearing");
    }
    const StatusReport report = StatusReport::from(ctx);
    if (!report.alarms.empty()) {
        std::string still;
        for (const auto& a : report.alarms) {
            still += (still.empty() ? "" : "; ") + a;
        }
        return fail(ExitCode::Refused, "the laser still reports: " + still);
    }
    c_.out << "Alarms cleared\n";
    return ExitCode::Done;
}

ExitCode Jobs::setting(std::uint8_t index, std::int32_t value) {
    auto& ctx = s_.ctx();
    const bool set = o_.args[0] == "set";
    const std::uint8_t i = index;
    // Indexes below kNamedSettings get a name that depends on whether RIC is fitted and on get or
    // set; any other index is shown as "setting N".
    const std::string name =
        i < service::kNamedSettings
            ? std::string(service::settingName(i, ctx.laser.version.ricFitted, set))
            : core::format("setting %u", unsigned{i});
    // An answer matches only when its byte 3 echoes the index, so an answer for another setting is
    // not taken for this one.
    const auto forIndex = [i](std::span<const std::uint8_t> frame) {
        return frame.size() > 3 && frame[3] == i;
    };
    auto& sup = ctx.windows.supervisor;
    if (!set) {
        // The decoded answer goes to the supervisor window, whose status and value panels are read
        // below.
        ctx.configSettings.displayTarget = service::SettingTarget::Supervisor;
        const auto ex = s_.exchange(
            link::code(Command::GetSetting), [&] { ctx.configSettings.getSetting(i); }, forIndex);
        if (!ex) {
            return noAnswer("reading the setting");
        }
        const auto p = ex->payload();
        // A full answer has at least six payload bytes: the status in byte 5 and the value in
        // bytes 1 to 4.
        if (p.size() < 6) {
            return fail(ExitCode::Refused, "the laser answered with a link error: " +
                                               text(ctx.windows.comms, "RxErrPanel"));
        }
        if (p[5] != 0) {
            return fail(ExitCode::Refused,
                        core::format("setting %u (%s) not read: %s", unsigned{i}, name.c_str(),
                                     text(sup, "SuperGetSettingStatusPanel").c_str()));
        }
        // The value is little-endian, with the sign taken from the top byte: bytes 1 to 4 of FF FF
        // FF FF give -1.
        const std::int32_t read = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(p[1]) | (static_cast<std::uint32_t>(p[2]) << 8) |
            (static_cast<std::uint32_t>(p[3]) << 16) | (static_cast<std::uint32_t>(p[4]) << 24));
        std::string shown = text(sup, "SuperGetSettingValuePanelLarge");
        namespace si = service::settingIndex;
        if (i == si::IpAddress || i == si::IpMask || i == si::Gateway || i == si::CurrentIp) {
            // Address settings show the same bytes dotted, from the top byte down: bytes 1 to 4 of
            // 01 00 A8 C0 print 192.168.0.1.
            shown = core::format("%u.%u.%u.%u", unsigned{p[4]}, unsigned{p[3]}, unsigned{p[2]},
                                 unsigned{p[1]});
        }
        const std::string plain = core::format("%d", read);
        // The window's text is added in brackets only when it says something beyond the plain
        // number.
        c_.out << core::format("%u %s: %d", unsigned{i}, name.c_str(), read)
               << (shown.empty() || shown == plain ? "" : " (" + shown + ")") << '\n';
        return ExitCode::Done;
    }
    const auto ex = s_.exchange(
        link::code(Command::SetSetting), [&] { ctx.configSettings.setSetting(i, value); },
        forIndex);
    if (!ex) {
        return noAnswer("writing the setting");
    }
    const auto p = ex->payload();
    const std::string answer = text(sup, "SuperSetSettingStatusPanel");
    // An empty payload or a nonzero result refuses the job, and the supervisor's status text gives
    // the reason.
    if (p.empty() || p[0] != 0) {
        return fail(ExitCode::Refused,
                    core::format("setting %u (%s) not written: %s", unsigned{i}, name.c_str(),
                                 p.empty() ? "link error" : answer.c_str()));
    }
    c_.out << core::format("%u %s = %d: %s\n", unsigned{i}, name.c_str(), value, answer.c_str());
    return ExitCode::Done;
}

bool Jobs::batchRead() {
    auto& ctx = s_.ctx();
    std::map<std::uint8_t, std::string> refused;
    std::optional<std::uint8_t> answeredIndex;
    bool versionAsked = false;
    bool versionAnswered = false;
    // A GetSetting answer with a nonzero byte 8 marks the index in its byte 3 as refused.
    s_.frameWatcher = [&](FrameDirection d, std::span<const std::uint8_t> frame, core::Millis) {
        // A refusal's text is known once its decoder has run, before the next request.
        if (d == FrameDirection::Request && answeredIndex) {
            refused[*answeredIndex] = ctx.configSettings.lastGetStatusText;
            answeredIndex.reset();
        }
        if (d == FrameDirection::Response && frameCode(frame) == link::code(Command::GetSetting) &&
            frame.size() > 8 && frame[8] != 0) {
            answeredIndex = frame[3];
        }
        // The read ends by asking for the version text, which the comparison needs fresh.
        if (!ctx.memorySettings.batchReadRunning() &&
            frameCode(frame) == link::code(Command::GetVersion)) {
            // Once the batch is over, a GetVersion request arms the flag, and the GetVersion
            // answer that follows sets versionAnswered.
            versionAsked = versionAsked || d == FrameDirection::Request;
            versionAnswered = versionAsked && d == FrameDirection::Response;
        }
    };
    ctx.configSettings.displayTarget = service::SettingTarget::Supervisor;
    ctx.memorySettings.startBatchRead();
    const bool finished =
        s_.await([&] { return !ctx.memorySettings.batchReadRunning(); }, kBatchTimeoutMs);
    const std::string outcome = text(ctx.windows.settings, "MemoryStatusPanel");
    // Success is judged only by the exact status text of the memory window; any other text, or a
    // timeout after 30 s, counts as failure.
    const bool read = finished && outcome == "Settings Read OK";
    const bool versionRead = read && s_.await([&] { return versionAnswered; }, kPollTurnMs);
    s_.frameWatcher = nullptr;
    if (!read) {
        // A failed or stalled read is cancelled and the session settled before the error is
        // reported, so no batch is left running.
        ctx.memorySettings.cancelClicked();
        s_.settle();
        (void)noAnswer("reading the memory settings (" + outcome + ")");
        return false;
    }
    if (!versionRead) {
        (void)noAnswer("reading the version text");
        return false;
    }
    // The batch also reads words outside the group (the RIC limits, the humidity monitor),
    // which a laser without that feature refuses: only the group's own values count.
    std::erase_if(refused, [](const auto& entry) {
        return std::none_of(service::MemorySettings::kFields.begin(),
                            service::MemorySettings::kFields.end(),
                            [&](const auto& f) { return f.index == entry.first; });
    });
    // A refusal inside the group fails the read before anything is saved or written; its callers
    // then return 4, or 3 when comms were lost.
    if (!refused.empty()) {
        for (const auto& [index, why] : refused) {
            c_.err << core::format("flc: %s (setting %u) not read: %s\n", fieldLabel(index).c_str(),
                                   unsigned{index}, why.c_str());
        }
        c_.err << "flc: the laser refused to read some settings; nothing was saved or written\n";
        return false;
    }
    return true;
}

ExitCode Jobs::backup() {
    auto& ctx = s_.ctx();
    if (!batchRead()) {
        // After a failed read, lost comms gives exit 3 and anything else gives a refusal, 4.
        return s_.ctx().linkState.noComms ? ExitCode::NoLink : ExitCode::Refused;
    }
    // The file name is placed as the dialog's answer before saveClicked, so the save goes to the
    // named file.
    s_.dialogs.file = o_.args[0];
    ctx.memorySettings.saveClicked();
    const std::string outcome = text(ctx.windows.settings, "MemoryStatusPanel");
    // The save is judged by the memory window's status text, and any text other than "File Saved
    // OK" is reported as a file error.
    if (outcome != "File Saved OK") {
        return fail(ExitCode::FileError, outcome);
    }
    c_.out << "Saved " << service::MemorySettings::kFields.size()
           << " memory settings and the model text to " << o_.args[0] << '\n';
    return ExitCode::Done;
}

ExitCode Jobs::restore(const service::MemoryImage& image) {
    auto& ctx = s_.ctx();
    const std::string& file = o_.args[0];
    // The laser is read first, so the file is compared with its current values and model text.
    if (!batchRead()) {
        return ctx.linkState.noComms ? ExitCode::NoLink : ExitCode::Refused;
    }
    const std::string laserModel = ctx.laser.version.versionString;
    s_.dialogs.file = file;
    ctx.memorySettings.loadClicked();
    if (const std::string outcome = text(ctx.windows.settings, "MemoryStatusPanel");
        outcome != "File loaded OK") {
        return fail(ExitCode::FileError, outcome);
    }
    // Only values that differ from the laser are listed, and the model text is added when it
    // differs.
    std::vector<std::string> changes = ctx.memorySettings.changesToWrite();
    const std::string& fileModel = image.version;
    const bool modelChanges = laserModel != fileModel;
    if (modelChanges) {
        changes.push_back("Model text: \"" + laserModel + "\" -> \"" + fileModel + "\"");
    }
    if (changes.empty()) {
        c_.out << "The laser already holds every value of " << file << "; nothing to write\n";
        return ExitCode::Done;
    }
    c_.out << "Values in " << file << " that differ from the laser:\n";
    for (const auto& change : changes) {
        c_.out << "  " << change << '\n';
    }
    c_.out.flush();
    // --dry-run stops after the list with exit code 0.
    if (o_.dryRun) {
        return ExitCode::Done;
    }
    if (!o_.yes) {
        c_.err << "Write these values to the laser? [y/N] ";
        c_.err.flush();
        std::string answer;
        // Only y or yes, in any letter case, goes on; end of input or any other answer writes
        // nothing and exits with 1.
        if (!std::getline(c_.in, answer) || (lowered(answer) != "y" && lowered(answer) != "yes")) {
            c_.out << "Nothing written\n";
            return ExitCode::Cancelled;
        }
    }

    std::map<std::uint8_t, std::string> refused;
    std::optional<std::uint8_t> sentIndex;
    std::optional<std::uint8_t> answeredIndex;
    std::optional<std::uint8_t> modelResult;
    std::string modelSent;
    // The tap follows the batch write: each SetSetting request records its index, and a nonzero
    // byte 3 in the answer marks that index as refused, with its text taken at the next request.
    // The SetModel request's text is kept up to its first zero byte, and byte 3 of its answer is
    // the result.
    s_.frameWatcher = [&](FrameDirection d, std::span<const std::uint8_t> frame, core::Millis) {
        const std::uint8_t code = frameCode(frame);
        if (d == FrameDirection::Request) {
            if (answeredIndex) {
                refused[*answeredIndex] = ctx.configSettings.lastSetStatusText;
                answeredIndex.reset();
            }
            if (code == link::code(Command::SetSetting) && frame.size() > 3) {
                sentIndex = frame[3];
            }
            if (code == link::code(Command::SetModel) && frame.size() > 5) {
                // The model field starts after the three leading bytes and leaves out the frame's
                // last two bytes.
                const auto field = frame.subspan(3, frame.size() - 5);
                modelSent.assign(field.begin(), std::find(field.begin(), field.end(), 0));
            }
        } else if (code == link::code(Command::SetSetting) && sentIndex) {
            if (frame.size() > 3 && frame[3] != 0) {
                answeredIndex = *sentIndex;
            }
            sentIndex.reset();
        } else if (code == link::code(Command::SetModel) && frame.size() > 3) {
            modelResult = frame[3];
        }
    };
    const auto writtenAt = std::chrono::steady_clock::now();
    ctx.memorySettings.startBatchWrite();
    const bool written =
        s_.await([&] { return !ctx.memorySettings.batchWriteRunning(); }, kBatchTimeoutMs);
    // Any status text that starts with "Settings Written" counts as a finished write.
    const bool wroteAll =
        written &&
        text(ctx.windows.settings, "MemoryStatusPanel").rfind("Settings Written", 0) == 0;
    // The write ends with the model text, as in the memory settings window.
    const bool modelAnswered =
        wroteAll && s_.await([&] { return modelResult.has_value(); }, kPollTurnMs);
    s_.frameWatcher = nullptr;
    if (!wroteAll) {
        ctx.memorySettings.cancelClicked();
        s_.settle();
        return noAnswer("writing the memory settings");
    }
    if (!modelAnswered) {
        return noAnswer("writing the model text");
    }
    for (const auto& [index, why] : refused) {
        c_.err << core::format("flc: %s (setting %u) refused: %s\n", fieldLabel(index).c_str(),
                               unsigned{index}, why.c_str());
    }
    bool modelRefused = false;
    // A model text that was meant to change but was not taken is reported with the engineering
    // window's status text.
    if (modelChanges && modelResult.value_or(1) != 0) {
        modelRefused = true;
        c_.err << "flc: model text not written: "
               << text(ctx.windows.engineering, "I2CandSetStatusPanel") << '\n';
    }

    // Read everything back, the model text too, and compare with the file.
    if (!batchRead()) {
        return ctx.linkState.noComms ? ExitCode::NoLink : ExitCode::Refused;
    }
    // Whole seconds since the write began, plus one: 0.4 s gives 1, and 2.7 s gives 3.
    const auto elapsedSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::steady_clock::now() - writtenAt)
                                    .count() +
                                1;
    // The refused indexes are passed on to the comparison together with the file's values and the
    // values read back.
    std::set<std::uint8_t> refusedIndexes;
    for (const auto& entry : refused) {
        refusedIndexes.insert(entry.first);
    }
    std::vector<std::string> differ = readBackDifferences(image.values, ctx.configSettings.values,
                                                          refusedIndexes, elapsedSeconds);
    const std::string& heldModel = ctx.laser.version.versionString;
    // A refused model text has already been reported, so it is not listed again as not sticking.
    if (!modelRefused && heldModel != fileModel) {
        differ.push_back("Model text: sent \"" + modelSent + "\", the laser holds \"" + heldModel +
                         "\"");
    }
    for (const auto& d : differ) {
        c_.err << "flc: did not stick: " << d << '\n';
    }
    // Refusals take precedence: the job exits with 4 even when some values also did not stick, and
    // with 5 when there are only differences.
    if (!refused.empty() || modelRefused) {
        return fail(ExitCode::Refused, "the laser refused some values (see above)");
    }
    if (!differ.empty()) {
        return fail(ExitCode::NotVerified, "the read-back differs from " + file);
    }
    c_.out << "Written and read back: " << changes.size() << " changed value"
           << (changes.size() == 1 ? "" : "s") << " now held by the laser\n";
    return ExitCode::Done;
}

std::optional<ExitCode> Jobs::downloadLog() {
    auto& ctx = s_.ctx();
    auto& log = ctx.eventLog;
    // startDownload only begins the transfer; the entries arrive during the await below.
    log.startDownload();
    std::size_t shown = SIZE_MAX;
    std::size_t shownDone = SIZE_MAX;
    const auto drawProgress = [&] {
        if (!c_.errTerminal) {
            return;
        }
        const std::size_t total = std::max<std::size_t>(log.entryCount, 1);
        const std::size_t done = std::min<std::size_t>(log.cursor, total);
        // For example, 50 of 200 entries fill 10 of the 40 places; an entry count of 0 is taken as
        // 1, so there is no division by zero.
        const std::size_t filled = done * kProgressWidth / total;
        // The bar is redrawn only when it grows or the download reaches its end, so the terminal
        // is not flooded.
        if (filled != shown || (done == total && done != shownDone)) {
            shown = filled;
            shownDone = done;
            c_.err << "\rEvent log [" << std::string(filled, '#')
                   << std::string(kProgressWidth - filled, '.') << "] " << done << '/'
                   << log.entryCount << std::flush;
        }
    };
    // The log window's own rule ends the download when the link goes down, and the link
    // watch when a request goes unanswered; an entry that does not come although the laser
    // answers (an error report, say) ends it after the same time.
    const core::Millis stallMs =
        ctx.engine.responseAllowance(link::code(Command::GetLogEntry)) + s_.reconnectAllowance();
    // The stall clock restarts whenever the log cursor moves.
    std::uint32_t cursor = log.cursor;
    core::Millis movedAt = s_.now();
    bool stalled = false;
    const bool ended = s_.await(
        [&] {
            drawProgress();
            if (log.cursor != cursor) {
                cursor = log.cursor;
                movedAt = s_.now();
            }
            stalled = log.downloading() && s_.now() - movedAt > stallMs;
            return !log.downloading() || stalled;
        },
        // Every entry the protocol can name, each within its allowance.
        static_cast<core::Millis>(service::EventLog::kLastEntry) * stallMs);
    // On the overall limit, kLastEntry times the stall time, or on a stall, the download is
    // cancelled.
    if (!ended || stalled) {
        log.cancelDownload();
    }
    // A fast laser can send the last answers within one pass of the loop: show where it ended.
    drawProgress();
    if (c_.errTerminal) {
        c_.err << '\n';
    }
    const std::string outcome = text(ctx.windows.log, "LogProgressBar");
    // A stall while the link is still up means the laser kept answering without giving entries, so
    // it is reported as a refusal (4) rather than as a lost link.
    if (stalled && !ctx.linkState.noComms) {
        return fail(ExitCode::Refused,
                    core::format("the event log download stopped (%s): the laser answers, but "
                                 "gave no further entry within %.1f s (%s)",
                                 outcome.c_str(), static_cast<double>(stallMs) / 1000.0,
                                 text(ctx.windows.comms, "RxErrPanel").c_str()));
    }
    // Any other end short of a finished download is reported as no answer, after the session has
    // been settled.
    if (!ended || stalled || ctx.linkState.noComms || outcome.rfind("Link lost", 0) == 0 ||
        outcome.rfind("Download cancelled", 0) == 0) {
        s_.settle();
        return noAnswer("the event log download (" + outcome + ")");
    }
    return std::nullopt;
}

ExitCode Jobs::log() {
    auto& ctx = s_.ctx();
    if (const auto failed = downloadLog()) {
        return *failed;
    }
    const std::string csv = service::eventLogCsv(ctx.eventLog, ctx.windows.log);
    if (!o_.csv) {
        c_.out << csv;
        c_.out.flush();
        return ExitCode::Done;
    }
    // The CSV is written to FILE.tmp first and then renamed over FILE, so FILE only ever receives
    // a completely written text; the temporary file is removed on failure.
    const std::string temporary = *o_.csv + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << csv;
        file.flush();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return fail(ExitCode::FileError, "cannot write " + *o_.csv);
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, *o_.csv, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return fail(ExitCode::FileError, "cannot write " + *o_.csv + ": " + ec.message());
    }
    // Say what the file holds: every entry the laser reported, and which of them it gave as
    // records.
    const auto written = static_cast<std::uint32_t>(std::count(csv.begin(), csv.end(), '\n') - 1);
    const std::uint32_t reported = ctx.eventLog.entryCount;
    // Records cannot outnumber the entries written, so their count is capped at that number.
    const std::uint32_t records = std::min(ctx.eventLog.recordsRead(), written);
    c_.out << "Wrote ";
    // For example, 10 written of 12 reported prints "10 of 12 event log entries", and with 8
    // records among 10 the bracket notes the 2 without a record.
    if (written < reported) {
        c_.out << written << " of " << reported << " event log entries";
    } else {
        c_.out << written << " event log " << (records == written ? "records" : "entries");
    }
    c_.out << " to " << *o_.csv;
    if (records != written) {
        c_.out << " (" << records << " of them records; the laser gave no record for the other "
               << written - records << ")";
    }
    c_.out << '\n';
    return ExitCode::Done;
}

ExitCode Jobs::bundle(bool linked) {
    auto& ctx = s_.ctx();
    service::BundleInputs in;
    // The settings file is located from --settings or from the environment's folder, not through
    // the session.
    in.settingsFile = o_.settingsDir.value_or(env_.settingsDir) / state::SettingsBlock::kFileName;
    in.versions = service::DiagnosticBundle::versionsText(env_.programVersion, ctx.laser.version);
    // The identity and the event log need the link; a failed log download leaves the CSV out but
    // still writes the bundle.
    if (linked) {
        in.identity =
            service::DiagnosticBundle::identityText(ctx.laser.version, ctx.laser.status.options);
        if (!downloadLog()) {
            in.eventLogCsv = service::eventLogCsv(ctx.eventLog, ctx.windows.log);
        }
    }
    in.trace = s_.recentTrace();
    in.linkEvents = s_.events();
    in.loggerFile = env_.loggerFile;
    // A logger file given by the environment wins; the linked logger's current file is used only
    // when none is given.
    if (!in.loggerFile && linked && !ctx.logger.currentFilePath().empty()) {
        in.loggerFile = ctx.logger.currentFilePath();
    }
    const auto unixTime = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const auto result = service::DiagnosticBundle::write(o_.args[0], in, unixTime);
    if (result.status != service::BundleResult::Status::Written) {
        return fail(ExitCode::FileError, "cannot write " + o_.args[0] + ": " + result.detail);
    }
    c_.out << "Wrote " << o_.args[0] << ":\n";
    for (const auto& f : result.files) {
        c_.out << "  " << f << '\n';
    }
    // Without a link the archive is still written and its files listed, and the job then ends with
    // exit code 3.
    if (!linked) {
        return fail(ExitCode::NoLink, "the laser did not answer: the bundle holds only what "
                                      "the program has on its own");
    }
    return ExitCode::Done;
}

} // namespace flc::cli
