/*
 * Drives "Diagnostic Bundle..." as a job over several ticks. start records the path and writes at
 * once when there is no link. Otherwise it switches the button to Cancel and begins the event log
 * download, or joins one already running. tick mirrors the log window's progress text into the
 * bundle panel until the download stops. It then decides whether the log arrived whole or is left
 * out with a reason. finish restores the button and hands everything to the write callback.
 */
#include "service/DiagnosticBundleJob.h"

#include "service/EventLogCsv.h"

#include <string_view>

namespace flc::service {

namespace {
constexpr std::string_view kReading = "Event log for the bundle: ";
constexpr const char* kNoLink = "no link to the laser";

// An rfind anchored at position 0 matches only a prefix.
bool startsWith(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}
} // namespace

DiagnosticBundleJob::DiagnosticBundleJob(state::Windows& windows, EventLog& log,
                                         const link::LinkState& link)
    : info_(windows.systemInfo), logWindow_(windows.log), log_(log), link_(link) {}

void DiagnosticBundleJob::start(const std::string& path) {
    if (running_) {
        return;
    }
    path_ = path;
    // A cancel from an earlier bundle must not mark this one.
    cancelled_ = false;
    if (link_.noComms) {
        // With no link, running_ is never set; the bundle is written at once without the log.
        finish({}, kNoLink);
        return;
    }
    running_ = true;
    info_["DiagnosticBundleButton"].text = kCancelText;
    info_["DiagnosticBundlePanel"].text = std::string(kReading);
    // A download the user started from "View Logs" serves the bundle as well.
    if (!log_.downloading()) {
        log_.startDownload();
    }
}

void DiagnosticBundleJob::cancelClicked() {
    // Cancel acts only while a download is actually running for the bundle.
    if (running_ && log_.downloading()) {
        cancelled_ = true;
        log_.cancelDownload();
    }
}

void DiagnosticBundleJob::tick() {
    if (!running_) {
        return;
    }
    const std::string& progress = logWindow_["LogProgressBar"].text;
    if (log_.downloading()) {
        auto& panel = info_["DiagnosticBundlePanel"].text;
        // The panel is rewritten only when its tail differs from the progress text, not on every
        // tick.
        if (panel.size() != kReading.size() + progress.size() ||
            panel.compare(kReading.size(), std::string::npos, progress) != 0) {
            panel = std::string(kReading) + progress;
        }
        return;
    }
    // Stopped by either Cancel or by the link: what arrived is not the laser's whole log.
    if (cancelled_ || link_.noComms || startsWith(progress, "Download cancelled") ||
        startsWith(progress, "Link lost")) {
        // An empty progress text falls back to the no-link reason.
        finish({}, progress.empty() ? std::string(kNoLink) : progress);
        return;
    }
    // The download ended normally, so the whole log goes in as CSV.
    finish(eventLogCsv(log_, logWindow_), {});
}

void DiagnosticBundleJob::finish(const std::string& eventLogCsv,
                                 const std::string& leftOutBecause) {
    running_ = false;
    info_["DiagnosticBundleButton"].text = kButtonText;
    // Without a writer set, finishing only restores the button.
    if (write) {
        write(path_, eventLogCsv, leftOutBecause);
    }
}

} // namespace flc::service
