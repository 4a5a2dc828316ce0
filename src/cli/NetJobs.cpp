/*
 * Holds the network jobs that run outside a normal laser link. discover picks a network card, runs
 * a discovery exchange on it and lists the lasers that answered, as JSON or as a numbered table.
 * checkFlash tests the firmware file and any --card choice before a session exists. flash then
 * drives the Flashing state machine through the same clicks as its window: read the file, start,
 * wait for the jump acknowledgement within the session time-out and for the transfer within a
 * 30-minute cap, with memo lines and a terminal progress bar on standard error.
 */
#include "cli/NetJobs.h"

#include "core/Json.h"
#include "net/Discovery.h"
#include "net/DiscoveryExchange.h"
#include "net/DiscoveryPackets.h"
#include "net/Flashing.h"
#include "net/WrappedFirmware.h"
#include "platform/posix/PosixNetworkCards.h"
#include "state/SettingsBlock.h"

#include <ostream>
#include <stop_token>

namespace flc::cli {

using core::jsonString;

namespace {

using net::discovery::FoundLaser;

/// Each acknowledged block renews the boot server's own 5 s deadline; this only catches a run
/// that never ends.
constexpr core::Millis kTransferCap = 30 * 60 * 1000;

// Upper-case hex pairs joined by dashes: the high nibble (>> 4) and then the low nibble (& 0x0F)
// index the digit table, so bytes 0x00, 0x1A, 0xF3 give "00-1A-F3".
std::string macText(const FoundLaser& laser) {
    std::string text;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < laser.mac.size(); ++i) {
        if (i > 0) {
            text += '-';
        }
        text += kHex[laser.mac[i] >> 4];
        text += kHex[laser.mac[i] & 0x0F];
    }
    return text;
}

} // namespace

ExitCode discover(const Options& options, Console& console, const Environment& environment,
                  net::UdpSockets& udp, net::NetworkCardSource& cardSource) {
    // The saved card name and request record are read, never written back.
    state::SettingsBlock settings;
    (void)settings.load(options.settingsDir.value_or(environment.settingsDir));
    // build() is given the card name saved in the settings, read from the settings block's
    // card-name area.
    net::NetworkCards cards;
    cards.build(cardSource, settings.text(state::SettingsBlock::NetworkCardName,
                                          net::Discovery::kCardNameArea));
    std::string why;
    const std::optional<int> card = net::chooseCard(cards, options.card, why);
    if (!card) {
        console.err << "flc: " << why << '\n';
        // A --card that cannot be chosen is bad input; with no --card, having no usable card
        // counts as no link.
        return options.card ? ExitCode::BadInput : ExitCode::NoLink;
    }
    (void)cards.choose(*card);
    net::discovery::buildDiscoverRequest(settings, {});
    const net::discovery::Request request = net::discovery::assembleRequest(settings);
    std::vector<std::string> lines;
    // A default-constructed stop_token can never be stopped, so the exchange runs until it ends by
    // itself; its progress lines are kept and printed only if it fails.
    const auto result = net::discovery::runExchange(
        udp, cards.currentAddress(), request, std::stop_token{},
        [&lines](std::string line) { lines.push_back(std::move(line)); });
    if (!result.listIt) {
        console.err << "flc: the search on " << cards.currentName() << " failed:\n";
        for (const std::string& line : lines) {
            console.err << "  " << line << '\n';
        }
        return ExitCode::NoLink;
    }
    // Indices into result.found in the order they are shown, so JSON entries and table numbers
    // follow the same order.
    const std::vector<std::size_t> order = net::discovery::listedOrder(result.found);
    // JSON prints [] when nothing answered, yet the job still ends below with the error line and
    // NoLink, the same as in table mode.
    if (options.json) {
        console.out << '[';
        for (std::size_t i = 0; i < order.size(); ++i) {
            const FoundLaser& l = result.found[order[i]];
            console.out << (i > 0 ? ",\n " : "") << "{\"serial\":" << jsonString(l.serial)
                        << ",\"ip\":" << jsonString(net::discovery::dottedAddress(l.sender))
                        << ",\"mac\":" << jsonString(macText(l))
                        << ",\"laserType\":" << jsonString(l.laserType) << '}';
        }
        console.out << "]\n";
    } else if (!order.empty()) {
        // The header is printed only when something answered; listLine() numbers the rows from 1.
        console.out << "No   SERIAL   IP ADDRESS        MAC ADDRESS         LASER TYPE\n";
        for (std::size_t i = 0; i < order.size(); ++i) {
            console.out << net::discovery::listLine(static_cast<int>(i) + 1, result.found[order[i]])
                        << '\n';
        }
    }
    if (order.empty()) {
        console.err << "flc: no laser answered on " << cards.currentName() << " ("
                    << net::discovery::dottedAddress(cards.currentAddress()) << ")\n";
        return ExitCode::NoLink;
    }
    return ExitCode::Done;
}

// Nothing when the flash may go ahead; a wrong argument count, a failed check or an unknown --card
// is BadInput, and a file that is too big or unreadable is FileError.
std::optional<ExitCode> checkFlash(const Options& options, Console& console) {
    if (options.args.size() != 1) {
        console.err << "flc: flash needs one wrapped firmware file (*.vrkbin)\n";
        return ExitCode::BadInput;
    }
    net::WrappedFirmware firmware;
    const auto read = firmware.read(options.args[0]);
    // The flashing window's own words for a file it refuses.
    const std::string& file = options.args[0];
    if (read.status == net::WrappedFirmware::ReadStatus::TooBig) {
        console.err << "flc: " << file << ": " << net::WrappedFirmware::kTooBig << '\n';
        return ExitCode::FileError;
    }
    if (read.status != net::WrappedFirmware::ReadStatus::Read) {
        console.err << "flc: cannot read " << file << ": " << read.reason << '\n';
        return ExitCode::FileError;
    }
    // Both the specific check message and the general validation-failure text are printed.
    if (const auto check = firmware.check(); check != net::WrappedFirmware::Check::Passed) {
        console.err << "flc: " << file << ": " << firmware.message(check) << '\n'
                    << "flc: " << file << ": " << net::WrappedFirmware::kFailedValidation << '\n';
        return ExitCode::BadInput;
    }
    // With --card, the name is tested now against the host's cards, built with no saved name, so
    // an unknown card fails before any session opens.
    if (options.card) {
        platform::PosixNetworkCards source;
        net::NetworkCards cards;
        cards.build(source, {});
        std::string why;
        if (!net::chooseCard(cards, options.card, why)) {
            console.err << "flc: " << why << '\n';
            return ExitCode::BadInput;
        }
    }
    return std::nullopt;
}

ExitCode flash(Session& session, const Options& options, Console& console) {
    app::AppContext& ctx = session.ctx();
    std::string why;
    const std::optional<int> card = net::chooseCard(ctx.discovery.cards(), options.card, why);
    if (!card) {
        console.err << "flc: " << why << '\n';
        return options.card ? ExitCode::BadInput : ExitCode::NoLink;
    }
    ctx.discovery.cardChanged(*card);

    net::Flashing& flashing = ctx.flashing;
    using State = net::Flashing::State;
    // shown counts the memo lines already printed; progressShown is the last percentage drawn, or
    // -1 when no bar line is open.
    std::size_t shown = 0;
    int progressShown = -1;
    // Prints new memo lines, first ending an open bar line so they do not overwrite it. The
    // 40-cell bar is redrawn only on a terminal, in FlashServe, for a percentage above zero that
    // changed: 55 % gives 55*40/100 = 22 '#' and 18 '.'.
    const auto report = [&] {
        const auto& memo = flashing.memo();
        for (; shown < memo.size(); ++shown) {
            if (progressShown >= 0 && console.errTerminal) {
                console.err << '\n';
                progressShown = -1;
            }
            console.err << memo[shown] << '\n';
        }
        const int progress = ctx.windows.flashBoot["ProgressBar"].selection;
        if (console.errTerminal && flashing.state() == State::FlashServe &&
            progress != progressShown && progress > 0) {
            progressShown = progress;
            const auto filled = static_cast<std::size_t>(progress * 40 / 100);
            console.err << "\rFirmware [" << std::string(filled, '#')
                        << std::string(40 - filled, '.') << "] " << progress << " %" << std::flush;
        }
    };
    // The first control click reads this file, as the flashing window would after its file dialog.
    session.firmwareDialogs.file = options.args[0];
    flashing.formActivate(1920, 1080);
    flashing.controlButtonClicked(); // the file is read
    report();
    // Any state but FlashReady after the read means the file was refused; report() has already
    // printed the memo lines saying why.
    if (flashing.state() != State::FlashReady) {
        flashing.closeClicked();
        return ExitCode::FileError;
    }
    flashing.controlButtonClicked(); // Start
    // False in every resting state: done, failed, idle or ready.
    const auto running = [&] {
        report();
        const State st = flashing.state();
        return st != State::FlashDone && st != State::FlashFailed && st != State::FlashIdle &&
               st != State::FlashReady;
    };
    // The laser's acknowledgement of the jump has no time-out in the window; here it has the
    // session's. The boot server bounds the transfer with its own deadlines.
    bool ended = session.runUntil(
        [&] { return !running() || flashing.state() == State::FlashServe; }, options.timeoutMs);
    // The long transfer cap applies only once the laser has jumped into FlashServe; a first wait
    // that timed out or was interrupted skips it.
    if (ended && flashing.state() == State::FlashServe) {
        ended = session.runUntil([&] { return !running(); }, kTransferCap);
    }
    report();
    if (progressShown >= 0 && console.errTerminal) {
        console.err << '\n';
    }
    // The state and whether a binary path was set are read before closeClicked() and only used
    // after it.
    const State final = flashing.state();
    const bool validated = !flashing.binaryPath().empty();
    flashing.closeClicked();
    if (final == State::FlashDone) {
        console.out << "flashed " << options.args[0] << '\n';
        return ExitCode::Done;
    }
    // Interruption is reported only when the wait did not end by itself.
    if (!ended && session.interrupted()) {
        return ExitCode::Interrupted;
    }
    if (final == State::FlashWaitAck) {
        console.err << "flc: the laser did not acknowledge the jump into its boot loader\n";
        return ExitCode::NoLink;
    }
    if (final == State::FlashServe) {
        console.err << "flc: the transfer did not end in time\n";
        return ExitCode::NoLink;
    }
    // Any other end: with a validated binary the failure is put on the link, otherwise on the
    // input file.
    return validated ? ExitCode::NoLink : ExitCode::BadInput;
}

} // namespace flc::cli
