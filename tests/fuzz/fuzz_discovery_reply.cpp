// Arbitrary datagrams answering a discovery broadcast: kept, checked, parsed, sorted, listed and
// chosen from. Each chunk of the input is one datagram.
#include "ResetCheck.h"
#include "net/Discovery.h"
#include "unit/net/DiscoveryFakes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using flc::net::discovery::FoundLaser;
namespace d = flc::net::discovery;

// Holds a discovery object together with the windows, settings, fake UDP, fake cards and runner it
// is built from. Discovery is declared after all five, so they are constructed before it.
struct Target {
    flc::state::Windows windows;
    flc::state::SettingsBlock settings;
    flc::net::test::FakeUdp udp;
    flc::net::test::FakeCards cards;
    flc::net::InlineRunner runner;
    flc::net::Discovery discovery{windows, settings, udp, cards, runner, {}};

    /// Back to a freshly built target. Building all windows per input cost more than the
    /// search; discovery writes only its own window and the settings, which the reset check
    /// (FLC_FUZZ_CHECK_RESET) proves by comparing every window with a fresh target.
    void reset() {
        // This set of windows is built on the first reset and kept for every later one, as the
        // source that the grid-select window is restored from.
        static const flc::state::Windows fresh;
        // Discovery is destroyed before the parts it was built from are reassigned, and it is
        // rebuilt over them in place only at the end, so no discovery object exists while those
        // parts change. The Target's own address stays the same.
        std::destroy_at(&discovery);
        flc::test::restoreWindow(windows.gridSelect, fresh.gridSelect);
        settings = flc::state::SettingsBlock{};
        udp = flc::net::test::FakeUdp{};
        cards = flc::net::test::FakeCards{};
        // It is rebuilt with default Hooks, matching the {} in the member initialiser, so a reset
        // target equals a newly built one.
        std::construct_at(&discovery, windows, settings, udp, cards, runner,
                          flc::net::Discovery::Hooks{});
    }
};

/// Everything of a target that a test or a later input could see.
bool sameTarget(const Target& a, const Target& b) {
    // Compares the two targets field by field through std::tie tuples, so any field left out of a
    // tuple below is not compared. Windows are compared with sameWindow and settings as raw bytes.
    const auto& wa = a.windows.all();
    const auto& wb = b.windows.all();
    const auto datagram = [](const flc::net::test::Datagram& g) {
        return std::tie(g.bytes, g.from, g.error);
    };
    const auto sent = [](const flc::net::test::SentDatagram& s) {
        return std::tie(s.from, s.to, s.bytes);
    };
    const auto udp = [](const flc::net::test::FakeUdp& u) {
        return std::tie(u.createError, u.bindError, u.broadcastError, u.sendError, u.waitError,
                        u.binds, u.broadcastOn, u.socketsOpen, u.socketsCreated, u.clock, u.waits);
    };
    const auto& da = a.discovery;
    const auto& db = b.discovery;
    // The four-iterator std::equal also requires both targets to have the same number of windows.
    return std::equal(wa.begin(), wa.end(), wb.begin(), wb.end(), flc::test::sameWindow) &&
           std::ranges::equal(a.settings.bytes(), b.settings.bytes()) && udp(a.udp) == udp(b.udp) &&
           std::ranges::equal(a.udp.incoming, b.udp.incoming, {}, datagram, datagram) &&
           std::ranges::equal(a.udp.sent, b.udp.sent, {}, sent, sent) &&
           a.cards.reads == b.cards.reads && da.repeating() == db.repeating() &&
           da.searching() == db.searching() && da.cards().built() == db.cards().built() &&
           da.cards().names() == db.cards().names() &&
           da.cards().current() == db.cards().current() &&
           da.chosenCardAddress() == db.chosenCardAddress() &&
           std::ranges::equal(da.found(), db.found(), [](const FoundLaser& x, const FoundLaser& y) {
               const auto fields = [](const FoundLaser& f) {
                   return std::tie(f.bytes, f.kept, f.sender, f.valid, f.serial, f.mac, f.replyByte,
                                   f.laserType, f.identifier);
               };
               return fields(x) == fields(y);
           });
}

// Recomputes the reply rule without the parser: kept must equal kReplySize, byte 0 must be 0x1B,
// and byte 70 must be the low 8 bits of the sum of bytes 0 to 69. For example, bytes summing to
// 0x1234 need byte 70 to be 0x34.
bool sumOk(const FoundLaser& f) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < 70; ++i) {
        sum += f.bytes[i];
    }
    return f.kept == d::kReplySize && f.bytes[0] == 0x1B && f.bytes[70] == (sum & 0xFF);
}

void search(Target& t, const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    std::size_t datagrams = 0;
    // A chunk needs both control bytes, so a single trailing byte is dropped.
    while (i + 2 <= size) {
        // Two control bytes: length (up to 511), the sender's last octet and whether to mend
        // the checksum so that valid replies are common.
        const std::size_t n =
            std::min<std::size_t>(data[i] | ((data[i + 1] & 1U) << 8), size - i - 2);
        // Worked example: control bytes 0x05 and 0x07 give length 0x105 = 261, since bit 0 of the
        // second byte is the ninth bit. Bit 1 turns mending on, and the sender part is 0x07 >> 2 =
        // 1. The length is then cut to whatever remains after the two control bytes.
        const bool mend = (data[i + 1] & 2U) != 0;
        // Only the upper six bits of the second control byte vary the sender, so at most 64
        // distinct senders appear, all sharing the same fixed upper part.
        const auto sender = static_cast<flc::net::Ipv4>(0x0A000000U | (data[i + 1] >> 2));
        i += 2;
        std::vector<std::uint8_t> bytes(data + i, data + i + n);
        // Datagrams shorter than kReplySize are queued as they came. Byte 0 is set before the sum
        // is taken so that the checksum covers it, and the cast keeps only the low 8 bits, as
        // sumOk's sum & 0xFF does.
        if (mend && bytes.size() >= d::kReplySize) {
            bytes[0] = 0x1B;
            unsigned sum = 0;
            for (std::size_t k = 0; k < 70; ++k) {
                sum += bytes[k];
            }
            bytes[70] = static_cast<std::uint8_t>(sum);
        }
        // Every chunk is queued, even one of length zero, and each comes from the same port.
        t.udp.incoming.push_back({std::move(bytes), {sender, 58175}});
        i += n;
        // The count includes zero-length datagrams and bounds how many entries may be found.
        ++datagrams;
    }

    t.discovery.findClicked();

    const auto found = t.discovery.found();
    const auto& list = t.windows.gridSelect["ListBox"].items;
    std::size_t valid = 0;
    for (const FoundLaser& f : found) {
        // Each entry's valid flag must agree exactly with sumOk, and its serial and laser type
        // texts are capped at 6 and 40 characters.
        if (f.valid != sumOk(f) || f.serial.size() > 6 || f.laserType.size() > 40) {
            __builtin_trap();
        }
        valid += f.valid ? 1 : 0;
    }
    // At most one entry may be found per datagram, and never more than kMaxFound.
    const std::size_t nonEmpty = std::min(datagrams, d::kMaxFound);
    // With no valid reply, the list holds exactly the one placeholder line; otherwise it holds one
    // row per valid entry.
    if (found.size() > nonEmpty ||
        (valid == 0 && list != std::vector<std::string>{"NO VRK LASERS!"}) ||
        (valid != 0 && list.size() != valid)) {
        __builtin_trap();
    }
    // listedOrder gives indices into found for the shown rows. Each row must be valid, senders
    // must not decrease down the list, and each row's text must match listLine with a 1-based
    // number, so row 0 is numbered 1.
    const std::vector<std::size_t> order = d::listedOrder(found);
    for (std::size_t row = 0; row < order.size(); ++row) {
        const FoundLaser& f = found[order[row]];
        if (!f.valid || (row > 0 && found[order[row - 1]].sender > f.sender) ||
            list[row] != d::listLine(static_cast<int>(row) + 1, f)) {
            __builtin_trap();
        }
    }
    if (size > 0) {
        // data[0] % 4 - 1 is computed in int as -1, 0, 1 or 2. For example, data[0] = 4 gives -1,
        // so a row outside the list is also tried.
        t.discovery.listDoubleClicked(data[0] % 4 - 1);
    }
}

} // namespace

// Without the reset check, one static target serves every input. With it, a newly built target
// must first match the static one after the previous reset, then both run the same input and must
// still match. This catches any state that reset() misses or that carries over from earlier
// inputs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once and reset after each input (see fuzz_receive_parser.cpp for why after).
    static Target t;
    if (!flc::test::resetCheckEnabled()) {
        search(t, data, size);
        t.reset();
        return 0;
    }
    Target fresh;
    if (!sameTarget(t, fresh)) {
        __builtin_trap();
    }
    search(t, data, size);
    search(fresh, data, size);
    if (!sameTarget(t, fresh)) {
        __builtin_trap();
    }
    t.reset();
    return 0;
}
