/*
 * Runs every monitored laser from one thread with a single poll() loop, alongside the Prometheus
 * exporter, the discovery search socket and a signal descriptor. Each pass() lets every LaserLink
 * do its timed work, publishes changed states to MQTT, starts a search when one is due, lays out
 * one pollfd array (fixed slots, then kPollSlots per laser), waits, and hands the results back to
 * the links and the finder. A search result adds, moves or drops lasers named by serial number.
 * reload() rebuilds the list from the file, keeping links whose settings did not change.
 * runMonitor parses arguments, routes signals into the loop, and repeats pass() until SIGTERM or
 * SIGINT.
 */
#include "monitor/Monitor.h"

#include "core/Text.h"
#include "platform/posix/PosixNetworkCards.h"
#include "platform/posix/PosixUdpSockets.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>

namespace flc::monitor {

namespace {

/// How often the MQTT side looks for changed lasers; a state is also sent again this often
/// when nothing changed, so that a late subscriber of a broker without persistence still learns.
constexpr core::Millis kPublishCheckMs = 250;
// With checks every 250 ms, an unchanged laser is skipped for 240 checks and then sent again.
constexpr core::Millis kRepublishMs = 60000;
// Caps each poll() wait, so a pass runs about once a second even when no descriptor or timer wakes
// it.
constexpr core::Millis kLongestWaitMs = 1000;

// Wall-clock seconds with a fraction, for timestamps shown to outside readers; timing inside the
// loop uses now(), which follows the steady clock.
double unixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void writeLine(std::string_view text) {
    // One write per line: the MQTT thread writes notes too.
    std::string line(text);
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// Printed to stdout for --help, and to stderr after an argument error.
const char* kUsage =
    "Usage: flc monitor [--config FILE] [--discover CARD] [--check]\n"
    "Polls every laser the configuration file lists or a search on a network card finds,\n"
    "serves their readings to Prometheus (/metrics) and publishes them to an MQTT broker,\n"
    "and offers each listed laser's link to a technician's program on a sharing port.\n"
    "SIGHUP reads the file again; SIGTERM ends.\n"
    "  --config FILE    the configuration (TOML; see docs/monitor.md)\n"
    "  --discover CARD  also poll the lasers that answer a search on this card (name or\n"
    "                   address), named by serial number; overrides [discovery] card\n"
    "  --check          read the file, say what is wrong with it, and exit\n";

/// "1 laser", "2 lasers".
std::string lasersText(std::size_t n) {
    // With n = 0 this gives "0 lasers"; only exactly 1 takes the singular.
    return core::format("%zu %s", n, n == 1 ? "laser" : "lasers");
}

/// Discovered lasers are named by serial number: only those that make a plain name.
bool plainName(const std::string& name) {
    // Accepts only ASCII letters, digits, '-', '_' and '.', and rejects an empty string. For
    // example "AB-12.3" passes and "AB 12" fails.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == '-' || ch == '_' || ch == '.';
    });
}

} // namespace

// epoch_ is the zero of now(): all Millis values in the loop count from construction and cannot
// jump when the wall clock is set.
Monitor::Monitor(std::filesystem::path configFile, Note note)
    : configFile_(std::move(configFile)), note_(std::move(note)),
      epoch_(std::chrono::steady_clock::now()) {}

Monitor::~Monitor() {
    stop();
}

core::Millis Monitor::now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 epoch_)
        .count();
}

void Monitor::noteLaser(const std::string& name, std::string_view text) {
    note_("laser " + name + ": " + std::string(text));
}

// The note lambda copies the name, so notes still carry it if the config changes. It captures
// this, so the link must not outlive the Monitor; lasers_ owns it. The period comes from config_,
// so config_ must already hold the new configuration.
std::unique_ptr<LaserLink> Monitor::makeLink(const LaserConfig& config) {
    const std::string name = config.name;
    return std::make_unique<LaserLink>(config, config_.pollIntervalMs,
                                       [this, name](std::string_view t) { noteLaser(name, t); });
}

// Without a file the defaults are used. A --discover card turns discovery on and replaces the
// file's card on every read, reloads included.
ConfigResult Monitor::readConfig() const {
    ConfigResult r =
        configFile_.empty() ? ConfigResult{MonitorConfig{}, {}} : loadConfig(configFile_);
    if (r.config && discoveryCard_) {
        r.config->discovery.enabled = true;
        r.config->discovery.card = *discoveryCard_;
    }
    return r;
}

// The UDP sockets, card lookup and finder are made once and kept. The card is checked before
// anything uses it, and nextSearchAt_ = now() makes the next pass start the first search.
bool Monitor::startDiscovery(std::string& why) {
    if (!config_.discovery.enabled) {
        return true;
    }
    if (!finder_) {
        udp_ = std::make_unique<platform::PosixUdpSockets>();
        cards_ = std::make_unique<platform::PosixNetworkCards>();
        finder_ = std::make_unique<LaserFinder>(*udp_, *cards_);
    }
    if (!finder_->checkCard(config_.discovery.card, why)) {
        why = "discovery: " + why;
        return false;
    }
    nextSearchAt_ = now();
    return true;
}

// Steps run in order and the first failure returns false with why set. Lasers started before a
// failure stay in lasers_ until stop(), which the destructor calls.
bool Monitor::start(std::string& why) {
    ConfigResult loaded = readConfig();
    if (!loaded.config) {
        why = loaded.error;
        return false;
    }
    config_ = std::move(*loaded.config);
    // Counts the start as a successful load and records its time for the metrics.
    facts_ = {true, unixNow()};
    if (!startDiscovery(why)) {
        return false;
    }
    for (const LaserConfig& c : config_.lasers) {
        auto link = makeLink(c);
        std::string problem;
        if (!link->start(problem)) {
            why = "laser " + c.name + ": " + problem;
            return false;
        }
        lasers_.push_back(std::move(link));
    }
    if (config_.prometheus.enabled) {
        http_ = std::make_unique<HttpExporter>([this] { return metricsText(); });
        if (!http_->start(config_.prometheus.address, config_.prometheus.port, why)) {
            why = "prometheus: " + why;
            return false;
        }
        note_(core::format("prometheus: metrics on http://%s:%u/metrics",
                           config_.prometheus.address.c_str(),
                           static_cast<unsigned>(http_->port())));
    }
    if (config_.mqtt.enabled) {
        mqtt_ = std::make_unique<MqttPublisher>(config_.mqtt, note_);
        if (!mqtt_->start(why)) {
            return false;
        }
    }
    note_(core::format("monitoring %s, one status cycle every %.1f s",
                       lasersText(lasers_.size()).c_str(),
                       static_cast<double>(config_.pollIntervalMs) / 1000.0));
    if (finder_) {
        note_(core::format("discovery: searching %s every %.0f s", config_.discovery.card.c_str(),
                           static_cast<double>(config_.discovery.refreshMs) / 1000.0));
    }
    return true;
}

// Linear search by name; returns the first match, or nullptr when no laser has that name.
LaserLink* Monitor::laser(std::string_view name) const {
    for (const auto& l : lasers_) {
        if (l->config().name == name) {
            return l.get();
        }
    }
    return nullptr;
}

// Takes a snapshot of every link in list order and renders it together with the reload facts.
std::string Monitor::metricsText() const {
    std::vector<LaserReadings> readings;
    readings.reserve(lasers_.size());
    for (const auto& l : lasers_) {
        readings.push_back(readingsOf(*l));
    }
    return renderPrometheus(readings, facts_);
}

// One turn of the loop. Returns true only when extraFd became readable, which tells the caller
// that signals are waiting.
bool Monitor::pass(core::Millis maxWaitMs, int extraFd) {
    core::Millis t = now();
    // wake starts at the capped wait and is pulled earlier by each laser, the MQTT check, the next
    // search and the HTTP library's timer.
    core::Millis wake = t + std::min(maxWaitMs, kLongestWaitMs);
    for (const auto& l : lasers_) {
        l->advance(t);
        wake = std::min(wake, l->wakeAt());
    }
    if (mqtt_) {
        publishMqtt(t);
        wake = std::min(wake, nextPublish_);
    }
    // Only one search runs at a time. When one is due it starts now; otherwise its time bounds the
    // wait.
    if (finder_ && !finder_->busy()) {
        if (t >= nextSearchAt_) {
            (void)finder_->search(config_.discovery.card);
        } else {
            wake = std::min(wake, nextSearchAt_);
        }
    }
    // Rebuilt on every pass because the laser list can change. Unused slots keep fd -1, which
    // poll() skips. With 2 lasers there are kFixedSlots + 6 entries, and laser 1 uses kFixedSlots
    // + 3 through + 5.
    fds_.assign(kFixedSlots + lasers_.size() * LaserLink::kPollSlots, pollfd{-1, 0, 0});
    fds_[0] = {extraFd, POLLIN, 0};
    if (finder_) {
        fds_[2] = {finder_->fd(), POLLIN, 0};
    }
    if (http_) {
        fds_[1] = {http_->fd(), POLLIN, 0};
        if (const core::Millis h = http_->timeoutMs(); h >= 0) {
            wake = std::min(wake, t + h);
        }
    }
    for (std::size_t i = 0; i < lasers_.size(); ++i) {
        lasers_[i]->fillPollFds(std::span(fds_).subspan(kFixedSlots + i * LaserLink::kPollSlots,
                                                        LaserLink::kPollSlots));
    }
    // Measured against a fresh now() because advance() and publishing take time. A wake time
    // already past clamps to 0, so poll() returns at once.
    const core::Millis wait = std::clamp<core::Millis>(wake - now(), 0, kLongestWaitMs);
    const int n = ::poll(fds_.data(), fds_.size(), static_cast<int>(wait));
    t = now();
    if (http_) {
        // Also on time-outs: the library closes idle connections from run().
        http_->run();
    }
    // Each link gets back the same window of kPollSlots slots it filled above, now with revents
    // set.
    if (n > 0) {
        for (std::size_t i = 0; i < lasers_.size(); ++i) {
            lasers_[i]->service(std::span(fds_).subspan(kFixedSlots + i * LaserLink::kPollSlots,
                                                        LaserLink::kPollSlots),
                                t);
        }
        // After the lasers: the list may change, and the slots above follow the old one.
        if (finder_ && (fds_[2].revents & POLLIN) != 0) {
            // take() yields a result only once the search has finished.
            if (const std::optional<SearchResult> r = finder_->take()) {
                applySearch(*r, t);
            }
        }
    }
    return n > 0 && extraFd >= 0 && (fds_[0].revents & POLLIN) != 0;
}

// Runs at most once per kPublishCheckMs. A laser is skipped while its generation and up flag are
// unchanged and its last state is newer than kRepublishMs.
void Monitor::publishMqtt(core::Millis now) {
    if (now < nextPublish_) {
        return;
    }
    nextPublish_ = now + kPublishCheckMs;
    for (const auto& l : lasers_) {
        const std::string& name = l->config().name;
        Published& p = published_[name];
        const bool up = l->up();
        if (l->generation() == p.generation && up == p.up && now - p.at < kRepublishMs) {
            continue;
        }
        p.generation = l->generation();
        p.up = up;
        const LaserReadings r = readingsOf(*l);
        if (r.up && r.known) {
            // The first known readings only set the alarm baseline: no events are sent until
            // earlier flags exist to compare with.
            if (p.flags) {
                const double when = unixNow();
                for (std::size_t i = 0; i < laser::kAlarmFlagCount; ++i) {
                    if (r.flags[i] != (*p.flags)[i]) {
                        mqtt_->publishEvent(name, eventJson(r, flagNames()[i], r.flags[i], when));
                    }
                }
            }
            p.flags = r.flags;
        }
        std::string json = stateJson(r);
        // A new generation can give the same JSON. Then only the republish timer sends it again.
        if (json != p.json || now - p.at >= kRepublishMs) {
            mqtt_->publishState(name, json);
            p.json = std::move(json);
            p.at = now;
        }
    }
}

// The name is copied first because erase destroys the link that owns the config. Later indices
// shift down by one.
void Monitor::dropLaser(std::size_t index, const std::string& why) {
    const std::string name = lasers_[index]->config().name;
    note_("laser " + name + ": " + why);
    lasers_.erase(lasers_.begin() + static_cast<std::ptrdiff_t>(index));
    discovered_.erase(name);
    published_.erase(name);
    if (mqtt_) {
        mqtt_->forget(name);
    }
}

// The next search is scheduled whether or not this one succeeded. Each found laser is skipped,
// kept, restarted at its new address, or added as a new TCP link.
void Monitor::applySearch(const SearchResult& result, core::Millis now) {
    ++searches_;
    nextSearchAt_ = now + config_.discovery.refreshMs;
    if (!result.ok) {
        // The lasers found before keep running; the next search may do better.
        note_(
            core::format("discovery on %s failed: %s", result.card.c_str(), result.error.c_str()));
        return;
    }
    std::set<std::string> answered;
    for (const FoundLaser& f : result.lasers) {
        if (!plainName(f.serial)) {
            note_(core::format("discovery: a laser at %s has no usable serial number, not polled",
                               f.address.c_str()));
            continue;
        }
        const std::string& name = f.serial;
        answered.insert(name);
        LaserLink* known = laser(name);
        // A listed laser owns its name. Discovery notes a clash only when the listed link differs
        // from what discovery would build: TCP at the same address on the default port.
        if (known != nullptr && !discovered(name)) {
            const LaserConfig& c = known->config();
            const bool same = c.kind == LaserConfig::Kind::Tcp && c.address == f.address &&
                              c.port == LaserConfig{}.port;
            if (!same) {
                note_(core::format("discovery: laser %s at %s not polled: a listed laser has "
                                   "that name",
                                   name.c_str(), f.address.c_str()));
            }
            continue;
        }
        if (known != nullptr) {
            // Only the address is compared: a discovered laser still at its address keeps running
            // untouched.
            if (known->config().address == f.address) {
                continue;
            }
            const auto at = std::find_if(lasers_.begin(), lasers_.end(),
                                         [&](const auto& l) { return l.get() == known; });
            // The index comes from the pointer. After dropLaser, known no longer points to a live
            // link.
            dropLaser(static_cast<std::size_t>(at - lasers_.begin()),
                      "moved to " + f.address + ", restarting it");
        }
        LaserConfig c;
        c.name = name;
        c.kind = LaserConfig::Kind::Tcp;
        c.address = f.address;
        auto link = makeLink(c);
        std::string problem;
        (void)link->start(problem); // no sharing port: nothing to fail
        lasers_.push_back(std::move(link));
        discovered_.insert(name);
        noteLaser(name, "found by discovery at " + f.address);
    }
    // A laser that missed one search (a lost datagram) but still answers its polls stays.
    for (std::size_t i = lasers_.size(); i-- > 0;) {
        const std::string name = lasers_[i]->config().name;
        if (discovered(name) && !answered.contains(name) && !lasers_[i]->up()) {
            dropLaser(i, "removed: it no longer answers the search and its link is down");
        }
    }
}

// The card is checked before anything changes, so a rejected reload leaves every laser, the finder
// and the old configuration running. It only records the failed attempt.
bool Monitor::reload() {
    ConfigResult loaded = readConfig();
    facts_.lastReloadUnix = unixNow();
    std::string cardProblem;
    if (loaded.config && loaded.config->discovery.enabled) {
        if (!finder_) {
            udp_ = std::make_unique<platform::PosixUdpSockets>();
            cards_ = std::make_unique<platform::PosixNetworkCards>();
            finder_ = std::make_unique<LaserFinder>(*udp_, *cards_);
        }
        if (!finder_->checkCard(loaded.config->discovery.card, cardProblem)) {
            loaded.error = "discovery: " + cardProblem;
            loaded.config.reset();
        }
    }
    if (!loaded.config) {
        facts_.lastReloadOk = false;
        const std::size_t n = lasers_.size();
        note_(core::format("reload refused, %s %s running: %s", lasersText(n).c_str(),
                           n == 1 ? "keeps" : "keep", loaded.error.c_str()));
        return false;
    }
    facts_.lastReloadOk = true;
    MonitorConfig next = std::move(*loaded.config);
    // Found lasers stay while the search goes on on the same card; a listed name wins.
    const bool sameSearch = next.discovery.enabled && config_.discovery.enabled &&
                            next.discovery.card == config_.discovery.card;
    // A newly enabled search, or one moved to another card, starts on the next pass instead of
    // waiting out the refresh time.
    if (next.discovery.enabled && !sameSearch) {
        nextSearchAt_ = now();
    }
    if (!next.discovery.enabled) {
        finder_.reset();
    }
    if (!(next.prometheus == config_.prometheus) || !(next.mqtt == config_.mqtt)) {
        note_("reload: changes to [prometheus] and [mqtt] take effect at the next start");
    }
    // The running exporter and publisher keep their old settings, so config_ keeps describing
    // them.
    next.prometheus = config_.prometheus;
    next.mqtt = config_.mqtt;

    // Stop what goes or changes first, so that a sharing port moving between lasers is free.
    std::map<std::string, std::unique_ptr<LaserLink>> kept;
    // Discovered lasers kept across the reload. They go after the listed ones in the new list.
    std::vector<std::unique_ptr<LaserLink>> keptFound;
    for (auto& l : lasers_) {
        const std::string name = l->config().name;
        const auto it = std::find_if(next.lasers.begin(), next.lasers.end(),
                                     [&](const LaserConfig& c) { return c.name == name; });
        // A discovered laser survives only if the file does not list its name and the search
        // continues on the same card. Otherwise it is handled as a listed laser or removed.
        if (discovered(name) && it == next.lasers.end() && sameSearch) {
            keptFound.push_back(std::move(l));
            continue;
        }
        discovered_.erase(name);
        // A listed laser with an unchanged link keeps its connection, counters and readings.
        // Erasing the discovered mark above makes a found laser that is now listed count as
        // listed.
        if (it != next.lasers.end() && it->sameLink(l->config())) {
            kept[name] = std::move(l);
            continue;
        }
        note_(it == next.lasers.end() ? "laser " + name + ": removed"
                                      : "laser " + name + ": link changed, restarting it");
        // Destroyed here, before new links are made, so a sharing port it held can be bound again
        // below. A restarted laser keeps its published memory under the same name.
        l.reset();
        if (it == next.lasers.end()) {
            published_.erase(name);
            if (mqtt_) {
                mqtt_->forget(name);
            }
        }
    }
    // Set before makeLink, which reads config_.pollIntervalMs, so new and kept links get the new
    // period.
    config_ = std::move(next);
    std::vector<std::unique_ptr<LaserLink>> list;
    // The new order follows the file. Entries left in lasers_ are null after the moves and are
    // discarded at the assignment below.
    for (const LaserConfig& c : config_.lasers) {
        if (auto it = kept.find(c.name); it != kept.end()) {
            it->second->setPeriod(config_.pollIntervalMs);
            list.push_back(std::move(it->second));
            continue;
        }
        auto link = makeLink(c);
        std::string problem;
        // A sharing port that cannot open does not refuse the reload: the laser is still added and
        // polled.
        if (!link->start(problem)) {
            noteLaser(c.name, "no sharing port: " + problem);
        }
        noteLaser(c.name, "added");
        list.push_back(std::move(link));
    }
    for (auto& l : keptFound) {
        list.push_back(std::move(l));
    }
    lasers_ = std::move(list);
    note_("reloaded: monitoring " + lasersText(lasers_.size()));
    return true;
}

// The finder goes first and the exporter next. A second call finds them and the publisher already
// null and the list empty.
void Monitor::stop() {
    finder_.reset();
    if (http_) {
        http_->stop();
        http_.reset();
    }
    if (mqtt_) {
        // The last states say the monitor no longer watches these lasers.
        for (const auto& l : lasers_) {
            // Default readings with only the name set, so the final state carries no values for
            // that laser.
            LaserReadings r;
            r.name = l->config().name;
            mqtt_->publishState(r.name, stateJson(r));
        }
        mqtt_->stop();
        mqtt_.reset();
    }
    lasers_.clear();
}

// args[0] is skipped. Options take either "--opt VALUE" or "--opt=VALUE"; 9 and 11 are the lengths
// of "--config=" and "--discover=". Help returns 0 and argument or configuration errors return 2.
int runMonitor(const std::vector<std::string>& args) {
    std::optional<std::filesystem::path> file;
    std::optional<std::string> card;
    bool check = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--config" && i + 1 < args.size()) {
            file = args[++i];
        } else if (args[i].rfind("--config=", 0) == 0) {
            file = args[i].substr(9);
        } else if (args[i] == "--discover" && i + 1 < args.size()) {
            card = args[++i];
        } else if (args[i].rfind("--discover=", 0) == 0) {
            card = args[i].substr(11);
        } else if (args[i] == "--check") {
            check = true;
        } else if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "flc monitor: unknown argument '%s'\n%s", args[i].c_str(), kUsage);
            return 2;
        }
    }
    if (!file && !card) {
        std::fprintf(stderr, "flc monitor: --config FILE or --discover CARD is required\n%s",
                     kUsage);
        return 2;
    }
    // "--discover=" with nothing after it leaves the card empty, which is refused here.
    if (card && card->empty()) {
        std::fprintf(stderr, "flc monitor: --discover needs a network card\n%s", kUsage);
        return 2;
    }
    // --check validates the file and the card without starting any link, exporter or publisher.
    if (check) {
        ConfigResult r = file ? loadConfig(*file) : ConfigResult{MonitorConfig{}, {}};
        if (!r.config) {
            std::fprintf(stderr, "flc monitor: %s\n", r.error.c_str());
            return 2;
        }
        if (card) {
            // Turns discovery on with the given card and keeps the file's refresh interval, as
            // readConfig() does for a running monitor.
            r.config->discovery = {true, *card, r.config->discovery.refreshMs};
        }
        if (file) {
            std::printf("%s: %s, one status cycle every %.1f s\n", file->c_str(),
                        lasersText(r.config->lasers.size()).c_str(),
                        static_cast<double>(r.config->pollIntervalMs) / 1000.0);
        }
        if (const DiscoveryConfig& d = r.config->discovery; d.enabled) {
            // Made only to check the card; all three go out of scope when the check returns.
            platform::PosixUdpSockets udp;
            platform::PosixNetworkCards cards;
            LaserFinder finder(udp, cards);
            std::string why;
            if (!finder.checkCard(d.card, why)) {
                std::fprintf(stderr, "flc monitor: discovery: %s\n", why.c_str());
                return 2;
            }
            std::printf("discovery: a search on %s every %.0f s\n", d.card.c_str(),
                        static_cast<double>(d.refreshMs) / 1000.0);
        }
        return 0;
    }

    // Signals arrive through a descriptor of the loop; blocked before any thread starts, so
    // that none of them takes a signal meant for the loop.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Ignoring SIGPIPE makes a write to a socket whose peer has closed fail with an error instead
    // of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Non-blocking, so the drain loop below stops when read() finds no more queued signals.
    const int signalFd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("flc monitor: signalfd");
        return 6;
    }

    const auto note = [](std::string_view text) { writeLine("flc monitor: " + std::string(text)); };
    Monitor monitor(file.value_or(std::filesystem::path{}), note);
    if (card) {
        monitor.setDiscoveryCard(*card);
    }
    std::string why;
    if (!monitor.start(why)) {
        note(why);
        ::close(signalFd);
        return 2;
    }
    bool running = true;
    // pass() returns false on time-outs and on other descriptors' events. When it returns true,
    // every queued signal is read: SIGHUP reloads, and any other ends the loop after the drain
    // finishes.
    while (running) {
        if (!monitor.pass(kLongestWaitMs, signalFd)) {
            continue;
        }
        signalfd_siginfo info{};
        while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGHUP) {
                note("SIGHUP: reading the configuration again");
                (void)monitor.reload();
            } else {
                note(info.ssi_signo == SIGTERM ? "SIGTERM: stopping" : "SIGINT: stopping");
                running = false;
            }
        }
    }
    // Stopping before the signal descriptor closes lets the final MQTT states go out while the
    // process still runs normally.
    monitor.stop();
    note("stopped");
    ::close(signalFd);
    return 0;
}

} // namespace flc::monitor
