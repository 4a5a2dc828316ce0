#pragma once

#include "app/AppContext.h"
#include "link/ProtocolTrace.h"
#include "platform/QtClipboard.h"
#include "platform/QtFirmwareDialogs.h"
#include "platform/QtLinkShare.h"
#include "platform/QtMemoryDialogs.h"
#include "platform/QtOdbcMacDatabase.h"
#include "platform/QtSerialPort.h"
#include "platform/QtTcpSocket.h"
#include "platform/SerialPortDirectory.h"
#include "platform/posix/PosixNetworkCards.h"
#include "platform/posix/PosixUdpSockets.h"
#include "service/DiagnosticBundle.h"
#include "service/DiagnosticBundleJob.h"
#include "ui/WindowView.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace flc::ui {

class Q7MainFormView;
class Q7CommsFormView;
class UsbIoFormView;
class LogFormView;
class LoggerFormView;
class MacAddressFormView;
class Q7TrendsFormView;
class GridSelectFormView;
class FlashBootFormView;

/// The running program: the core context, the real transports, one view per window, the
/// engine timer and the display refresh.
class Application : public QObject {
    Q_OBJECT
public:
    explicit Application(std::filesystem::path settingsDir, QObject* parent = nullptr);
    ~Application() override;

    /// Creates the windows and starts the engine timer.
    void start();
    /// Closes as a signal asks (session logout, systemd, kill): the orderly shutdown, and
    /// nobody is waited for; a failed save is told on standard error and in the exit status
    /// only. While the failed save of a user's close is on screen, ends that wait.
    void requestClose();

    [[nodiscard]] app::AppContext& context() { return *ctx_; }
    [[nodiscard]] core::Millis now() const { return clock_.elapsed(); }
    [[nodiscard]] WindowView* view(std::string_view instanceName) const;
    [[nodiscard]] Q7MainFormView* operatorView() const { return main_; }
    [[nodiscard]] Q7CommsFormView* commsView() const { return comms_; }
    /// Renders every window at once (tests and screenshots).
    void renderAll();
    /// Sets the TCP port the link connects to (tests use a simulator on a free port).
    void setLaserPort(std::uint16_t port);

    /// --trace FILE: every request and response from now on; false (and why) when the file
    /// cannot be written.
    bool setTraceFile(const std::string& path, std::string& error);
    /// The System Info window's "Diagnostic Bundle...": downloads the laser's event log for the
    /// bundle first (progress and cancel in the windows), then writes it at `path`; the outcome
    /// is shown in the window.
    void startDiagnosticBundle(const std::string& path);
    /// Writes a bundle for support at `path` at once, with what the program has (the event log
    /// when a download of it is complete); the outcome is shown in the window.
    service::BundleResult writeDiagnosticBundle(const std::string& path);
    /// As above, with this event log as CSV, or without it for the reason given.
    service::BundleResult writeDiagnosticBundle(const std::string& path,
                                                const std::string& eventLogCsv,
                                                const std::string& leftOutBecause);

signals:
    void closed();

private:
    void wireOperatorWindow();
    void wireCommsWindow();
    void wireBenchTools();
    /// The access level and master passcode windows.
    void wireAccessWindows();
    void wireEngineeringWindow();
    void wireSupervisorWindow();
    void wireMemorySettingsWindow();
    void wirePerformanceWindow();
    void wireSystemInfoWindow();
    void wireLogWindow();
    /// The logging options, MAC allocation and application message windows.
    void wireLoggerAndMacWindows();
    void wireTrendsWindow();
    /// The discovery, remote IP and flashing windows.
    void wireNetworkWindows();
    /// Opens the numeric keypad below the clicked set-point edit (touch-screen mode).
    void setPointKeypad(laser::PowerUnit unit, const char* editName);
    void onEngineTimer();
    void renderVisible();
    /// The operator window's title names a tool using the program's link.
    void renderSharedLink();
    /// After a failed save at a close the user made: a modal message when there is a screen
    /// to show it on.
    void reportFailedSave();

    QElapsedTimer clock_;
    std::unique_ptr<platform::QtTcpSocket> tcp_;
    std::unique_ptr<platform::QtSerialPort> serial_;
    std::unique_ptr<platform::SerialPortDirectory> ports_;
    platform::QtMemoryDialogs memoryDialogs_;
    platform::QtOdbcMacDatabase macDatabase_;
    /// Used by the network worker threads, so they outlive the context that stops them.
    platform::PosixUdpSockets udp_;
    platform::PosixNetworkCards networkCards_;
    platform::QtFirmwareDialogs firmwareDialogs_;
    std::unique_ptr<app::AppContext> ctx_;
    /// The link offered to the user's tools on a local socket.
    std::unique_ptr<platform::QtLinkShare> share_;
    std::unique_ptr<service::DiagnosticBundleJob> bundleJob_;
    std::filesystem::path settingsDir_;
    /// The last frames and link events of the run, for the diagnostic bundle.
    link::TraceRecorder trace_;
    std::deque<std::string> linkEvents_;
    std::vector<WindowView*> views_; // owned: top-level widgets deleted in the destructor
    Q7MainFormView* main_ = nullptr;
    Q7CommsFormView* comms_ = nullptr;
    UsbIoFormView* usbIo_ = nullptr;
    LogFormView* log_ = nullptr;
    LoggerFormView* logger_ = nullptr;
    MacAddressFormView* mac_ = nullptr;
    Q7TrendsFormView* trends_ = nullptr;
    GridSelectFormView* grid_ = nullptr;
    FlashBootFormView* flash_ = nullptr;
    platform::QtClipboard clipboard_;
    QMessageBox* failureBox_ = nullptr; ///< on screen while reportFailedSave waits
    bool closeRequested_ = false;       ///< the close came from requestClose, not from the user
    QTimer engineTimer_;
    /// 25 Hz is plenty for people.
    static constexpr core::Millis kRenderPeriod = 40;
    core::Millis lastRender_ = -kRenderPeriod;
};

} // namespace flc::ui
