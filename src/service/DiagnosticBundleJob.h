#pragma once

#include "link/LinkState.h"
#include "service/EventLog.h"
#include "state/Windows.h"

#include <functional>
#include <string>

namespace flc::service {

/// The System Info window's "Diagnostic Bundle...": a bundle carries the laser's event log, so
/// the log is downloaded for it first, as `flc bundle` does. The download runs in the log window
/// with its progress bar and Cancel button; the System Info window follows it in its bundle
/// panel, and its bundle button cancels it meanwhile. Runs on the engine's thread.
class DiagnosticBundleJob {
public:
    /// Writes the bundle to `path` with the event log as CSV, or without it (`eventLogCsv`
    /// empty) for the reason given.
    using Writer = std::function<void(const std::string& path, const std::string& eventLogCsv,
                                      const std::string& leftOutBecause)>;

    static constexpr const char* kButtonText = "Diagnostic Bundle...";
    static constexpr const char* kCancelText = "Cancel";

    DiagnosticBundleJob(state::Windows& windows, EventLog& log, const link::LinkState& link);

    /// A file was chosen: downloads the log and then writes; without a laser, writes at once.
    /// Ignored while a bundle is on its way.
    void start(const std::string& path);
    /// The bundle button while the download for a bundle runs.
    void cancelClicked();
    /// Every engine tick: follows the download, and writes the bundle once the download ended.
    void tick();
    [[nodiscard]] bool running() const { return running_; }

    Writer write;

private:
    void finish(const std::string& eventLogCsv, const std::string& leftOutBecause);

    state::WindowState& info_;
    state::WindowState& logWindow_;
    EventLog& log_;
    const link::LinkState& link_;
    std::string path_;
    bool running_ = false;
    bool cancelled_ = false;
};

} // namespace flc::service
