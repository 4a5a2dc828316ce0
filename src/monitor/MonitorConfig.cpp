/*
 * Turns the monitor's TOML configuration into a MonitorConfig, checking every key, type and range
 * and reporting only the first fault as "source:line: reason". loadConfig reads the whole file and
 * passes its text to parseConfig along with the file's directory, which a relative password_file
 * is resolved against. parseConfig reports TOML syntax errors itself, then lets a Reader walk
 * [monitor], [prometheus], [mqtt], [discovery] and the [[laser]] tables in that order, each
 * filling its part of one MonitorConfig. After the lasers it refuses repeated names and repeated
 * share address and port pairs. A config comes back only when the Reader recorded no fault.
 */
#include "monitor/MonitorConfig.h"

#include "core/Baud.h"
#include "core/Text.h"

#include <toml++/toml.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace flc::monitor {

namespace {

// Poll interval bounds in milliseconds: 100 ms up to one hour.
constexpr std::int64_t kMinIntervalMs = 100;
constexpr std::int64_t kMaxIntervalMs = 3600 * 1000;
/// A search holds the card's discovery port for at least half a second: not more often.
constexpr std::int64_t kMinRefreshMs = 5 * 1000;
// Refresh upper bound: one day, 86,400,000 ms.
constexpr std::int64_t kMaxRefreshMs = 24 * 3600 * 1000;
// Longest name validName accepts.
constexpr std::size_t kMaxNameLength = 64;

/// Dotted IPv4 as the system reads it (inet_pton): four numbers 0-255 without leading zeros.
/// The connect and bind calls use that parser, so the file is held to the same one.
bool validIpv4(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return false; // the C parser would stop at it and read only what comes before
    }
    // inet_pton reads a terminated C string, so the view is copied first; it returns 1 only for
    // text it takes as an address, and 0 for anything else.
    const std::string terminated(text);
    in_addr parsed{};
    return ::inet_pton(AF_INET, terminated.c_str(), &parsed) == 1;
}

/// "127.0.0.01": some programs read a leading zero as octal, the system refuses it.
bool leadingZero(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const bool partStart = i == 0 || text[i - 1] == '.';
        if (partStart && text[i] == '0' && text[i + 1] >= '0' && text[i + 1] <= '9') {
            return true;
        }
    }
    return false;
}

/// Why an address is refused: the general rule, and a leading zero named when there is one.
std::string ipv4Reason(std::string_view key, std::string_view value, std::string_view rule) {
    // The %.*s form prints a string_view, which need not be null-terminated, by passing its length
    // as an int.
    std::string reason = core::format("'%.*s' must be %.*s", static_cast<int>(key.size()),
                                      key.data(), static_cast<int>(rule.size()), rule.data());
    if (leadingZero(value)) {
        reason += " (a number in it has a leading zero)";
    }
    return reason;
}

/// Names become Prometheus label values and MQTT topic levels: keep them plain.
bool validName(std::string_view name) {
    // Empty names and names over 64 characters are refused before the characters are scanned.
    if (name.empty() || name.size() > kMaxNameLength) {
        return false;
    }
    // Only ASCII letters, digits, '-', '_' and '.' pass, so "cutter 1" or "a/b" is refused.
    for (const char ch : name) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                           (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '.';
        if (!plain) {
            return false;
        }
    }
    return true;
}

/// No MQTT wildcards, no empty levels.
bool validTopicPrefix(std::string_view prefix) {
    // A leading or trailing '/' or a "//" would make an empty topic level: "plant/lasers" passes,
    // "plant//lasers" does not.
    if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' ||
        prefix.find("//") != std::string_view::npos) {
        return false;
    }
    for (const char ch : prefix) {
        // '+' and '#' are the MQTT wildcards; control characters below 0x20 are refused too.
        if (ch == '+' || ch == '#' || static_cast<unsigned char>(ch) < 0x20) {
            return false;
        }
    }
    return true;
}

/// Reads one table, remembering the first fault with its line.
class Reader {
public:
    // source_ is only a view, so the text passed in must outlive the Reader; it names the source
    // in each message, and baseDir_ anchors relative password files.
    Reader(std::string_view source, std::filesystem::path baseDir)
        : source_(source), baseDir_(std::move(baseDir)) {}

    [[nodiscard]] bool failed() const { return !error_.empty(); }
    [[nodiscard]] const std::string& error() const { return error_; }

    void fail(const toml::node& at, const std::string& reason) { fail(lineOf(at), reason); }
    void fail(int line, const std::string& reason) {
        // Only the first fault is kept, so later checks still run but their messages are dropped;
        // the one reported is the first found in the order the sections are read.
        if (error_.empty()) {
            error_ = core::format("%.*s:%d: %s", static_cast<int>(source_.size()), source_.data(),
                                  line, reason.c_str());
        }
    }
    // The line of the node's start in the source, as toml++ records it.
    static int lineOf(const toml::node& n) { return static_cast<int>(n.source().begin.line); }

    /// Refuses keys the table does not know: a misspelt key would otherwise be ignored.
    void onlyKeys(const toml::table& table, std::string_view where,
                  std::initializer_list<std::string_view> known) {
        // Each key is compared against every known name; each unknown key calls fail, though only
        // the first fault survives.
        for (auto&& [key, node] : table) {
            bool ok = false;
            for (const std::string_view k : known) {
                ok = ok || key.str() == k;
            }
            if (!ok) {
                fail(node,
                     core::format("unknown key '%.*s' in %.*s", static_cast<int>(key.str().size()),
                                  key.str().data(), static_cast<int>(where.size()), where.data()));
            }
        }
    }

    // An absent key gives nullopt with no fault, so callers use value_or to keep defaults; a
    // present key of the wrong type gives nullopt and records a fault.
    std::optional<std::string> text(const toml::table& t, std::string_view key) {
        const toml::node* n = t.get(key);
        if (n == nullptr) {
            return std::nullopt;
        }
        if (const auto* s = n->as_string()) {
            return s->get();
        }
        fail(*n, core::format("'%.*s' must be a quoted text", static_cast<int>(key.size()),
                              key.data()));
        return std::nullopt;
    }

    std::optional<std::int64_t> integer(const toml::table& t, std::string_view key,
                                        std::int64_t min, std::int64_t max) {
        const toml::node* n = t.get(key);
        if (n == nullptr) {
            return std::nullopt;
        }
        // A non-integer such as 5.0 or "5" gets the same message as a number out of range.
        const auto* i = n->as_integer();
        if (i == nullptr || i->get() < min || i->get() > max) {
            fail(*n, core::format("'%.*s' must be a whole number from %lld to %lld",
                                  static_cast<int>(key.size()), key.data(),
                                  static_cast<long long>(min), static_cast<long long>(max)));
            return std::nullopt;
        }
        return i->get();
    }

    std::optional<bool> flag(const toml::table& t, std::string_view key) {
        const toml::node* n = t.get(key);
        if (n == nullptr) {
            return std::nullopt;
        }
        // Only TOML booleans count: "yes" or 1 is refused.
        if (const auto* b = n->as_boolean()) {
            return b->get();
        }
        fail(*n, core::format("'%.*s' must be true or false", static_cast<int>(key.size()),
                              key.data()));
        return std::nullopt;
    }

    /// "A.B.C.D:PORT" (port required) into its parts.
    bool listen(const toml::table& t, std::string_view key, std::string& address,
                std::uint16_t& port) {
        const auto value = text(t, key);
        if (!value) {
            return false;
        }
        // The split is at the last colon; with no colon, substr(0, npos) puts the whole value into
        // the message.
        const std::size_t colon = value->rfind(':');
        const auto bad = [&] {
            fail(*t.get(key), ipv4Reason(key, value->substr(0, colon),
                                         "an IPv4 address and a port, e.g. \"127.0.0.1:9775\""));
            return false;
        };
        if (colon == std::string::npos || !validIpv4(value->substr(0, colon))) {
            return bad();
        }
        // The port here may be 0, unlike a laser address, whose port must be 1 to 65535.
        const auto p = core::parseTyped(value->substr(colon + 1), 0, 65535, 10);
        if (p.status != core::NumberStatus::Ok) {
            return bad();
        }
        // The outputs are written only on success, so a bad value leaves the defaults in place.
        address = value->substr(0, colon);
        port = static_cast<std::uint16_t>(p.value);
        return true;
    }

    /// A number of seconds (whole or not) within [min, max] milliseconds, in milliseconds.
    std::optional<core::Millis> duration(const toml::table& t, std::string_view key,
                                         std::int64_t min, std::int64_t max) {
        const toml::node* n = t.get(key);
        if (n == nullptr) {
            return std::nullopt;
        }
        // Whole and fractional numbers are both accepted: poll_interval = 2 and poll_interval =
        // 0.25 both work.
        std::optional<double> seconds;
        if (const auto* f = n->as_floating_point()) {
            seconds = f->get();
        } else if (const auto* i = n->as_integer()) {
            seconds = static_cast<double>(i->get());
        }
        // Writing the lower test as !(ms >= min) also refuses NaN, since every comparison with NaN
        // is false; 0.25 s gives 250 ms, inside [100, 3600000].
        const double ms = seconds.value_or(-1.0) * 1000.0;
        if (!seconds || !(ms >= static_cast<double>(min)) || ms > static_cast<double>(max)) {
            fail(*n, core::format("'%.*s' must be a number of seconds from %g to %g",
                                  static_cast<int>(key.size()), key.data(),
                                  static_cast<double>(min) / 1000.0,
                                  static_cast<double>(max) / 1000.0));
            return std::nullopt;
        }
        // Rounds to the nearest millisecond: 1.2345 s is 1234.5 ms, plus 0.5 truncates to 1235.
        return static_cast<core::Millis>(ms + 0.5);
    }

    void monitor(const toml::table& t, MonitorConfig& config) {
        // Without poll_interval the MonitorConfig default stays.
        onlyKeys(t, "[monitor]", {"poll_interval"});
        if (const auto ms = duration(t, "poll_interval", kMinIntervalMs, kMaxIntervalMs)) {
            config.pollIntervalMs = *ms;
        }
    }

    void discovery(const toml::table& t, DiscoveryConfig& d) {
        onlyKeys(t, "[discovery]", {"card", "refresh"});
        const auto card = text(t, "card");
        // The extra message is given only when no fault is recorded yet, e.g. not after card = 5
        // was already refused as not a text.
        if (!card || card->empty()) {
            if (!failed()) {
                fail(t, "[discovery] needs 'card', the network card to search on (its name or "
                        "address)");
            }
            return;
        }
        // Having a [discovery] table with a card is what turns the search on; refresh cannot be
        // set below 5 s.
        d.enabled = true;
        d.card = *card;
        if (const auto seconds = duration(t, "refresh", kMinRefreshMs, kMaxRefreshMs)) {
            d.refreshMs = *seconds;
        }
    }

    void prometheus(const toml::table& t, PrometheusConfig& p) {
        onlyKeys(t, "[prometheus]", {"enabled", "listen"});
        // A [prometheus] table is on unless enabled = false; listen is optional, and a bad one
        // records its own fault, so its return value is not needed.
        p.enabled = flag(t, "enabled").value_or(true);
        (void)listen(t, "listen", p.address, p.port);
    }

    void mqtt(const toml::table& t, MqttConfig& m) {
        onlyKeys(t, "[mqtt]",
                 {"enabled", "host", "port", "client_id", "topic_prefix", "username", "password",
                  "password_file", "keepalive", "tls", "ca_file", "ca_path", "cert_file",
                  "key_file"});
        // A disabled [mqtt] table may omit host; it then returns here, and none of its other keys
        // are checked beyond onlyKeys.
        m.enabled = flag(t, "enabled").value_or(true);
        const auto host = text(t, "host");
        if (!host || host->empty()) {
            if (!failed() && m.enabled) {
                fail(t, "[mqtt] needs 'host', the broker's name or address");
            }
            return;
        }
        m.host = *host;
        if (const auto port = integer(t, "port", 1, 65535)) {
            m.port = static_cast<std::uint16_t>(*port);
        }
        // The limit is 23 × 4 = 92 characters; an absent client_id keeps the default, which is
        // checked the same way.
        m.clientId = text(t, "client_id").value_or(m.clientId);
        if (m.clientId.empty() || m.clientId.size() > 23 * 4) {
            fail(*t.get("client_id"), "'client_id' must be 1 to 92 characters");
        }
        // An absent topic_prefix keeps the default, which must also pass validTopicPrefix.
        m.topicPrefix = text(t, "topic_prefix").value_or(m.topicPrefix);
        if (!validTopicPrefix(m.topicPrefix)) {
            fail(*t.get("topic_prefix"),
                 "'topic_prefix' must be topic levels without '+', '#' or empty levels");
        }
        m.username = text(t, "username").value_or("");
        const toml::node* password = t.get("password");
        const toml::node* passwordFile = t.get("password_file");
        // The password comes from the file itself or from a file beside it, never both; only a
        // password_file given as text is read.
        if (password != nullptr && passwordFile != nullptr) {
            fail(*passwordFile, "give 'password' or 'password_file', not both");
        } else if (password != nullptr) {
            m.password = text(t, "password").value_or("");
        } else if (passwordFile != nullptr) {
            if (const auto path = text(t, "password_file")) {
                readPassword(*passwordFile, *path, m.password);
            }
        }
        // Whichever password key is present, a username must be set as well.
        if ((password != nullptr || passwordFile != nullptr) && m.username.empty()) {
            fail(password != nullptr ? *password : *passwordFile, "a password needs a 'username'");
        }
        if (const auto keepalive = integer(t, "keepalive", 5, 3600)) {
            m.keepaliveSeconds = static_cast<int>(*keepalive);
        }
        m.caFile = text(t, "ca_file").value_or("");
        m.caPath = text(t, "ca_path").value_or("");
        m.certFile = text(t, "cert_file").value_or("");
        m.keyFile = text(t, "key_file").value_or("");
        // TLS is on by default only when a CA file or path is given; tls = true without either is
        // refused, the fault placed at the tls key if present, else at the table.
        m.tls = flag(t, "tls").value_or(!m.caFile.empty() || !m.caPath.empty());
        if (m.tls && m.caFile.empty() && m.caPath.empty()) {
            fail(t.get("tls") != nullptr ? *t.get("tls") : static_cast<const toml::node&>(t),
                 "TLS needs 'ca_file' or 'ca_path'");
        }
        // Comparing the two empty() results refuses a cert without a key or a key without a cert.
        if (m.certFile.empty() != m.keyFile.empty()) {
            fail(t, "'cert_file' and 'key_file' go together");
        }
    }

    // A relative path is taken from the config file's directory. Only the first line is read and a
    // trailing '\r' dropped, so a file saved with CRLF endings still works; an empty file gives an
    // empty password.
    void readPassword(const toml::node& at, const std::string& name, std::string& password) {
        std::filesystem::path path(name);
        if (path.is_relative()) {
            path = baseDir_ / path;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            fail(at, core::format("cannot read the password file %s", path.c_str()));
            return;
        }
        std::getline(in, password);
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
    }

    // The table's line is stored so the duplicate checks in parseConfig can point at this laser.
    void laser(const toml::table& t, std::vector<LaserConfig>& lasers) {
        onlyKeys(t, "[[laser]]",
                 {"name", "address", "serial", "baud", "share_port", "share_address"});
        LaserConfig l;
        l.line = lineOf(t);
        const auto name = text(t, "name");
        if (!name) {
            fail(t, "a [[laser]] needs a 'name'");
            return;
        }
        if (!validName(*name)) {
            fail(*t.get("name"), "'name' must be 1 to 64 letters, digits, '-', '_' or '.'");
            return;
        }
        l.name = *name;
        const auto address = text(t, "address");
        const auto serial = text(t, "serial");
        // Exactly one of the two: both given or neither is refused.
        if (address.has_value() == serial.has_value()) {
            fail(t, core::format("laser '%s' needs either 'address' or 'serial'", l.name.c_str()));
            return;
        }
        if (address) {
            l.kind = LaserConfig::Kind::Tcp;
            const std::size_t colon = address->find(':');
            l.address = address->substr(0, colon);
            bool ok = validIpv4(l.address);
            if (ok && colon != std::string::npos) {
                const auto p = core::parseTyped(address->substr(colon + 1), 1, 65535, 10);
                ok = p.status == core::NumberStatus::Ok;
                l.port = static_cast<std::uint16_t>(p.value);
            }
            if (!ok) {
                fail(*t.get("address"),
                     core::format("laser '%s': ", l.name.c_str()) +
                         ipv4Reason("address", l.address,
                                    "an IPv4 address with an optional port, e.g. "
                                    "\"192.168.1.20\" or \"192.168.1.20:58176\""));
            }
            // A TCP laser with a baud key is refused, so the setting cannot be silently ignored.
            if (t.get("baud") != nullptr) {
                fail(*t.get("baud"), "'baud' belongs to a serial laser");
            }
        } else {
            l.kind = LaserConfig::Kind::Serial;
            l.device = *serial;
            // The device must be an absolute path, starting with '/'.
            if (l.device.empty() || l.device.front() != '/') {
                fail(*t.get("serial"), "'serial' must be a device path, e.g. \"/dev/ttyUSB0\"");
            }
            if (const toml::node* b = t.get("baud")) {
                const auto* i = b->as_integer();
                // The range is checked before narrowing to int32, so a large integer cannot wrap
                // into a rate indexOfBaud knows.
                const bool ok = i != nullptr && i->get() >= 0 &&
                                i->get() <= std::numeric_limits<std::int32_t>::max() &&
                                core::indexOfBaud(static_cast<std::int32_t>(i->get()));
                if (!ok) {
                    fail(*b, "'baud' must be one of " + core::baudList());
                } else {
                    l.baud = static_cast<std::int32_t>(i->get());
                }
            }
        }
        // share_port 0 is accepted here and left out of the duplicate check in parseConfig.
        if (const auto port = integer(t, "share_port", 0, 65535)) {
            l.sharePort = static_cast<std::uint16_t>(*port);
        }
        if (const auto shareAddress = text(t, "share_address")) {
            if (!validIpv4(*shareAddress)) {
                fail(*t.get("share_address"),
                     ipv4Reason("share_address", *shareAddress, "an IPv4 address"));
            }
            // Stored even when refused: the recorded fault keeps the config from being returned.
            l.shareAddress = *shareAddress;
        }
        // Added even after a fault that does not return early; a failed parse discards the whole
        // config.
        lasers.push_back(std::move(l));
    }

private:
    std::string_view source_;
    std::filesystem::path baseDir_;
    std::string error_;
};

} // namespace

// Compares only the connection fields, not name or line, so two entries that differ only in name
// count as the same link.
bool LaserConfig::sameLink(const LaserConfig& o) const {
    return kind == o.kind && address == o.address && port == o.port && device == o.device &&
           baud == o.baud && sharePort == o.sharePort && shareAddress == o.shareAddress;
}

std::string LaserConfig::describe() const {
    return kind == Kind::Tcp
               ? core::format("TCP %s:%u", address.c_str(), static_cast<unsigned>(port))
               : core::format("serial %s at %d baud", device.c_str(), baud);
}

ConfigResult parseConfig(std::string_view text, std::string_view source,
                         const std::filesystem::path& baseDir) {
    toml::table root;
    try {
        // A TOML syntax error arrives as toml::parse_error and is returned in the same
        // "source:line: reason" form as the Reader's faults.
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        return {std::nullopt,
                core::format("%.*s:%d: %.*s", static_cast<int>(source.size()), source.data(),
                             static_cast<int>(e.source().begin.line),
                             static_cast<int>(e.description().size()), e.description().data())};
    }
    Reader r(source, baseDir);
    MonitorConfig config;
    // Any top-level key or table other than these five is refused.
    r.onlyKeys(root, "the file", {"monitor", "prometheus", "mqtt", "discovery", "laser"});
    // A section of the wrong type records a fault and yields nullptr, so its reader is skipped.
    const auto section = [&](std::string_view key) -> const toml::table* {
        const toml::node* n = root.get(key);
        if (n == nullptr) {
            return nullptr;
        }
        if (n->as_table() == nullptr) {
            r.fail(*n, core::format("'%.*s' must be a [%.*s] table", static_cast<int>(key.size()),
                                    key.data(), static_cast<int>(key.size()), key.data()));
        }
        return n->as_table();
    };
    // The sections are read in this fixed order, which decides whose fault wins when several are
    // wrong.
    if (const toml::table* t = section("monitor")) {
        r.monitor(*t, config);
    }
    if (const toml::table* t = section("prometheus")) {
        r.prometheus(*t, config.prometheus);
    }
    if (const toml::table* t = section("mqtt")) {
        r.mqtt(*t, config.mqtt);
    }
    if (const toml::table* t = section("discovery")) {
        r.discovery(*t, config.discovery);
    }
    // [[laser]] makes an array of tables; laser = 5, or an array holding non-tables, is refused.
    if (const toml::node* n = root.get("laser")) {
        const toml::array* list = n->as_array();
        if (list == nullptr) {
            r.fail(*n, "lasers are [[laser]] tables");
        } else {
            for (const toml::node& item : *list) {
                if (const toml::table* t = item.as_table()) {
                    r.laser(*t, config.lasers);
                } else {
                    r.fail(item, "lasers are [[laser]] tables");
                }
            }
        }
    }
    // Checks across lasers run after all are read; share points are keyed by address text and
    // port, so the same port on two different addresses is allowed.
    std::set<std::string> names;
    std::set<std::pair<std::string, std::uint16_t>> shares;
    for (const LaserConfig& l : config.lasers) {
        if (!names.insert(l.name).second) {
            r.fail(l.line, core::format("a second laser named '%s'", l.name.c_str()));
        }
        // sharePort is optional: unset or 0 is skipped.
        if (l.sharePort && *l.sharePort != 0 &&
            !shares.insert({l.shareAddress, *l.sharePort}).second) {
            r.fail(l.line, core::format("laser '%s': share_port %u is already another laser's",
                                        l.name.c_str(), static_cast<unsigned>(*l.sharePort)));
        }
    }
    // Only a file with no recorded fault yields a config.
    if (r.failed()) {
        return {std::nullopt, r.error()};
    }
    return {std::move(config), {}};
}

ConfigResult loadConfig(const std::filesystem::path& file) {
    // Binary mode hands the bytes to the parser unchanged; the whole file is read at once through
    // rdbuf.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {std::nullopt, core::format("%s: cannot read the file", file.c_str())};
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The path text names the source in messages; its parent directory is the base for relative
    // password files.
    return parseConfig(text.str(), file.string(), file.parent_path());
}

} // namespace flc::monitor
