/*
 * Lists serial ports by scanning devDir_ for names in the kKinds table and mapping each name to a
 * COM number. ttyS nodes whose sysfs type reads "0" are left out, and USB product strings are read
 * from sysfs. The result is sorted by COM number. Every sysfs read goes through firstLine, which
 * gives an empty string for a file it cannot read.
 */
#include "platform/SerialPortDirectory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace flc::platform {

namespace fs = std::filesystem;

namespace {
struct Kind {
    std::string_view prefix;
    std::int32_t first;
};
// Each kind covers kPerKind consecutive numbers from first, so ttyACM3 becomes 21 + 3 = 24.
constexpr Kind kKinds[] = {{"ttyUSB", 11}, {"ttyACM", 21}, {"ttyS", 1}};
constexpr std::int32_t kPerKind = 10;

// getline strips the newline; trailing carriage returns and spaces are trimmed as well.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}
} // namespace

SerialPortDirectory::SerialPortDirectory(fs::path devDir, fs::path sysTtyDir)
    : devDir_(std::move(devDir)), sysTtyDir_(std::move(sysTtyDir)) {}

// The first matching prefix decides. The rest must be one decimal digit, 0 to 9, with no sign or
// leading zero: "ttyUSB7" gives 18, while "ttyUSB07", "ttyUSB10", "ttyS-1" and "ttyUSB" give
// nothing.
std::optional<std::int32_t> SerialPortDirectory::comNumber(std::string_view name) {
    for (const Kind& k : kKinds) {
        if (!name.starts_with(k.prefix)) {
            continue;
        }
        const std::string_view digits = name.substr(k.prefix.size());
        std::int32_t n = -1;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty() ||
            (digits.size() > 1 && digits[0] == '0') || n < 0 || n >= kPerKind) {
            return std::nullopt;
        }
        return k.first + n;
    }
    return std::nullopt;
}

bool SerialPortDirectory::uartPresent(const std::string& name) const {
    // Every machine has ttyS0..31 nodes; the kernel reports "type" 0 where no UART answered.
    std::error_code ec;
    const fs::path type = sysTtyDir_ / name / "type";
    // A missing type file counts as present, as in test folders without sysfs entries.
    if (!fs::exists(type, ec)) {
        return true;
    }
    return firstLine(type) != "0";
}

std::string SerialPortDirectory::usbProduct(const std::string& name) const {
    std::error_code ec;
    // Resolves the device link to its real sysfs folder, then climbs at most 8 parents, stopping
    // at the root, to the first folder holding idVendor, and reads its product file.
    fs::path at = fs::canonical(sysTtyDir_ / name / "device", ec);
    if (ec) {
        return {};
    }
    for (int depth = 0; depth < 8 && at.has_relative_path(); ++depth, at = at.parent_path()) {
        if (fs::exists(at / "idVendor", ec)) {
            return firstLine(at / "product");
        }
    }
    return {};
}

std::vector<link::PortInfo> SerialPortDirectory::scan() const {
    std::vector<link::PortInfo> out;
    std::error_code ec;
    // An error ends the scan quietly, so an unreadable devDir_ yields an empty list.
    for (fs::directory_iterator it(devDir_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto number = comNumber(name);
        std::error_code existsError;
        // exists() follows the link, so a symlink whose device has gone is not a port.
        if (!number || !fs::exists(it->path(), existsError)) {
            continue;
        }
        const bool builtIn = name.starts_with("ttyS");
        if (builtIn && !uartPresent(name)) {
            continue;
        }
        out.push_back({*number, it->path().string(), builtIn ? std::string{} : usbProduct(name)});
    }
    // Directory order is unspecified, so the list is sorted to give stable COM order.
    std::sort(out.begin(), out.end(),
              [](const link::PortInfo& a, const link::PortInfo& b) { return a.number < b.number; });
    return out;
}

} // namespace flc::platform
