/*
 * Turns command-engine events into the communications window's display: the transmit and receive
 * byte grids, the command-number and receive-error panels, the packet counters, and the operator
 * window's banner when no answer comes. The controls are looked up once in the constructor and
 * written directly after that. requestSent resets the receive row and error text before each
 * exchange, so byteReceived fills the grid from row 0 for that answer. Both grids show bytes only
 * while the pause button is down and enabled, which pauseApplied sets.
 */
#include "link/CommsTraffic.h"

#include "core/Text.h"
#include "state/MessageTable.h"

#include <algorithm>
#include <string>

namespace flc::link {

namespace {
// Each cell reads as two upper-case hex digits after "0x", with a trailing space; for example, 10
// gives "0x0A ".
std::string byteCell(std::uint8_t b) {
    return core::format("0x%02X ", b);
}
} // namespace

CommsTraffic::CommsTraffic(state::WindowState& comms, state::WindowState& operatorWindow,
                           const state::SettingsBlock& settings)
    : operator_(operatorWindow), settings_(settings), pauseButton_(comms["StopSpeedButton"]),
      singleButton_(comms["NextSpeedButton"]), txGrid_(comms["TxStringGrid"]),
      rxGrid_(comms["RxStringGrid"]), rxError_(comms["RxErrPanel"]),
      commandPanel_(comms["CommandNoPanel"]), okLabel_(comms["NoPacketsLabel"]),
      failedLabel_(comms["NoFailedPacketsLabel"]) {}

bool CommsTraffic::trafficShown() const {
    return pauseButton_.down && pauseButton_.enabled;
}

void CommsTraffic::clearReceiveGrid() {
    // Rewriting 510 cells per command is wasted work when nothing was shown since the last.
    if (!rxGridDirty_) {
        return;
    }
    // Each column is refilled with kGridRows blank cells, which also sets its length to 255.
    for (auto& column : rxGrid_.cells) {
        column.assign(kGridRows, " ");
    }
    rxGridDirty_ = false;
}

void CommsTraffic::requestSent(std::span<const std::uint8_t> frame) {
    auto& tx = txGrid_;
    // With traffic hidden, the first row is still blanked and the row count zeroed, so an earlier
    // frame does not stay on screen.
    if (trafficShown()) {
        tx.rowCount = static_cast<int>(frame.size());
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // Column 0 holds one-based row numbers and column 1 the byte.
            tx.setCell(0, static_cast<int>(i), std::to_string(i + 1));
            tx.setCell(1, static_cast<int>(i), byteCell(frame[i]));
        }
    } else {
        tx.setCell(0, 0, " ");
        tx.setCell(1, 0, " ");
        tx.rowCount = 0;
    }
    // The next answer's bytes start again at row 0.
    rxRow_ = 0;
    rxError_.text.assign(1, ' '); // not = " ": GCC 12 warns falsely (-Wrestrict) at -O3
    clearReceiveGrid();
    // "Command 0x%02X", written directly: this runs for every request.
    static constexpr char kHex[] = "0123456789ABCDEF";
    char command[] = "Command 0x00";
    // The command number is the frame's third byte, so a frame of two bytes or fewer shows
    // "Command 0x00"; for example, c = 0xA7 puts 'A' at index 10 and '7' at index 11.
    const std::uint8_t c = frame.size() > 2 ? frame[2] : 0;
    command[10] = kHex[c >> 4];
    command[11] = kHex[c & 0xF];
    // sizeof counts the terminating null, hence the minus one.
    commandPanel_.text.assign(command, sizeof command - 1);
}

void CommsTraffic::byteReceived(std::uint8_t b) {
    auto& grid = rxGrid_;
    if (trafficShown()) {
        grid.setCell(1, rxRow_, byteCell(b));
        grid.setCell(0, rxRow_, std::to_string(rxRow_ + 1));
        // The grid holds 255 rows; later bytes keep overwriting the last one.
        rxRow_ = std::min(rxRow_ + 1, static_cast<int>(kGridRows) - 1);
        grid.rowCount = rxRow_;
        // Marks the grid so that the next request's clearReceiveGrid really blanks it.
        rxGridDirty_ = true;
    } else {
        grid.rowCount = 0;
    }
}

void CommsTraffic::receiveStatus(int message) {
    // The text is looked up against the current settings on every call.
    rxError_.text = state::lookupMessage(message, settings_);
}

void CommsTraffic::unknownResponse() {
    rxError_.text = "Not implemented yet!!";
}

void CommsTraffic::countersChanged(std::uint32_t sent, std::uint32_t valid) {
    const int language = settings_.i32(state::SettingsBlock::CurrentLanguage);
    okLabel_.text = state::formatUiMessage(4, static_cast<std::int32_t>(sent), language);
    okLabel_.visible = true;
    failedLabel_.text =
        state::formatUiMessage(5, static_cast<std::int32_t>(sent - valid), language);
    failedLabel_.visible = true;
}

void CommsTraffic::noComms() {
    auto& banner = operator_["GetStatusPanel"];
    banner.fontColour = state::kRed;
    banner.text = state::lookupMessage(state::msg::NoComms, settings_);
}

void CommsTraffic::pauseApplied(bool down) {
    pauseButton_.down = down;
    // Single-step sending is usable only while paused.
    singleButton_.enabled = down;
}

} // namespace flc::link
