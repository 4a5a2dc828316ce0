/*
 * Interprets one text command line at a time: it splits the line into words, matches the first
 * word without regard to case, and checks the arguments against fixed ranges before changing the
 * LaserModel's state or configuration, the FaultInjector, or the optional boot loader. Each
 * handler checks all its arguments before it changes anything and returns a ControlReply whose
 * text starts with "ok" or "error: ". A few replies also ask the caller to close the connection or
 * to send bytes at once. Read-only commands report the model's counters, the link's statistics and
 * the network settings.
 */
#include "ControlChannel.h"

#include "NetworkInfo.h"
#include "link/CommandTable.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace q7sim {

namespace {

// Returned whole by help without going through ok(), which is why the text carries its own "ok"
// prefix; like every reply it is a single line.
constexpr const char* kHelp =
    "ok commands: key|emission|modulation|plc|external-setpoint on|off; ext-power N; "
    "alarm N(0-15) on|off; warning N(0-10) on|off; firmware N; ad-firmware N; "
    "cooling water|air; rated-power W; variant hs|rs|msq; ric on|off; serial TEXT; "
    "laser-type TEXT; network; discovery count; "
    "boot state|last|start|abort|ignore-magic N|drop-ack N|none; "
    "option xpr|pse|can|ipm|enet on|off; access 0-3; "
    "passcode supervisor|service|manufacturer|master CODE; setting N VALUE; "
    "temp CHANNEL C|or; humidity RH; osm-humidity-sensor on|off; power-limits MIN MAX; log size "
    "N|fill N|clear; "
    "fault drop N|drop-every N|delay MS|corrupt N|stray N|split K|pad N|garbage N|close "
    "[next]|none; status; stats; overlaps; help";

// ok and error build replies with no bytes to send and no close request; ok with no text gives a
// plain "ok".
ControlReply ok(std::string text = {}) {
    return {text.empty() ? "ok" : "ok " + text, {}, false};
}
ControlReply error(const std::string& why) {
    return {"error: " + why, {}, false};
}

// Lowers only A to Z, so other bytes pass unchanged and no locale is consulted.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return s;
}

// Accepts only a whole decimal integer inside [min, max]. Leading blanks, a '+' sign, trailing
// text and a value too large for long long all fail; e.g. "12x" and "-5" with min 0 both give
// nullopt.
std::optional<long long> integer(const std::string& text, long long min, long long max) {
    long long v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc{} || ptr != end || v < min || v > max) {
        return std::nullopt;
    }
    return v;
}

// from_chars may read "nan" or "inf". The negated range test rejects both, since every comparison
// with NaN is false, and callers narrow the range further.
std::optional<double> real(const std::string& text) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc{} || ptr != end || !(v > -1000.0 && v < 1000.0)) {
        return std::nullopt;
    }
    return v;
}

// Case-insensitive: "ON" and "Off" both work.
std::optional<bool> onOff(const std::string& word) {
    const std::string w = lower(word);
    if (w == "on") {
        return true;
    }
    if (w == "off") {
        return false;
    }
    return std::nullopt;
}

std::string range(long long min, long long max) {
    return std::to_string(min) + ".." + std::to_string(max);
}

} // namespace

// Separators are space, tab and carriage return. Runs of them collapse, and a newline stays inside
// a word. "  key\ton\r" gives {"key", "on"}, and a blank line gives no words.
std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            words.emplace_back(line.substr(start, i - start));
        }
    }
    return words;
}

// Masks a passcode line for logging: the role word stays, and every later word becomes stars of
// the same length, so "passcode master 1234" logs as "passcode master ****". The line is rebuilt
// from words, so its spacing is normalised; any other line is returned unchanged.
std::string loggable(std::string_view line) {
    const std::vector<std::string> words = splitWords(line);
    if (words.empty() || lower(words[0]) != "passcode") {
        return std::string(line);
    }
    std::string out = words[0];
    for (std::size_t i = 1; i < words.size(); ++i) {
        out += ' ';
        out += i == 1 ? words[i] : std::string(words[i].size(), '*');
    }
    return out;
}

ControlReply ControlChannel::execute(std::string_view line, std::int64_t nowMs) {
    // The length is checked on the raw line, before any splitting.
    if (line.size() > kMaxLineLength) {
        return error("line too long");
    }
    const std::vector<std::string> words = splitWords(line);
    if (words.empty()) {
        return error("empty command (try help)");
    }
    return dispatch(words, nowMs);
}

ControlReply ControlChannel::dispatch(const std::vector<std::string>& words, std::int64_t nowMs) {
    // Only the command word is lowered here; each handler decides whether its own arguments are
    // case-sensitive.
    const std::string cmd = lower(words[0]);
    const std::size_t argc = words.size() - 1;
    // arg(n) copies the word and does no bounds check, so each use below is guarded by an argc
    // test first.
    const auto arg = [&words](std::size_t n) { return words[n]; };

    if (cmd == "help") {
        return {kHelp, {}, false};
    }
    if (cmd == "status") {
        return ok(model_.summary() + " client=" + (link_.clientConnected ? "yes" : "no") +
                  " faults=" + faults_.describe().substr(1));
    }
    if (cmd == "stats") {
        return ok(stats());
    }
    if (cmd == "overlaps") {
        return ok("overlapping=" + std::to_string(link_.overlapping));
    }
    if (cmd == "fault") {
        return fault(words);
    }
    if (cmd == "boot") {
        return bootCommand(words, nowMs);
    }
    if (cmd == "network") {
        return argc == 0 ? ok(network()) : error("usage: network");
    }
    if (cmd == "discovery") {
        if (argc != 1 || lower(arg(1)) != "count") {
            return error("usage: discovery count");
        }
        // discovery_ and boot_ may be null on a link without an Ethernet interface.
        if (discovery_ == nullptr) {
            return error("no Ethernet interface on this link");
        }
        const DiscoveryCounters& c = discovery_->counters();
        return ok("answered=" + std::to_string(c.answered) + " ignored=" +
                  std::to_string(c.ignored) + " applied=" + std::to_string(c.applied));
    }

    // Switches: NAME on|off
    using Setter = void (LaserModel::*)(bool, std::int64_t);
    // The five switch commands share one setter signature, so one table of member-function
    // pointers serves all of them.
    static const std::array<std::pair<const char*, Setter>, 5> switches{{
        {"key", &LaserModel::setKeySwitch},
        {"emission", &LaserModel::setEmissionRequest},
        {"modulation", &LaserModel::setModulation},
        {"plc", &LaserModel::setPlcControl},
        {"external-setpoint", &LaserModel::setExternalSetpoint},
    }};
    for (const auto& [name, setter] : switches) {
        if (cmd == name) {
            // Exactly one argument, on or off; anything else leaves the model untouched.
            const auto on = argc == 1 ? onOff(arg(1)) : std::nullopt;
            if (!on) {
                return error(cmd + " needs on or off");
            }
            (model_.*setter)(*on, nowMs);
            return ok();
        }
    }

    if (cmd == "alarm" || cmd == "warning") {
        const bool isAlarm = cmd == "alarm";
        // The last valid index comes from the condition counts, so the range in the usage text
        // follows them.
        const long long last = isAlarm ? kAlarmCount - 1 : kWarningCount - 1;
        const auto n = argc == 2 ? integer(arg(1), 0, last) : std::nullopt;
        const auto on = argc == 2 ? onOff(arg(2)) : std::nullopt;
        if (!n || !on) {
            return error("usage: " + cmd + " " + range(0, last) + " on|off");
        }
        if (isAlarm) {
            model_.setAlarmCondition(static_cast<std::size_t>(*n), *on, nowMs);
        } else {
            model_.setWarningCondition(static_cast<std::size_t>(*n), *on, nowMs);
        }
        return ok();
    }
    if (cmd == "ext-power") {
        // Tenths of a percent: 0..1000 means 0 to 100.0 %.
        const auto v = argc == 1 ? integer(arg(1), 0, 1000) : std::nullopt;
        if (!v) {
            return error("usage: ext-power 0..1000 (tenths of a percent)");
        }
        model_.setExternalPower(static_cast<std::uint16_t>(*v));
        return ok();
    }
    if (cmd == "firmware" || cmd == "ad-firmware") {
        // These firmware words are limited to 24 bits, 0xFFFFFF.
        const auto v = argc == 1 ? integer(arg(1), 0, 0xFFFFFF) : std::nullopt;
        if (!v) {
            return error("usage: " + cmd + " 0..16777215");
        }
        (cmd == "firmware" ? model_.config().firmware : model_.config().adFirmware) =
            static_cast<std::uint32_t>(*v);
        return ok();
    }
    if (cmd == "cooling") {
        const std::string w = argc == 1 ? lower(arg(1)) : std::string{};
        if (w != "water" && w != "air") {
            return error("usage: cooling water|air");
        }
        model_.config().waterCooled = w == "water";
        return ok();
    }
    if (cmd == "rated-power") {
        const auto v = argc == 1 ? integer(arg(1), 1, 65535) : std::nullopt;
        if (!v) {
            return error("usage: rated-power 1..65535 (watts)");
        }
        model_.config().ratedPower = static_cast<std::uint16_t>(*v);
        return ok();
    }
    if (cmd == "variant") {
        const std::string w = argc == 1 ? lower(arg(1)) : std::string{};
        if (w != "hs" && w != "rs" && w != "msq") {
            return error("usage: variant hs|rs|msq");
        }
        // Stores a single letter: rs gives 'R', msq gives 'M' and hs gives 'H'.
        model_.config().variant = w == "rs" ? 'R' : w == "msq" ? 'M' : 'H';
        return ok();
    }
    if (cmd == "ric") {
        const auto on = argc == 1 ? onOff(arg(1)) : std::nullopt;
        if (!on) {
            return error("ric needs on or off");
        }
        model_.config().ricFitted = *on;
        return ok();
    }
    if (cmd == "serial") {
        // Exactly one word is required, so a serial cannot contain blanks.
        if (argc != 1 || arg(1).size() > 20) {
            return error("usage: serial TEXT (up to 20 characters)");
        }
        model_.config().serial = arg(1);
        return ok();
    }
    if (cmd == "laser-type") {
        std::string text;
        // Joins every argument with single spaces, so a type may contain blanks, but each run of
        // blanks shrinks to one.
        for (std::size_t i = 1; i <= argc; ++i) {
            text += (i > 1 ? " " : "") + arg(i);
        }
        if (text.empty() || text.size() > 40) {
            return error("usage: laser-type TEXT (1 to 40 characters)");
        }
        model_.config().laserType = text;
        return ok();
    }
    if (cmd == "option") {
        const std::string name = argc == 2 ? lower(arg(1)) : std::string{};
        const auto on = argc == 2 ? onOff(arg(2)) : std::nullopt;
        LaserOptions& o = model_.config().options;
        // An unknown name, including the empty one left when argc is not 2, yields nullptr and the
        // usage error.
        bool* flag = name == "xpr"    ? &o.xpr
                     : name == "pse"  ? &o.pse
                     : name == "can"  ? &o.can
                     : name == "ipm"  ? &o.ipm
                     : name == "enet" ? &o.enet
                                      : nullptr;
        if (flag == nullptr || !on) {
            return error("usage: option xpr|pse|can|ipm|enet on|off");
        }
        *flag = *on;
        return ok();
    }
    if (cmd == "access") {
        const auto v = argc == 1 ? integer(arg(1), 0, 3) : std::nullopt;
        if (!v) {
            return error("usage: access 0..3");
        }
        model_.setAccessLevel(static_cast<std::uint8_t>(*v));
        return ok();
    }
    if (cmd == "passcode") {
        const std::string who = argc == 2 ? lower(arg(1)) : std::string{};
        // The code length is checked before the role, so a bad role with a valid code reaches the
        // second usage message.
        if (argc != 2 || arg(2).empty() || arg(2).size() > 4) {
            return error("usage: passcode supervisor|service|manufacturer|master CODE (1-4 "
                         "characters)");
        }
        LaserConfig& c = model_.config();
        // Supervisor, service and manufacturer map to passcodes 0, 1 and 2; master has its own
        // field.
        std::string* code = who == "supervisor"     ? &c.passcodes[0]
                            : who == "service"      ? &c.passcodes[1]
                            : who == "manufacturer" ? &c.passcodes[2]
                            : who == "master"       ? &c.masterPasscode
                                                    : nullptr;
        if (code == nullptr) {
            return error("usage: passcode supervisor|service|manufacturer|master CODE");
        }
        *code = arg(2);
        return ok();
    }
    if (cmd == "setting") {
        const auto index = argc == 2 ? integer(arg(1), 0, kSettingCount - 1) : std::nullopt;
        // The value must fit in int32 before the narrowing cast below.
        const auto value = argc == 2 ? integer(arg(2), INT32_MIN, INT32_MAX) : std::nullopt;
        if (!index || !value) {
            return error("usage: setting 0..99 VALUE");
        }
        model_.forceSetting(static_cast<std::size_t>(*index), static_cast<std::int32_t>(*value));
        return ok();
    }
    if (cmd == "temp") {
        const auto channel = argc == 2 ? integer(arg(1), 0, 255) : std::nullopt;
        // The channel is first read as 0..255 and then mapped to a sensor; a channel without a
        // sensor gives nullopt and the usage error. arg(2) is read only after this, when argc is
        // known to be 2.
        const auto sensor =
            channel ? Sensors::fromChannel(static_cast<std::uint8_t>(*channel)) : std::nullopt;
        if (!sensor) {
            return error("usage: temp 3..7|12|13 CELSIUS|or");
        }
        // "or", in any case, marks the sensor out of range instead of setting a temperature.
        if (lower(arg(2)) == "or") {
            model_.setSensorOutOfRange(*sensor, true, nowMs);
            return ok();
        }
        const auto c = real(arg(2));
        if (!c || *c < 0.0 || *c > 150.0) {
            return error("temperature must be 0..150 or 'or'");
        }
        model_.setTemperature(*sensor, *c, nowMs);
        return ok();
    }
    if (cmd == "humidity") {
        const auto v = argc == 1 ? real(arg(1)) : std::nullopt;
        if (!v || *v < 0.0 || *v > 100.0) {
            return error("usage: humidity 0..100");
        }
        model_.setHumidity(*v, nowMs);
        return ok();
    }
    if (cmd == "osm-humidity-sensor") {
        // Compared as typed, unlike onOff, so only lower-case on and off are accepted.
        if (argc != 1 || (arg(1) != "on" && arg(1) != "off")) {
            return error("usage: osm-humidity-sensor on|off");
        }
        model_.setOpticalHumidityFitted(arg(1) == "on");
        return ok();
    }
    if (cmd == "power-limits") {
        const auto min = argc == 2 ? integer(arg(1), 0, 1000) : std::nullopt;
        const auto max = argc == 2 ? integer(arg(2), 0, 1000) : std::nullopt;
        // MIN may equal MAX; MIN above MAX is rejected.
        if (!min || !max || *min > *max) {
            return error("usage: power-limits MIN MAX (0..1000, MIN <= MAX)");
        }
        model_.setPowerLimits(static_cast<std::uint16_t>(*min), static_cast<std::uint16_t>(*max));
        return ok();
    }
    if (cmd == "log") {
        // clear takes no number. size and fill each take one bounded by EventLog::kCapacity, with
        // size allowing 0 and fill starting at 1. A missing or bad number falls through to the
        // usage error.
        const std::string what = argc >= 1 ? lower(arg(1)) : std::string{};
        if (what == "clear" && argc == 1) {
            model_.clearLog();
            return ok();
        }
        const auto max = static_cast<long long>(EventLog::kCapacity);
        if (what == "size" && argc == 2) {
            if (const auto n = integer(arg(2), 0, max)) {
                model_.resetLog(static_cast<std::size_t>(*n), nowMs);
                return ok();
            }
        }
        if (what == "fill" && argc == 2) {
            if (const auto n = integer(arg(2), 1, max)) {
                model_.fillLog(static_cast<std::size_t>(*n), nowMs);
                return ok();
            }
        }
        return error("usage: log size 0..65535 | log fill 1..65535 | log clear");
    }
    // Echoes at most the first 40 characters of the command as typed.
    return error("unknown command '" + words[0].substr(0, 40) + "' (try help)");
}

ControlReply ControlChannel::fault(const std::vector<std::string>& words) {
    // words[1] may be absent; kind is then empty and ends in the final usage error.
    const std::string kind = words.size() >= 2 ? lower(words[1]) : std::string{};
    if (kind == "none" && words.size() == 2) {
        faults_.clear();
        return ok();
    }
    // "fault close" asks the caller to close now through closeNow; "fault close next" tells the
    // injector to close after the next request.
    if (kind == "close") {
        if (words.size() == 2) {
            ControlReply r = ok();
            r.closeNow = true;
            return r;
        }
        if (words.size() == 3 && lower(words[2]) == "next") {
            faults_.closeAfterNextRequest(true);
            return ok();
        }
        return error("usage: fault close [next]");
    }
    struct Kind {
        const char* name;
        long long min;
        long long max;
        void (FaultInjector::*set)(std::uint32_t);
    };
    // Each kind's bounds lie within the 0..1000000 that the parse below accepts, so this per-kind
    // range decides; split starts at 1.
    static const std::array<Kind, 7> kinds{{
        {"drop", 0, 1000000, &FaultInjector::dropNext},
        {"drop-every", 0, 1000000, &FaultInjector::dropEvery},
        {"delay", 0, 600000, &FaultInjector::delay},
        {"corrupt", 0, 1000000, &FaultInjector::corruptNext},
        {"stray", 0, 1000000, &FaultInjector::strayNext},
        {"split", 1, 300, &FaultInjector::split},
        {"pad", 0, 1000, &FaultInjector::pad},
    }};
    // -1 stands for a missing or malformed number (a plain value keeps GCC 12's
    // maybe-uninitialized analysis quiet, which misfires on std::optional here).
    long long value = -1;
    if (words.size() == 3) {
        // A missing number, or one outside 0..1000000, becomes -1, which is below every kind's
        // minimum. So "fault drop" alone gets its usage error, and "fault split 0" fails on
        // split's minimum of 1.
        value = integer(words[2], 0, 1000000).value_or(-1);
    }
    for (const Kind& k : kinds) {
        if (kind == k.name) {
            if (value < k.min || value > k.max) {
                return error(std::string("usage: fault ") + k.name + " " + range(k.min, k.max));
            }
            (faults_.*k.set)(static_cast<std::uint32_t>(value));
            return ok();
        }
    }
    if (kind == "garbage") {
        // The reply carries the garbage bytes in sendNow for the caller to send at once.
        if (value < 1 || value > 65536) {
            return error("usage: fault garbage 1..65536");
        }
        ControlReply r = ok();
        r.sendNow = faults_.garbage(static_cast<std::size_t>(value));
        return r;
    }
    return error("usage: fault drop|drop-every|delay|corrupt|stray|split|pad|garbage N, fault "
                 "close [next], fault none");
}

ControlReply ControlChannel::bootCommand(const std::vector<std::string>& words,
                                         std::int64_t nowMs) {
    const std::string what = words.size() >= 2 ? lower(words[1]) : std::string{};
    // Checked before any subcommand, so every boot command fails the same way on a link without an
    // interface.
    if (boot_ == nullptr) {
        return error("no Ethernet interface on this link");
    }
    if (words.size() == 2) {
        if (what == "state") {
            return ok(boot_->stateText());
        }
        if (what == "last") {
            if (!boot_->hasDownload()) {
                return ok("none");
            }
            const BootDownload& d = boot_->lastDownload();
            return ok("size=" + std::to_string(d.size) + " sum=" + std::to_string(d.sum) +
                      " firmware=" + NetworkInfo::versionText(d.firmware).substr(11));
        }
        if (what == "start") {
            // interfaceDown is false during Dally, so start is accepted there, and jump enters
            // AwaitMagic again.
            if (boot_->interfaceDown()) {
                return error("already in the boot loader");
            }
            boot_->jump(nowMs);
            return ok();
        }
        if (what == "abort") {
            if (!boot_->interfaceDown()) {
                return error("the boot loader is not running");
            }
            boot_->abort("aborted from the control channel");
            return ok();
        }
        // Clears both boot-loader faults; these are separate from the link faults that "fault
        // none" clears.
        if (what == "none") {
            boot_->ignoreMagic(0);
            boot_->dropAck(0);
            return ok();
        }
    }
    // A count of 0 switches the chosen fault off.
    if (words.size() == 3 && (what == "ignore-magic" || what == "drop-ack")) {
        const auto n = integer(words[2], 0, 1000000);
        if (!n) {
            return error("usage: boot " + what + " 0..1000000");
        }
        if (what == "ignore-magic") {
            boot_->ignoreMagic(static_cast<std::uint32_t>(*n));
        } else {
            boot_->dropAck(static_cast<std::uint32_t>(*n));
        }
        return ok();
    }
    return error("usage: boot state|last|start|abort|none, boot ignore-magic N, boot drop-ack N");
}

std::string ControlChannel::network() const {
    // The MAC text uses the same fixed prefix and low-byte-first order as BootLoader::mac; e.g.
    // setting 0x123456 gives 0A-5D-E3-56-34-12.
    const auto mac = static_cast<std::uint32_t>(model_.setting(setting::kMac));
    char macText[24];
    std::snprintf(macText, sizeof macText, "0A-5D-E3-%02X-%02X-%02X", mac & 0xFFU,
                  (mac >> 8) & 0xFFU, (mac >> 16) & 0xFFU);
    // mode is dhcp for any nonzero kEthernetMode setting.
    return std::string("mode=") +
           (model_.setting(setting::kEthernetMode) != 0 ? "dhcp" : "static") +
           " ip=" + NetworkInfo::dotted(model_.setting(setting::kCurrentIp)) +
           " mask=" + NetworkInfo::dotted(model_.setting(setting::kIpMask)) +
           " gateway=" + NetworkInfo::dotted(model_.setting(setting::kGateway)) +
           " mac=" + macText +
           " firmware=" + NetworkInfo::versionText(model_.config().ethernetFirmware).substr(11) +
           " serial=" + model_.config().serial + " type=" + model_.laserTypeText();
}

std::string ControlChannel::stats() const {
    const ModelCounters& c = model_.counters();
    std::string s = "requests=" + std::to_string(c.requests) +
                    " errors=" + std::to_string(c.errorReports) +
                    " responses=" + std::to_string(link_.responsesSent) +
                    " dropped=" + std::to_string(faults_.dropped()) +
                    " connections=" + std::to_string(link_.connections) + " codes=";
    bool first = true;
    // Lists only codes with a nonzero count, as code:count pairs joined by commas, e.g.
    // "codes=3:2,17:1"; with no such codes it prints "codes=-".
    for (std::size_t code = 0; code < c.perCode.size(); ++code) {
        if (c.perCode[code] != 0) {
            if (!first) {
                s += ',';
            }
            s += std::to_string(code);
            s += ':';
            s += std::to_string(c.perCode[code]);
            first = false;
        }
    }
    if (first) {
        s += "-";
    }
    return s;
}

} // namespace q7sim
