// Arbitrary datagrams answering a discovery broadcast: kept, checked, parsed, sorted, listed and
// chosen from. Each chunk of the input is one datagram.
#include "net/Discovery.h"
#include "unit/net/DiscoveryFakes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using flc::net::discovery::FoundLaser;
namespace d = flc::net::discovery;

struct Target {
    flc::state::Windows windows;
    flc::state::SettingsBlock settings;
    flc::net::test::FakeUdp udp;
    flc::net::test::FakeCards cards;
    flc::net::InlineRunner runner;
    flc::net::Discovery discovery{windows, settings, udp, cards, runner, {}};
};

bool sumOk(const FoundLaser& f) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < 70; ++i) {
        sum += f.bytes[i];
    }
    return f.kept == d::kReplySize && f.bytes[0] == 0x1B && f.bytes[70] == (sum & 0xFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Target t;
    t.udp.incoming.clear();
    t.udp.sent.clear();
    t.udp.binds.clear();
    t.udp.waits.clear();

    std::size_t i = 0;
    std::size_t datagrams = 0;
    while (i + 2 <= size) {
        // Two control bytes: length (up to 511), the sender's last octet and whether to mend
        // the checksum so that valid replies are common.
        const std::size_t n =
            std::min<std::size_t>(data[i] | ((data[i + 1] & 1U) << 8), size - i - 2);
        const bool mend = (data[i + 1] & 2U) != 0;
        const auto sender = static_cast<flc::net::Ipv4>(0x0A000000U | (data[i + 1] >> 2));
        i += 2;
        std::vector<std::uint8_t> bytes(data + i, data + i + n);
        if (mend && bytes.size() >= d::kReplySize) {
            bytes[0] = 0x1B;
            unsigned sum = 0;
            for (std::size_t k = 0; k < 70; ++k) {
                sum += bytes[k];
            }
            bytes[70] = static_cast<std::uint8_t>(sum);
        }
        t.udp.incoming.push_back({std::move(bytes), {sender, 58175}});
        i += n;
        ++datagrams;
    }

    t.discovery.findClicked();

    const auto found = t.discovery.found();
    const auto& list = t.windows.gridSelect["ListBox"].items;
    std::size_t valid = 0;
    for (const FoundLaser& f : found) {
        if (f.valid != sumOk(f) || f.serial.size() > 6 || f.laserType.size() > 40) {
            __builtin_trap();
        }
        valid += f.valid ? 1 : 0;
    }
    const std::size_t nonEmpty = std::min(datagrams, d::kMaxFound);
    if (found.size() > nonEmpty ||
        (valid == 0 && list != std::vector<std::string>{"NO VRK LASERS!"}) ||
        (valid != 0 && list.size() != valid)) {
        __builtin_trap();
    }
    const std::vector<std::size_t> order = d::listedOrder(found);
    for (std::size_t row = 0; row < order.size(); ++row) {
        const FoundLaser& f = found[order[row]];
        if (!f.valid || (row > 0 && found[order[row - 1]].sender > f.sender) ||
            list[row] != d::listLine(static_cast<int>(row) + 1, f)) {
            __builtin_trap();
        }
    }
    if (size > 0) {
        t.discovery.listDoubleClicked(data[0] % 4 - 1);
    }
    return 0;
}
