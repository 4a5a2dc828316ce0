// A plant monitor configuration file (TOML) of any content.
#include "monitor/MonitorConfig.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace {

bool validName(const std::string& name) {
    return !name.empty() && name.size() <= 64 && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using flc::monitor::LaserConfig;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A folder that does not exist: a relative password file names nothing.
    const auto result = flc::monitor::parseConfig(text, "fuzz.toml", "/nonexistent/flc-fuzz");
    if (result.config.has_value() == !result.error.empty()) {
        __builtin_trap(); // a configuration or a fault, never both or neither
    }
    if (!result.config) {
        // "FILE:LINE: reason"
        const std::string_view e = result.error;
        if (!e.starts_with("fuzz.toml:") || e.size() < 11 || e[10] < '0' || e[10] > '9') {
            __builtin_trap();
        }
        return 0;
    }
    // What the monitor is handed keeps the rules the parser states.
    std::set<std::string> names;
    std::set<std::pair<std::string, std::uint16_t>> shares;
    for (const LaserConfig& l : result.config->lasers) {
        if (!validName(l.name) || !names.insert(l.name).second) {
            __builtin_trap();
        }
        if (l.kind == LaserConfig::Kind::Tcp ? l.address.empty() || l.port == 0
                                             : l.device.empty() || l.device.front() != '/') {
            __builtin_trap();
        }
        if (l.sharePort && *l.sharePort != 0 &&
            !shares.insert({l.shareAddress, *l.sharePort}).second) {
            __builtin_trap();
        }
        if (l.describe().empty() || !l.sameLink(l)) {
            __builtin_trap();
        }
    }
    return 0;
}
