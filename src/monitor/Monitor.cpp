#include "monitor/Monitor.h"

#include "core/Text.h"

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
constexpr core::Millis kRepublishMs = 60000;
constexpr core::Millis kLongestWaitMs = 1000;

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

const char* kUsage =
    "Usage: flc monitor --config FILE [--check]\n"
    "Polls every laser the configuration file lists, serves their readings to Prometheus\n"
    "(/metrics) and publishes them to an MQTT broker, and offers each laser's link to a\n"
    "technician's program on a sharing port. SIGHUP reads the file again; SIGTERM ends.\n"
    "  --config FILE  the configuration (TOML; see docs/monitor.md)\n"
    "  --check        read the file, say what is wrong with it, and exit\n";

} // namespace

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

std::unique_ptr<LaserLink> Monitor::makeLink(const LaserConfig& config) {
    const std::string name = config.name;
    return std::make_unique<LaserLink>(config, config_.pollIntervalMs,
                                       [this, name](std::string_view t) { noteLaser(name, t); });
}

bool Monitor::start(std::string& why) {
    ConfigResult loaded = loadConfig(configFile_);
    if (!loaded.config) {
        why = loaded.error;
        return false;
    }
    config_ = std::move(*loaded.config);
    facts_ = {true, unixNow()};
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
    note_(core::format("monitoring %zu lasers, one status cycle every %.1f s", lasers_.size(),
                       static_cast<double>(config_.pollIntervalMs) / 1000.0));
    return true;
}

LaserLink* Monitor::laser(std::string_view name) const {
    for (const auto& l : lasers_) {
        if (l->config().name == name) {
            return l.get();
        }
    }
    return nullptr;
}

std::string Monitor::metricsText() const {
    std::vector<LaserReadings> readings;
    readings.reserve(lasers_.size());
    for (const auto& l : lasers_) {
        readings.push_back(readingsOf(*l));
    }
    return renderPrometheus(readings, facts_);
}

bool Monitor::pass(core::Millis maxWaitMs, int extraFd) {
    core::Millis t = now();
    core::Millis wake = t + std::min(maxWaitMs, kLongestWaitMs);
    for (const auto& l : lasers_) {
        l->advance(t);
        wake = std::min(wake, l->wakeAt());
    }
    if (mqtt_) {
        publishMqtt(t);
        wake = std::min(wake, nextPublish_);
    }
    fds_.assign(2 + lasers_.size() * LaserLink::kPollSlots, pollfd{-1, 0, 0});
    fds_[0] = {extraFd, POLLIN, 0};
    if (http_) {
        fds_[1] = {http_->fd(), POLLIN, 0};
        if (const core::Millis h = http_->timeoutMs(); h >= 0) {
            wake = std::min(wake, t + h);
        }
    }
    for (std::size_t i = 0; i < lasers_.size(); ++i) {
        lasers_[i]->fillPollFds(
            std::span(fds_).subspan(2 + i * LaserLink::kPollSlots, LaserLink::kPollSlots));
    }
    const core::Millis wait = std::clamp<core::Millis>(wake - now(), 0, kLongestWaitMs);
    const int n = ::poll(fds_.data(), fds_.size(), static_cast<int>(wait));
    t = now();
    if (http_) {
        // Also on time-outs: the library closes idle connections from run().
        http_->run();
    }
    if (n > 0) {
        for (std::size_t i = 0; i < lasers_.size(); ++i) {
            lasers_[i]->service(
                std::span(fds_).subspan(2 + i * LaserLink::kPollSlots, LaserLink::kPollSlots), t);
        }
    }
    return n > 0 && extraFd >= 0 && (fds_[0].revents & POLLIN) != 0;
}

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
        if (json != p.json || now - p.at >= kRepublishMs) {
            mqtt_->publishState(name, json);
            p.json = std::move(json);
            p.at = now;
        }
    }
}

bool Monitor::reload() {
    ConfigResult loaded = loadConfig(configFile_);
    facts_.lastReloadUnix = unixNow();
    if (!loaded.config) {
        facts_.lastReloadOk = false;
        note_(core::format("reload refused, %zu lasers keep running: %s", lasers_.size(),
                           loaded.error.c_str()));
        return false;
    }
    facts_.lastReloadOk = true;
    MonitorConfig next = std::move(*loaded.config);
    if (!(next.prometheus == config_.prometheus) || !(next.mqtt == config_.mqtt)) {
        note_("reload: changes to [prometheus] and [mqtt] take effect at the next start");
    }
    next.prometheus = config_.prometheus;
    next.mqtt = config_.mqtt;

    // Stop what goes or changes first, so that a sharing port moving between lasers is free.
    std::map<std::string, std::unique_ptr<LaserLink>> kept;
    std::set<std::string> wanted;
    for (const LaserConfig& c : next.lasers) {
        wanted.insert(c.name);
    }
    for (auto& l : lasers_) {
        const std::string name = l->config().name;
        const auto it = std::find_if(next.lasers.begin(), next.lasers.end(),
                                     [&](const LaserConfig& c) { return c.name == name; });
        if (it != next.lasers.end() && it->sameLink(l->config())) {
            kept[name] = std::move(l);
            continue;
        }
        note_(it == next.lasers.end() ? "laser " + name + ": removed"
                                      : "laser " + name + ": link changed, restarting it");
        l.reset();
        if (it == next.lasers.end()) {
            published_.erase(name);
            if (mqtt_) {
                mqtt_->forget(name);
            }
        }
    }
    config_ = std::move(next);
    std::vector<std::unique_ptr<LaserLink>> list;
    for (const LaserConfig& c : config_.lasers) {
        if (auto it = kept.find(c.name); it != kept.end()) {
            it->second->setPeriod(config_.pollIntervalMs);
            list.push_back(std::move(it->second));
            continue;
        }
        auto link = makeLink(c);
        std::string problem;
        if (!link->start(problem)) {
            noteLaser(c.name, "no sharing port: " + problem);
        }
        noteLaser(c.name, "added");
        list.push_back(std::move(link));
    }
    lasers_ = std::move(list);
    note_(core::format("reloaded: monitoring %zu lasers", lasers_.size()));
    return true;
}

void Monitor::stop() {
    if (http_) {
        http_->stop();
        http_.reset();
    }
    if (mqtt_) {
        // The last states say the monitor no longer watches these lasers.
        for (const auto& l : lasers_) {
            LaserReadings r;
            r.name = l->config().name;
            mqtt_->publishState(r.name, stateJson(r));
        }
        mqtt_->stop();
        mqtt_.reset();
    }
    lasers_.clear();
}

int runMonitor(const std::vector<std::string>& args) {
    std::optional<std::filesystem::path> file;
    bool check = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--config" && i + 1 < args.size()) {
            file = args[++i];
        } else if (args[i].rfind("--config=", 0) == 0) {
            file = args[i].substr(9);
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
    if (!file) {
        std::fprintf(stderr, "flc monitor: --config FILE is required\n%s", kUsage);
        return 2;
    }
    if (check) {
        const ConfigResult r = loadConfig(*file);
        if (!r.config) {
            std::fprintf(stderr, "flc monitor: %s\n", r.error.c_str());
            return 2;
        }
        std::printf("%s: %zu lasers, one status cycle every %.1f s\n", file->c_str(),
                    r.config->lasers.size(),
                    static_cast<double>(r.config->pollIntervalMs) / 1000.0);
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
    std::signal(SIGPIPE, SIG_IGN);
    const int signalFd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("flc monitor: signalfd");
        return 6;
    }

    const auto note = [](std::string_view text) { writeLine("flc monitor: " + std::string(text)); };
    Monitor monitor(*file, note);
    std::string why;
    if (!monitor.start(why)) {
        note(why);
        ::close(signalFd);
        return 2;
    }
    bool running = true;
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
    monitor.stop();
    note("stopped");
    ::close(signalFd);
    return 0;
}

} // namespace flc::monitor
