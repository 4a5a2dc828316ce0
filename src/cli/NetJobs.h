#pragma once

#include "cli/Flc.h"
#include "cli/Options.h"
#include "cli/Session.h"
#include "net/NetworkCards.h"
#include "net/UdpSockets.h"

#include <optional>
#include <string>

namespace flc::cli {

/// `flc discover`: one search on a card, the lasers that answered. Needs no link.
[[nodiscard]] ExitCode discover(const Options& options, Console& console,
                                const Environment& environment, net::UdpSockets& udp,
                                net::NetworkCardSource& cardSource);

/// Before the link: one wrapped firmware file that reads and passes its checks, and a card
/// given by `--card` that exists. Nothing when the flash may run.
[[nodiscard]] std::optional<ExitCode> checkFlash(const Options& options, Console& console);

/// `flc flash FILE`: the flashing window's run on an open session.
[[nodiscard]] ExitCode flash(Session& session, const Options& options, Console& console);

} // namespace flc::cli
