#pragma once

#include "link/CommandEngine.h"
#include "link/LinkState.h"
#include "link/PollCycle.h"
#include "service/Clipboard.h"
#include "service/LogRecordDecoder.h"
#include "state/Windows.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace flc::service {

/// The laser's own event log: downloads it record by record through the poll cycle's request
/// slot, keeps the records, fills the log window (table, or text lines for old firmware) and its
/// detail panel, copies the table as tab-separated text, and clears the log on the laser for
/// the engineering window. Runs on the user-interface thread.
class EventLog {
public:
    /// Entry numbers go out as 16 bits, so no laser can report or be asked for more. The store
    /// grows with the count the laser reports; slot 0 is unused.
    static constexpr std::uint32_t kLastEntry = 0xFFFF;
    static constexpr std::size_t kColumns = 6;
    /// Firmware at or below this version gets the text view.
    static constexpr std::uint32_t kLastTextViewFirmware = 50;
    static constexpr std::array<std::string_view, 32> kSignalShapes{
        "ModShape",    "ModEnShape",   "IntSetShape", "OpenShape",   "RalShape",    "Reset1Shape",
        "Reset2Shape", "PulseShape",   "XprShape",    "PseShape",    "IpmShape",    "AlarmShape",
        "KeyShape",    "PilzShape",    "BdoOShape",   "BdoCShape",   "Snap1Shape",  "Snap2Shape",
        "PumpEnShape", "ShapePumpMod", "OutShape",    "SeedShape",   "SolShape",    "PwmShape",
        "ExtShape",    "Spare1Shape",  "Spare2Shape", "Spare3Shape", "Spare4Shape", "Spare5Shape",
        "Spare6Shape", "Spare7Shape"};
    /// The one signal whose indicator is lit when its bit is clear.
    static constexpr unsigned kInvertedSignal = 7;

    using Row = std::array<std::string, kColumns>;

    EventLog(state::Windows& windows, link::PollCycle& poll, const link::LinkState& link,
             const std::uint32_t& firmwareVersion);

    void registerDecoders(link::CommandEngine& engine);
    void create();

    /// Operator window "View Logs".
    void startDownload();
    /// Stops requesting further entries; what arrived stays shown.
    void cancelDownload();
    /// Every engine tick: ends a download the link can no longer carry, and asks again for an
    /// entry whose request another window's request replaced before it was sent.
    void tick();
    /// The window becomes active: lays out the text or table view, and brings a window left off
    /// screen back to the middle (a screen size of 0 is not checked).
    void windowShown(int screenWidth = 0, int screenHeight = 0);
    void rowSelected(int row);
    /// Copies the table to the clipboard, headed by the laser's version string.
    void copyClicked(const std::string& versionString);
    void closeClicked();

    /// Engineering window "Clear Log".
    void clearLogClicked();

    void decodeGetLogEntry(std::span<const std::uint8_t> payload);
    void decodeClearLog(std::span<const std::uint8_t> payload);

    /// Tab-separated table text with CR LF line ends.
    [[nodiscard]] std::string clipboardText(const std::string& versionString) const;
    [[nodiscard]] bool tableView() const { return firmware_ > kLastTextViewFirmware; }
    [[nodiscard]] bool downloading() const { return downloading_; }
    [[nodiscard]] const LogEntry& entry(std::uint32_t number) const { return slots_.at(number); }
    /// Entries of the current (or last) download that the laser gave as records; the others
    /// it answered with "no records" or "bad request".
    [[nodiscard]] std::uint32_t recordsRead() const { return recordsRead_; }
    [[nodiscard]] const std::vector<Row>& rows() const { return rows_; }
    /// Changes whenever a table row changes, so a view redraws only after new rows.
    [[nodiscard]] std::uint64_t tableRevision() const { return revision_; }

    Clipboard* clipboard = nullptr;

    std::uint16_t entryCount = 0;
    std::uint32_t cursor = 1;
    bool downloadActive = false;
    std::uint32_t selectedRow = 0;
    bool downloadDone = false;

private:
    void request(std::uint32_t entry);
    void showRow(const LogAnswer& a);
    void showDetails();
    void showProgress();
    void stop(std::string_view why);

    state::Windows& windows_;
    state::WindowState& window_;
    link::PollCycle& poll_;
    const link::LinkState& link_;
    const std::uint32_t& firmware_;
    std::vector<LogEntry> slots_ = std::vector<LogEntry>(1);
    std::vector<Row> rows_ = std::vector<Row>(1);
    bool downloading_ = false;
    std::uint32_t recordsRead_ = 0;
    std::uint64_t revision_ = 0;
};

} // namespace flc::service
