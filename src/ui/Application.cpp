/*
 * Builds and runs the Qt side of the program. The constructor creates the TCP, serial and
 * port-listing back ends and the application context, hooks diagnostics, frame tracing and link
 * sharing into it, and prepares the engine timer. start() creates one view per window state, wires
 * each widget's signals to the matching service in the context, then starts the timer. Each tick
 * advances the context and the diagnostic bundle job and, at most once per render period, redraws
 * the visible views. Views are held as raw pointers in views_ and deleted in the destructor, child
 * views before their parents.
 */
#include "ui/Application.h"

#include "core/Text.h"
#include "service/EventLogCsv.h"
#include "state/MessageTable.h"
#include "ui/EditEvents.h"
#include "ui/KeypadViews.h"
#include "ui/LogFormView.h"
#include "ui/LoggerFormView.h"
#include "ui/MacAddressFormView.h"
#include "ui/NetworkViews.h"
#include "ui/Q7AccessLevelFormView.h"
#include "ui/Q7CommsFormView.h"
#include "ui/Q7EngineeringFormView.h"
#include "ui/Q7MainFormView.h"
#include "ui/Q7MasterPasscodeDisplayFormView.h"
#include "ui/Q7PerformanceFormView.h"
#include "ui/Q7SettingsFormView.h"
#include "ui/Q7SupervisorFormView.h"
#include "ui/Q7SystemInfoFormView.h"
#include "ui/Q7TrendsFormView.h"
#include "ui/RadioGroup.h"
#include "ui/SimpleViews.h"
#include "ui/UsbIoFormView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

#include <algorithm>
#include <cstdio>
#include <string>

namespace flc::ui {

namespace {
constexpr std::size_t kKeptLinkEvents = 2000;
}

Application::Application(std::filesystem::path settingsDir, QObject* parent)
    : QObject(parent), settingsDir_(settingsDir) {
    clock_.start();
    // Each back end gets a callback to now() instead of a fixed time, so it reads the current time
    // whenever it needs it.
    tcp_ = std::make_unique<platform::QtTcpSocket>([this] { return now(); });
    serial_ = std::make_unique<platform::QtSerialPort>([this] { return now(); });
    ports_ = std::make_unique<platform::SerialPortDirectory>();
    // settingsDir_ already holds a copy made in the initialiser list, so the parameter can be
    // moved here. The context takes the TCP socket by reference and the other back ends, the
    // member dialogs, the MAC database, the UDP object and the network cards by pointer.
    ctx_ = std::make_unique<app::AppContext>(*tcp_, std::move(settingsDir), serial_.get(),
                                             ports_.get(), &memoryDialogs_, &macDatabase_, &udp_,
                                             &networkCards_, nullptr, &firmwareDialogs_);
    // The socket can only be attached once the context exists, because the context itself was
    // built from the socket.
    tcp_->attach(&ctx_->ethernet);
    // Each diagnostic line is stamped with seconds since start to millisecond precision: now() of
    // 12345 gives "[  12.345] text". The line goes to standard error and into the bounded
    // link-event list.
    ctx_->diagnostics = [this](std::string_view text) {
        const std::string line = core::format("[%8.3f] %.*s\n", static_cast<double>(now()) / 1000.0,
                                              static_cast<int>(text.size()), text.data());
        std::fputs(line.c_str(), stderr);
        // substr drops the newline that format added, so stored link events have none.
        linkEvents_.push_back(line.substr(0, line.size() - 1));
        if (linkEvents_.size() > kKeptLinkEvents) {
            linkEvents_.pop_front();
        }
    };
    // The bundle job reads the context's windows, event log and link state, and its write callback
    // is routed back here so the bundle includes this object's trace and link events.
    bundleJob_ = std::make_unique<service::DiagnosticBundleJob>(ctx_->windows, ctx_->eventLog,
                                                                ctx_->linkState);
    // The result is discarded here because writeDiagnosticBundle already puts the outcome text on
    // the system information window.
    bundleJob_->write = [this](const std::string& path, const std::string& csv,
                               const std::string& leftOut) {
        (void)writeDiagnosticBundle(path, csv, leftOut);
    };
    // Every frame the engine sends or receives goes both to the local trace and to the link share,
    // in that order.
    ctx_->engine.frameTap = [this](link::FrameDirection direction,
                                   std::span<const std::uint8_t> frame, core::Millis t) {
        trace_.record(direction, frame, t);
        ctx_->share.frameSeen(direction, frame, t);
    };
    // The link share is built on the context's share object, a runtime folder and the same now()
    // clock as the back ends.
    share_ = std::make_unique<platform::QtLinkShare>(ctx_->share, platform::runtimeFolder(),
                                                     [this] { return now(); });
    // primaryScreen() returns null when no screen exists; the context's screen size then keeps
    // whatever value it already had.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        ctx_->screen = {screen->availableGeometry().width(), screen->availableGeometry().height()};
    }
    // A precise timer keeps ticks close to kTickPeriod instead of letting Qt coarsen the interval.
    engineTimer_.setTimerType(Qt::PreciseTimer);
    engineTimer_.setInterval(static_cast<int>(app::AppContext::kTickPeriod));
    // The timer is only connected here; start() starts it once every view is wired.
    connect(&engineTimer_, &QTimer::timeout, this, &Application::onEngineTimer);
}

Application::~Application() {
    engineTimer_.stop();
    // Its last notes go to the link events, which go before it would.
    share_.reset();
    // A window owned by another goes first, so that its owner does not delete it again.
    std::stable_partition(views_.begin(), views_.end(),
                          [](const WindowView* v) { return v->parentWidget() != nullptr; });
    // The views are raw pointers held in views_, so each one is deleted here by hand.
    for (WindowView* v : views_) {
        delete v;
    }
}

void Application::setLaserPort(std::uint16_t port) {
    ctx_->ethernetManager.setLaserPort(port);
}

// A linear search over views in creation order, matching the window state's instance name. It
// returns null before start() or for an unknown name.
WindowView* Application::view(std::string_view instanceName) const {
    for (WindowView* v : views_) {
        if (v->state().name == instanceName) {
            return v;
        }
    }
    return nullptr;
}

void Application::start() {
    auto& w = ctx_->windows;
    // Start-up creation order; the engine waits until the tracked windows exist.
    for (state::WindowState& state : w.all()) {
        WindowView* v = nullptr;
        // Views that the rest of this class talks to directly are also kept in typed members. Any
        // window state not matched below gets a ShellFormView.
        if (&state == &w.q7Main) {
            v = main_ = new Q7MainFormView(state);
        } else if (&state == &w.comms) {
            v = comms_ = new Q7CommsFormView(state);
        } else if (&state == &w.error) {
            v = new Q7ErrorFormView(state);
        } else if (&state == &w.alarmHelp) {
            v = new Q7AlarmHelpFormView(state);
        } else if (&state == &w.usbIo) {
            v = usbIo_ = new UsbIoFormView(state);
        } else if (&state == &w.usbDebug) {
            v = new UsbDebugFormView(state);
        } else if (&state == &w.alphaNumeric) {
            v = new AlphaNumericFormView(state);
        } else if (&state == &w.numericKeypad) {
            v = new NumericKeypadFormView(state);
        } else if (&state == &w.accessLevel) {
            v = new Q7AccessLevelFormView(state);
        } else if (&state == &w.masterPasscodeDisplay) {
            v = new Q7MasterPasscodeDisplayFormView(state);
        } else if (&state == &w.engineering) {
            v = new Q7EngineeringFormView(state);
        } else if (&state == &w.supervisor) {
            v = new Q7SupervisorFormView(state);
        } else if (&state == &w.settings) {
            v = new Q7SettingsFormView(state);
            // The memory dialog helper takes the settings view as its parent; the firmware dialogs
            // do the same with the flash view below.
            memoryDialogs_.setParent(v);
        } else if (&state == &w.performance) {
            v = new Q7PerformanceFormView(state);
        } else if (&state == &w.systemInfo) {
            v = new Q7SystemInfoFormView(state);
        } else if (&state == &w.log) {
            v = log_ = new LogFormView(state, ctx_->eventLog);
        } else if (&state == &w.logger) {
            v = logger_ = new LoggerFormView(state);
        } else if (&state == &w.macAddress) {
            v = mac_ = new MacAddressFormView(state);
        } else if (&state == &w.messageBox) {
            v = new MessageBoxFormView(state);
        } else if (&state == &w.gridSelect) {
            v = grid_ = new GridSelectFormView(state);
        } else if (&state == &w.remoteIp) {
            v = new RemoteIpFormView(state);
        } else if (&state == &w.flashBoot) {
            v = flash_ = new FlashBootFormView(state);
            firmwareDialogs_.setParent(v);
        } else if (&state == &w.trends) {
            v = trends_ = new Q7TrendsFormView(state, ctx_->trends);
        } else {
            v = new ShellFormView(state);
        }
        // views_ ends with one view per window state in the same order as the windows, so view()
        // and both render loops follow start-up order.
        views_.push_back(v);
    }
    // The remote IP window opens from the application-modal Find window and must stay usable
    // beside it: a modal window lets through only the windows it owns.
    if (auto* remoteIp = view("RemoteIpForm"); remoteIp != nullptr && grid_ != nullptr) {
        // Passing the current window flags keeps the view a top-level window, because setParent
        // without flags resets them and would embed the view inside the grid view.
        remoteIp->setParent(grid_, remoteIp->windowFlags());
    }
    // Every view's move callback is cleared. Every window except the main one simply hides its
    // state when asked to close, until a wire function below replaces that handler.
    for (WindowView* v : views_) {
        v->onMoved = nullptr;
        if (v != main_) {
            v->onCloseRequested = [v] { v->state().hide(); };
        }
    }
    // Closing the main window runs the context's close routine and stops the engine. Unless
    // requestClose() started this close, it then shows a failed settings save, and finally emits
    // closed().
    main_->onCloseRequested = [this] {
        ctx_->closeRoutine();
        engineTimer_.stop();
        // A signal's sender reads the exit status, and may not wait: a session logout or
        // systemd ends the program anyway, a message on screen only delays that.
        if (!closeRequested_) {
            reportFailedSave();
        }
        emit closed();
    };
    // These run after the default close handlers above because several of them replace
    // onCloseRequested for their own window.
    wireOperatorWindow();
    wireCommsWindow();
    wireBenchTools();
    wireAccessWindows();
    wireEngineeringWindow();
    wireSupervisorWindow();
    wireMemorySettingsWindow();
    wirePerformanceWindow();
    wireSystemInfoWindow();
    wireLogWindow();
    wireLoggerAndMacWindows();
    wireTrendsWindow();
    wireNetworkWindows();
    // The error and alarm help windows have no service of their own, so their close buttons only
    // hide the window state.
    if (auto* error = view("Q7ErrorForm")) {
        connect(error->findChild<QPushButton*>("ErrorFormCloseButton"), &QPushButton::clicked, this,
                [this] { ctx_->windows.error.hide(); });
    }
    if (auto* help = view("Q7AlarmHelpForm")) {
        connect(help->findChild<QPushButton*>("CloseButton"), &QPushButton::clicked, this,
                [this] { ctx_->windows.alarmHelp.hide(); });
    }
    // The timer starts last, so no tick reaches a view before its signals are wired.
    engineTimer_.start();
}

void Application::reportFailedSave() {
    // Only a CannotWrite result shows a box; any other save result returns at once.
    if (ctx_->lastSaveResult() != state::SettingsBlock::SaveResult::CannotWrite) {
        return;
    }
    // The error window dies with the program a moment later: someone at a screen must see
    // that this run's settings are lost. Without a screen standard error has said it.
    const QString platform = QGuiApplication::platformName();
    // The offscreen and minimal Qt platforms show nothing, so a modal box there would only hold up
    // the exit.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        return;
    }
    // The box text is the translated CannotWriteIni message, a blank line, the settings file path
    // followed by a colon, then the block's save detail on the next line.
    const QString text =
        QString::fromStdString(ctx_->message(state::msg::CannotWriteIni)) + QStringLiteral("\n\n") +
        QString::fromStdString(
            (ctx_->settings.directory() / state::SettingsBlock::kFileName).string()) +
        QStringLiteral(":\n") + QString::fromStdString(ctx_->settings.saveDetail());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Fibre Laser Control"), text);
    // diagnostics is a std::function that may be unset, so it is tested before the call.
    if (ctx_->diagnostics) {
        ctx_->diagnostics("close: the failed save is shown, waiting for the user");
    }
    // failureBox_ points at this stack box only while exec() runs, which lets requestClose()
    // reject it. It is cleared before the box goes out of scope.
    failureBox_ = &box;
    box.exec();
    failureBox_ = nullptr;
}

void Application::requestClose() {
    // A request while the failed save of the user's close is on screen means "go now".
    if (failureBox_ != nullptr) {
        failureBox_->reject();
        return;
    }
    // This marks the close as requested by the program, so the main window's close handler skips
    // the failed-save box.
    closeRequested_ = true;
    // Before start() main_ is null, and there is then nothing to close.
    if (main_ != nullptr) {
        main_->close();
    }
}

// Renders every view whether shown or not, then the extras that each special view draws outside
// render(). renderVisible() is the per-tick variant, limited to visible windows.
void Application::renderAll() {
    for (WindowView* v : views_) {
        v->render();
    }
    renderSharedLink();
    if (usbIo_ != nullptr) {
        usbIo_->renderValues();
    }
    if (log_ != nullptr) {
        log_->renderTable();
    }
    if (logger_ != nullptr) {
        logger_->renderFolder();
    }
    if (mac_ != nullptr) {
        mac_->renderMemo(ctx_->macAllocation.focusControl(), ctx_->macAllocation.focusRequests());
    }
    if (trends_ != nullptr) {
        trends_->renderPlots();
    }
    if (grid_ != nullptr) {
        grid_->renderExtras();
    }
    if (flash_ != nullptr) {
        flash_->renderExtras();
    }
}

void Application::onEngineTimer() {
    const core::Millis t = now();
    // The context advances first and the bundle job second, so a render on this tick reflects
    // both.
    ctx_->timerEvent(t);
    bundleJob_->tick();
    // Views render on the engine's wake-up rather than a timer of their own: one wake-up
    // fewer per frame, and a frame always shows the state right after a tick.
    if (t - lastRender_ >= kRenderPeriod) {
        lastRender_ = t;
        renderVisible();
    }
    // Once the context reports its timer disabled, the engine timer stops after this tick's work.
    if (!ctx_->timerEnabled()) {
        engineTimer_.stop();
    }
}

void Application::renderSharedLink() {
    if (main_ == nullptr) {
        return;
    }
    // A tool on the program's link shows in the operator window's title.
    const std::string& shared = ctx_->share.shown();
    const std::string& caption = ctx_->windows.q7Main.caption;
    const QString title =
        QString::fromStdString(shared.empty() ? caption : caption + " - " + shared);
    // The title is set only when it changes, which avoids a setWindowTitle call on every frame.
    if (main_->windowTitle() != title) {
        main_->setWindowTitle(title);
    }
}

void Application::renderVisible() {
    for (WindowView* v : views_) {
        // A view renders when its state wants it shown or its widget is still on screen, so the
        // frame on which a window's state turns hidden still reaches that window's view.
        if (v->state().visible || v->isVisible()) {
            v->render();
        }
    }
    renderSharedLink();
    if (usbIo_ != nullptr && usbIo_->isVisible()) {
        usbIo_->renderValues();
    }
    if (log_ != nullptr && log_->isVisible()) {
        log_->renderTable();
    }
    if (logger_ != nullptr && logger_->isVisible()) {
        logger_->renderFolder();
    }
    if (mac_ != nullptr && mac_->isVisible()) {
        mac_->renderMemo(ctx_->macAllocation.focusControl(), ctx_->macAllocation.focusRequests());
    }
    if (trends_ != nullptr) {
        trends_->renderPlots(); // nothing while hidden
    }
    if (grid_ != nullptr && grid_->isVisible()) {
        grid_->renderExtras();
    }
    if (flash_ != nullptr && flash_->isVisible()) {
        flash_->renderExtras();
    }
}

void Application::wireOperatorWindow() {
    // The button is looked up first, so a name the main view lacks is skipped instead of passing a
    // null sender to connect.
    auto click = [this](const char* name, auto action) {
        if (auto* b = main_->button(name)) {
            connect(b, &QPushButton::clicked, this, action);
        }
    };
    click("LangButton1", [this] { ctx_->languageClicked(0); });
    click("LangButton2", [this] { ctx_->languageClicked(1); });
    // Each pair maps a main-window button to the instance name of the window it opens.
    const std::pair<const char*, const char*> openers[] = {
        {"CommsButton", "Q7CommsForm"},
        {"PerformanceOptionsButton", "Q7PerformanceForm"},
        {"SystemInfoButton", "Q7SystemInfoForm"},
        {"EngineeringButton", "Q7EngineeringForm"}};
    for (const auto& [button, window] : openers) {
        const std::string target = window;
        click(button, [this, target] { ctx_->showWindow(target); });
    }

    click("ViewLogsButton", [this] { ctx_->eventLog.startDownload(); });

    // The lambdas below capture the context's laser object by reference and call it directly.
    auto& op = ctx_->laser;
    click("SetPowerButton", [&op] { op.setPowerClicked(); });
    click("ZeroPowerButton", [&op] { op.zeroPowerClicked(); });
    // Builds PowerStoreButton1 to 4 and PowerRecallButton1 to 4, passing the 1-based preset
    // number.
    for (int n = 1; n <= 4; ++n) {
        // The temporary QByteArray lives until the end of the full expression, so constData()
        // stays valid while click looks the button up.
        click(QByteArray("PowerStoreButton" + QByteArray::number(n)).constData(),
              [&op, n] { op.storePresetClicked(n); });
        click(QByteArray("PowerRecallButton" + QByteArray::number(n)).constData(),
              [&op, n] { op.recallPresetClicked(n); });
    }
    click("ToggleSetpointSourceButton", [&op] { op.toggleSetpointSource(); });
    click("ToggleFeedbackModeButton", [&op] { op.toggleFeedbackMode(); });
    click("ToggleControlModeButton", [&op] { op.toggleControlMode(); });
    click("TargetLaserToggleButton", [&op] { op.togglePilotLaser(); });
    click("ClearAlarmsButton", [&op] { op.clearAlarmsClicked(); });
    click("HelpButton", [&op] { op.alarmHelpClicked(); });

    // The percent and watts edits share the same wiring and differ only in the unit they pass on.
    const std::pair<const char*, laser::PowerUnit> edits[] = {
        {"SetPowerEdit", laser::PowerUnit::Percent},
        {"SetPowerWattsEdit", laser::PowerUnit::Watts}};
    for (const auto& [name, unit] : edits) {
        QLineEdit* edit = main_->edit(name);
        if (edit == nullptr) {
            continue;
        }
        // textEdited fires only on user typing, not on setText, so writing the state back into the
        // edit does not call the laser again.
        connect(edit, &QLineEdit::textEdited, this, [&op, unit](const QString& text) {
            op.setPowerEditText(unit, text.toStdString());
        });
        // An event filter passes key presses and clicks on the edit to the laser object.
        auto* events = new EditEvents(edit);
        events->onKey = [&op, unit](int key) { op.setPowerEditKey(unit, key); };
        // A click opens the numeric keypad only when setPowerEditClicked returns true. name points
        // at a string literal, so capturing the pointer by value stays valid.
        events->onClick = [this, &op, unit, name] {
            if (op.setPowerEditClicked(unit)) {
                setPointKeypad(unit, name);
            }
        };
        edit->installEventFilter(events);
    }
}

void Application::wireCommsWindow() {
    auto* v = comms_;
    auto button = [v](const char* name) { return v->findChild<QPushButton*>(name); };
    // refreshAfter wraps an action so the comms panel refreshes right after an open or close.
    auto refreshAfter = [this](auto action) {
        return [this, action] {
            action();
            ctx_->comms.refresh();
        };
    };
    // The port-type radio group passes the clicked item together with the current time.
    connect(v->findChild<RadioGroup*>("PortTypeRadioGroup"), &RadioGroup::itemClicked, this,
            [this](int item) { ctx_->comms.portTypeClicked(item, now()); });
    // The serial and USB open buttons share one handler, and the two close buttons share another.
    for (const char* name : {"OpenButton", "UsbOpenButton"}) {
        connect(button(name), &QPushButton::clicked, this,
                refreshAfter([this] { ctx_->comms.openClicked(); }));
    }
    for (const char* name : {"CloseButton", "UsbCloseButton"}) {
        connect(button(name), &QPushButton::clicked, this,
                refreshAfter([this] { ctx_->comms.closeClicked(); }));
    }
    connect(v->findChild<QComboBox*>("PortNoComboBox"), &QComboBox::activated, this,
            [this](int index) { ctx_->comms.portListChanged(index); });
    auto* bauds = v->findChild<QComboBox*>("BaudRateComboBox");
    // The reset reads the state through operator[] on the sealed comms window. A control name it
    // never declared would return a scratch control whose selection is -1.
    connect(bauds, &QComboBox::activated, this, [this, bauds](int index) {
        ctx_->comms.baudRateChanged(index);
        // A refused choice leaves the state as it was, which a render would not redo.
        bauds->setCurrentIndex(ctx_->windows.comms["BaudRateComboBox"].selection);
    });
    // toggled passes the new down state, so one handler serves both pause and resume.
    connect(button("StopSpeedButton"), &QPushButton::toggled, this,
            [this](bool down) { ctx_->comms.pauseClicked(down, now()); });
    connect(button("NextSpeedButton"), &QPushButton::clicked, this,
            [this] { ctx_->comms.sendSingleClicked(now()); });
    connect(button("ResetPacketCountsButton"), &QPushButton::clicked, this,
            [this] { ctx_->comms.resetPacketCountsClicked(); });
    connect(v->findChild<QCheckBox*>("TouchScreenCheckBox"), &QCheckBox::toggled, this,
            [this](bool checked) { ctx_->comms.touchScreenClicked(checked); });
    connect(button("CommsHelpButton"), &QPushButton::clicked, this,
            [this] { ctx_->comms.helpClicked(); });
    connect(button("CloseFormButton"), &QPushButton::clicked, this,
            [this] { ctx_->windows.comms.hide(); });
    connect(button("UsbIOSpeedButton"), &QPushButton::toggled, this,
            [this](bool down) { ctx_->comms.usbIoClicked(down); });
    connect(button("UsbDebugSpeedButton"), &QPushButton::toggled, this,
            [this](bool down) { ctx_->comms.usbDebugClicked(down); });
    // CommsIpAddressEdit1 to 4 report each octet with its 1-based index; the address as a whole is
    // applied only on editingFinished.
    for (int i = 1; i <= 4; ++i) {
        auto* edit = v->findChild<QLineEdit*>(QStringLiteral("CommsIpAddressEdit%1").arg(i));
        connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            ctx_->comms.addressEdited(i, text.toStdString());
        });
        // Leaving the edit or pressing Enter applies the address.
        connect(edit, &QLineEdit::editingFinished, this, [this] { ctx_->comms.applyAddress(); });
    }
}

void Application::setPointKeypad(laser::PowerUnit unit, const char* editName) {
    QLineEdit* edit = main_->edit(editName);
    if (edit == nullptr) {
        return;
    }
    // The keypad's top-left corner at the edit's bottom-right corner.
    const QPoint corner = edit->mapToGlobal(QPoint(edit->width(), edit->height()));
    // The name is copied into a std::string so the keypad callback holds its own copy.
    const std::string name = editName;
    // The third argument is true only for the percent edit. The callback writes the keypad result
    // into the edit's state and hands it to the laser as typed text.
    ctx_->numericKeypad.open(corner.x(), corner.y(), unit == laser::PowerUnit::Percent,
                             [this, unit, name](std::string text) {
                                 ctx_->windows.q7Main[name].text = text;
                                 ctx_->laser.setPowerEditText(unit, std::move(text));
                             });
}

void Application::wireBenchTools() {
    auto& panel = ctx_->usbIoPanel;
    if (auto* v = view("UsbIoForm")) {
        // Each output button listed in UsbIoPanel::kOutputs gets one toggled connection, passing
        // the button's name and its down state.
        for (const auto& b : link::UsbIoPanel::kOutputs) {
            const std::string name = b.name;
            connect(v->findChild<QPushButton*>(b.name), &QPushButton::toggled, this,
                    [&panel, name](bool down) { panel.outputClicked(name, down); });
        }
        connect(v->findChild<QSlider*>("UsbRequiredPowerTrackBar"), &QSlider::valueChanged, this,
                [&panel](int position) { panel.requiredPowerMoved(position); });
        for (const char* name :
             {"PulseGenPeriodEdit", "PulseGenWidthEdit", "PulseGenNumPulsesEdit"}) {
            const std::string edit = name;
            connect(
                v->findChild<QLineEdit*>(name), &QLineEdit::textEdited, this,
                [&panel, edit](const QString& text) { panel.editText(edit, text.toStdString()); });
        }
        auto button = [v](const char* name) { return v->findChild<QPushButton*>(name); };
        connect(button("UsbPulseUpdateSpeedButton"), &QPushButton::clicked, this,
                [&panel] { panel.updateClicked(); });
        connect(button("PulseEnableSpeedButton"), &QPushButton::toggled, this,
                [&panel](bool down) { panel.enableClicked(down); });
        connect(button("PulseStartSpeedButton"), &QPushButton::toggled, this,
                [&panel](bool down) { panel.startClicked(down); });
        connect(button("PulseStopSpeedButton"), &QPushButton::toggled, this,
                [&panel](bool down) { panel.stopClicked(down); });
        connect(button("UsbPulseTriggerSpeedButton"), &QPushButton::clicked, this,
                [&panel] { panel.triggerClicked(); });
        // Closing the USB I/O window goes to the panel instead of only hiding the state.
        v->onCloseRequested = [&panel] { panel.formClose(); };
    }
    if (auto* v = view("UsbDebugForm")) {
        auto& terminal = ctx_->usbDebugTerminal;
        connect(v->findChild<QPushButton*>("Button1"), &QPushButton::clicked, this,
                [&terminal] { terminal.clearClicked(); });
        v->onCloseRequested = [&terminal] { terminal.formClose(); };
    }
    if (auto* v = view("AlphaNumericForm")) {
        auto& keypad = ctx_->passcodeKeypad;
        auto button = [v](const QString& name) { return v->findChild<QPushButton*>(name); };
        for (char c = '0'; c <= '9'; ++c) {
            connect(button(QStringLiteral("Button") + QChar(c)), &QPushButton::clicked, this,
                    [&keypad, c] { keypad.key(c); });
        }
        // Each lower-case letter maps to the button named with its upper-case form: c - 32 turns
        // 'a' (97) into 'A' (65), so the loop looks up ButtonA.
        for (char c = 'a'; c <= 'z'; ++c) {
            connect(button(QStringLiteral("Button") + QChar(c - 32)), &QPushButton::clicked, this,
                    [&keypad, c] { keypad.key(c); });
        }
        connect(button("CapsSpeedButton"), &QPushButton::toggled, this,
                [&keypad](bool down) { keypad.capsClicked(down); });
        connect(button("ClearButton"), &QPushButton::clicked, this,
                [&keypad] { keypad.clearClicked(); });
        connect(button("EnterButton"), &QPushButton::clicked, this,
                [&keypad] { keypad.enterClicked(); });
        // Closing the passcode keypad behaves like pressing Enter; the numeric keypad below does
        // the same.
        v->onCloseRequested = [&keypad] { keypad.enterClicked(); };
    }
    if (auto* v = view("NumericKeypadForm")) {
        auto& keypad = ctx_->numericKeypad;
        // kDigitKeys gives the button name for each digit from 0 to 9, and the loop index itself
        // is the digit passed on.
        for (int d = 0; d < 10; ++d) {
            connect(v->findChild<QPushButton*>(service::NumericKeypad::kDigitKeys[d]),
                    &QPushButton::clicked, this, [&keypad, d] { keypad.digit(d); });
        }
        connect(v->findChild<QPushButton*>("KeyClearButton"), &QPushButton::clicked, this,
                [&keypad] { keypad.clearClicked(); });
        connect(v->findChild<QPushButton*>("KeyEnterButton"), &QPushButton::clicked, this,
                [&keypad] { keypad.enterClicked(); });
        v->onCloseRequested = [&keypad] { keypad.enterClicked(); };
    }
}

void Application::wireAccessWindows() {
    auto& window = ctx_->accessWindow;
    if (auto* b = main_->button("AccessLevelButton")) {
        connect(b, &QPushButton::clicked, this, [&window] { window.showClicked(); });
    }
    if (auto* v = view("Q7AccessLevelForm")) {
        auto button = [v](const char* name) { return v->findChild<QPushButton*>(name); };
        auto* edit = v->findChild<QLineEdit*>("SetAccessEdit");
        connect(edit, &QLineEdit::textEdited, this,
                [&window](const QString& text) { window.passcodeEdited(text.toStdString()); });
        // Return in the edit submits, just like the Set button.
        connect(edit, &QLineEdit::returnPressed, this, [&window] { window.submitClicked(); });
        auto* events = new EditEvents(edit);
        events->onClick = [&window, v, edit] {
            // mapTo gives the edit's top-left corner in the access window's coordinates. For
            // example, an edit at (10, 5) inside a group at (20, 40) yields (30, 45).
            const QPoint at = edit->mapTo(v, QPoint(0, 0));
            window.passcodeEditClicked(at.x(), at.y(), edit->width(), edit->height());
        };
        edit->installEventFilter(events);
        connect(button("SetAccessButton"), &QPushButton::clicked, this,
                [&window] { window.submitClicked(); });
        connect(button("ResetPasswordButton"), &QPushButton::clicked, this,
                [&window] { window.operatorLevelClicked(); });
        connect(button("CloseButton"), &QPushButton::clicked, this,
                [&window] { window.closeClicked(); });
        v->onCloseRequested = [&window] { window.closeClicked(); };
    }
    if (auto* v = view("Q7MasterPasscodeDisplayForm")) {
        auto& passcodes = ctx_->masterPasscodes;
        auto button = [v](const char* name) { return v->findChild<QPushButton*>(name); };
        const char* const views[] = {"PassCodeDisplaySpeedButton1", "PassCodeDisplaySpeedButton2",
                                     "PassCodeDisplaySpeedButton3"};
        const char* const logins[] = {"SetSupervisorButton", "SetServiceButton",
                                      "SetFactoryButton"};
        // Row n pairs the nth view toggle with the nth login button from the two arrays above.
        for (std::size_t row = 0; row < service::MasterPasscodes::kRows; ++row) {
            connect(button(views[row]), &QPushButton::toggled, this,
                    [&passcodes, row](bool down) { passcodes.viewClicked(row, down); });
            connect(button(logins[row]), &QPushButton::clicked, this,
                    [&passcodes, row] { passcodes.loginClicked(row); });
        }
        connect(button("CloseButton"), &QPushButton::clicked, this,
                [&passcodes] { passcodes.closeClicked(); });
        v->onCloseRequested = [&passcodes] { passcodes.closeClicked(); };
    }
}

void Application::wireEngineeringWindow() {
    auto* v = view("Q7EngineeringForm");
    if (v == nullptr) {
        return;
    }
    auto& eng = ctx_->engineeringWindow;
    auto& i2c = eng.i2c;
    // Unlike the main window's helper, this one connects without checking the lookup, so each
    // named widget must exist in the view.
    auto click = [this, v](const char* name, auto action) {
        connect(v->findChild<QPushButton*>(name), &QPushButton::clicked, this, action);
    };
    // activated fires only when the user picks an item, not when a render sets the index, so these
    // lists report user choices only.
    auto list = [this, v](const char* name, auto action) {
        connect(v->findChild<QComboBox*>(name), &QComboBox::activated, this, action);
    };
    click("I2CGetButton", [&i2c] { i2c.getClicked(); });
    click("I2CSetButton", [&i2c] { i2c.setClicked(); });
    list("I2CGetComboBox", [&i2c](int position) { i2c.getListChanged(position); });
    list("I2CSetComboBox", [&i2c](int position) { i2c.setListChanged(position); });
    click("getSettingButton", [&eng] { eng.getSettingClicked(); });
    click("SetSettingButton", [&eng] { eng.setSettingClicked(); });
    list("GetSettingComboBox", [&eng](int position) { eng.getListChanged(position); });
    list("SetSettingComboBox", [&eng](int position) { eng.setListChanged(position); });
    list("SetAlarmComboBox", [&eng](int position) { eng.alarmListChanged(position); });
    click("SetModelButton", [&eng] { eng.setModelClicked(); });
    click("CopyVerStringButton", [&eng] { eng.copyModelClicked(); });
    click("ClearLogButton", [this] { ctx_->eventLog.clearLogClicked(); });
    click("SettingsButton", [&eng] { eng.settingsClicked(); });
    click("SetMacAddressButton", [&eng] { eng.setMacAddressClicked(); });
    click("GetADCLevelsButton", [&eng] { eng.getAdcLevelsClicked(); });
    click("PowerMinMaxClearButton", [&eng] { eng.clearMinMaxClicked(); });
    click("EngineeringFormCloseButton", [&eng] { eng.closeClicked(); });
    // Each edit reports its control name with the new text, so one editText method serves all five
    // fields.
    for (const char* name : {"I2CGetAddressEdit", "I2CSetAddressEdit", "I2CSetValueEdit",
                             "SetSettingEdit", "SetModelEdit"}) {
        const std::string control = name;
        connect(
            v->findChild<QLineEdit*>(name), &QLineEdit::textEdited, this,
            [&eng, control](const QString& text) { eng.editText(control, text.toStdString()); });
    }
    v->onCloseRequested = [&eng] { eng.closeClicked(); };
}

void Application::wireSupervisorWindow() {
    auto* v = view("Q7SupervisorForm");
    if (v == nullptr) {
        return;
    }
    auto& sup = ctx_->supervisor;
    auto click = [this, v](const char* name, auto action) {
        connect(v->findChild<QPushButton*>(name), &QPushButton::clicked, this, action);
    };
    auto list = [this, v](const char* name, auto action) {
        connect(v->findChild<QComboBox*>(name), &QComboBox::activated, this, action);
    };
    // The button that opens the supervisor window sits on the main window, and it is connected
    // only if present.
    if (auto* open = main_->button("SupervisorButton")) {
        connect(open, &QPushButton::clicked, this, [&sup] { sup.open(); });
    }
    click("ClearFibreAlarmButton", [&sup] { sup.clearFibreAlarmClicked(); });
    click("CalibrateButton", [&sup] { sup.calibrateClicked(); });
    click("MaintenanceButton", [&sup] { sup.maintenanceClicked(); });
    list("MaintenanceComboBox", [&sup](int operation) { sup.maintenanceListChanged(operation); });
    list("MaintenanceParameterComboBox",
         [&sup](int position) { sup.maintenanceParameterChanged(position); });
    click("SupervisorGetSettingButton", [&sup] { sup.getSettingClicked(); });
    list("SuperGetSettingComboBox", [&sup](int position) { sup.getListChanged(position); });
    click("SupervisorSetSettingButton", [&sup] { sup.setSettingClicked(); });
    list("SuperSetSettingComboBox", [&sup](int item) { sup.setListChanged(item); });
    list("SupervisorSetSettingParameterComboBox",
         [&sup](int position) { sup.setParameterChanged(position); });
    for (const char* name :
         {"SuperSetSettingEditLarge", "SuperSetSettingEdit1", "SuperSetSettingEdit2",
          "SuperSetSettingEdit3", "SuperSetSettingEdit4"}) {
        const std::string control = name;
        connect(
            v->findChild<QLineEdit*>(name), &QLineEdit::textEdited, this,
            [&sup, control](const QString& text) { sup.editText(control, text.toStdString()); });
    }
    // There is one check box per RAL bit. The index into kSetRalBoxes is also the bit passed on,
    // so the third box reports bit 2.
    for (std::size_t bit = 0; bit < service::Supervisor::kSetRalBoxes.size(); ++bit) {
        // fromLatin1 is given an explicit size because a string_view need not end in a zero.
        const QString name = QString::fromLatin1(
            service::Supervisor::kSetRalBoxes[bit].data(),
            static_cast<qsizetype>(service::Supervisor::kSetRalBoxes[bit].size()));
        connect(v->findChild<QCheckBox*>(name), &QCheckBox::toggled, this,
                [&sup, bit](bool ticked) { sup.ralBoxClicked(static_cast<int>(bit), ticked); });
    }
    click("DisplayLoggingButton", [&sup] { sup.setupLoggingClicked(); });
    click("FlashEthernetButton", [&sup] { sup.flashEthernetClicked(); });
    click("BacktoOperatorSpeedButton", [&sup] { sup.backToOperatorClicked(); });
    click("SupervisorFormCloseButton", [&sup] { sup.closeClicked(); });
    v->onCloseRequested = [&sup] { sup.closeClicked(); };
}

void Application::wireMemorySettingsWindow() {
    auto* v = view("Q7SettingsForm");
    if (v == nullptr) {
        return;
    }
    auto& memory = ctx_->memorySettings;
    auto click = [this, v](const char* name, auto action) {
        connect(v->findChild<QPushButton*>(name), &QPushButton::clicked, this, action);
    };
    click("MemoryReadButton", [&memory] { memory.startBatchRead(); });
    click("MemoryWriteButton", [&memory] { memory.writeClicked(); });
    click("MemoryFileLoadButton", [&memory] { memory.loadClicked(); });
    click("MemoryFileSaveButton", [&memory] { memory.saveClicked(); });
    click("MemoryCancelButton", [&memory] { memory.cancelClicked(); });
    click("SettingsFormCloseButton", [&memory] { memory.closeClicked(); });
    // The version edit and every field edit from MemorySettings::kFields report their text by
    // control name.
    std::vector<std::string> edits{"MemoryVersionEdit"};
    for (const auto& field : service::MemorySettings::kFields) {
        edits.emplace_back(field.edit);
    }
    for (const std::string& control : edits) {
        connect(v->findChild<QLineEdit*>(QString::fromStdString(control)), &QLineEdit::textEdited,
                this, [&memory, control](const QString& text) {
                    memory.editText(control, text.toStdString());
                });
    }
    v->onCloseRequested = [&memory] { memory.closeClicked(); };
}

void Application::wirePerformanceWindow() {
    auto* v = view("Q7PerformanceForm");
    if (v == nullptr) {
        return;
    }
    auto& perf = ctx_->performanceOptions;
    auto click = [this, v](const char* name, auto action) {
        connect(v->findChild<QPushButton*>(name), &QPushButton::clicked, this, action);
    };
    click("BiasLevelSetButton", [&perf] { perf.setBiasClicked(); });
    click("BiasLevelGetButton", [&perf] { perf.getBiasClicked(); });
    click("EnableHspButton", [&perf] { perf.enableXprClicked(); });
    click("DisableHspButton", [&perf] { perf.disableXprClicked(); });
    click("PerformanceOptionsCloseButton", [&perf] { perf.closeClicked(); });
    auto* edit = v->findChild<QLineEdit*>("SetBiasEdit");
    connect(edit, &QLineEdit::textEdited, this,
            [&perf](const QString& text) { perf.biasEditText(text.toStdString()); });
    auto* events = new EditEvents(edit);
    // A click opens the keypad only when biasEditClicked returns true. keypadPlace turns the
    // group's and the edit's geometry into the keypad position, and the keypad result goes back
    // through biasEditText.
    events->onClick = [this, &perf, edit] {
        if (!perf.biasEditClicked()) {
            return;
        }
        // The edit's position is relative to its parent group, so the group's position is passed
        // as well.
        const QWidget* group = edit->parentWidget();
        const auto place =
            perf.keypadPlace(group->x(), group->y(), edit->x(), edit->width(), edit->height());
        ctx_->numericKeypad.open(place.left, place.top, true,
                                 [&perf](std::string text) { perf.biasEditText(std::move(text)); });
    };
    edit->installEventFilter(events);
    v->onCloseRequested = [&perf] { perf.closeClicked(); };
}

// On failure, error receives the trace file's own error text and the result is false; on success,
// error is left untouched.
bool Application::setTraceFile(const std::string& path, std::string& error) {
    if (!trace_.openFile(path)) {
        error = trace_.file().error();
        return false;
    }
    return true;
}

// Only hands the path to the bundle job, which onEngineTimer ticks afterwards; the file is written
// through the write callback set in the constructor.
void Application::startDiagnosticBundle(const std::string& path) {
    bundleJob_->start(path);
}

// Once the event log has downloaded, its CSV goes into the bundle. Otherwise the bundle has no
// event log and no reason given for leaving it out.
service::BundleResult Application::writeDiagnosticBundle(const std::string& path) {
    if (ctx_->eventLog.downloadDone) {
        return writeDiagnosticBundle(path, service::eventLogCsv(ctx_->eventLog, ctx_->windows.log),
                                     {});
    }
    return writeDiagnosticBundle(path, {}, {});
}

service::BundleResult Application::writeDiagnosticBundle(const std::string& path,
                                                         const std::string& eventLogCsv,
                                                         const std::string& leftOutBecause) {
    service::BundleInputs in;
    // The settings path comes from the directory given to the constructor, not from the directory
    // the settings block remembers.
    in.settingsFile = settingsDir_ / state::SettingsBlock::kFileName;
    const auto& version = ctx_->laser.version;
    in.identity = service::DiagnosticBundle::identityText(version, ctx_->laser.status.options);
    in.versions = service::DiagnosticBundle::versionsText(
        "Fibre Laser Control " + QCoreApplication::applicationVersion().toStdString(), version);
    // The bundle gets trace text only when the trace kept any frames; otherwise it gets an empty
    // string.
    in.trace = trace_.keptFrames() > 0 ? trace_.recentText() : std::string();
    in.eventLogCsv = eventLogCsv;
    in.eventLogLeftOut = leftOutBecause;
    // The bounded link-event deque is copied oldest first.
    in.linkEvents.assign(linkEvents_.begin(), linkEvents_.end());
    // The logger's configured file path is preferred, with its current file path as the fallback.
    // When both are empty, the bundle gets no logger file.
    const std::string logger =
        !ctx_->logger.filePath().empty() ? ctx_->logger.filePath() : ctx_->logger.currentFilePath();
    if (!logger.empty()) {
        in.loggerFile = logger;
    }
    const auto result =
        service::DiagnosticBundle::write(path, in, QDateTime::currentSecsSinceEpoch());
    // The outcome text goes into the system information window's state, so the next render shows
    // it.
    ctx_->windows.systemInfo["DiagnosticBundlePanel"].text =
        service::DiagnosticBundle::outcomeText(path, result);
    return result;
}

void Application::wireSystemInfoWindow() {
    // qobject_cast returns null both for a view of another type and for a null view.
    auto* v = qobject_cast<Q7SystemInfoFormView*>(view("Q7SystemInfoForm"));
    if (v == nullptr) {
        return;
    }
    auto& info = ctx_->systemInfo;
    connect(v->findChild<QPushButton*>("SystemInfoCloseButton"), &QPushButton::clicked, this,
            [&info] { info.closeClicked(); });
    connect(v->findChild<QPushButton*>("DiagnosticBundleButton"), &QPushButton::clicked, this,
            [this, v] {
                // While the event log comes in for a bundle, the button is its Cancel.
                if (bundleJob_->running()) {
                    bundleJob_->cancelClicked();
                    return;
                }
                // getSaveFileName returns an empty name when the dialog is cancelled, and then
                // nothing starts.
                const QString file = QFileDialog::getSaveFileName(
                    v, "Save Diagnostic Bundle", "flc-diagnostics.tar", "Archives (*.tar)");
                if (!file.isEmpty()) {
                    startDiagnosticBundle(file.toStdString());
                }
            });
    // Hover callbacks on the view go straight to the system info service.
    v->onNxpVersionHovered = [&info] { info.nxpVersionHovered(); };
    v->onBackgroundHovered = [&info] { info.backgroundHovered(); };
    connect(v->findChild<QPushButton*>("TrendsButton"), &QPushButton::clicked, this,
            [this] { ctx_->trends.showClicked(); });
}

void Application::wireTrendsWindow() {
    if (trends_ == nullptr) {
        return;
    }
    auto& trends = ctx_->trends;
    // The trends service gets wall-clock milliseconds since the epoch, apart from the tick clock
    // that now() provides.
    trends.wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    auto click = [this](const char* name, auto action) {
        connect(trends_->findChild<QPushButton*>(name), &QPushButton::clicked, this, action);
    };
    click("TrendsExportCsvButton", [this, &trends] {
        const QString name = QFileDialog::getSaveFileName(trends_, QStringLiteral("Export CSV"),
                                                          QString(), QStringLiteral("CSV (*.csv)"));
        if (!name.isEmpty()) {
            (void)trends.exportCsv(name.toStdString());
        }
    });
    click("TrendsExportPngButton", [this, &trends] {
        const QString name = QFileDialog::getSaveFileName(trends_, QStringLiteral("Export PNG"),
                                                          QString(), QStringLiteral("PNG (*.png)"));
        if (!name.isEmpty()) {
            // Whether savePng succeeded is reported to the service together with the file name.
            trends.plotExported(name.toStdString(), trends_->savePng(name));
        }
    });
    click("TrendsCloseButton", [&trends] { trends.closeClicked(); });
    trends_->onCloseRequested = [&trends] { trends.closeClicked(); };
}

void Application::wireLogWindow() {
    if (log_ == nullptr) {
        return;
    }
    auto& log = ctx_->eventLog;
    // The event log copies to the clipboard through this member object, which lives as long as
    // this object.
    log.clipboard = &clipboard_;
    auto click = [this](const char* name, auto action) {
        connect(log_->findChild<QPushButton*>(name), &QPushButton::clicked, this, action);
    };
    click("CopyToExcelButton",
          [this, &log] { log.copyClicked(ctx_->laser.version.versionString); });
    click("CancelDownloadButton", [&log] { log.cancelDownload(); });
    click("CloseButton", [&log] { log.closeClicked(); });
    log_->onRowSelected = [&log](int row) { log.rowSelected(row); };
    // When the log view is shown, the event log receives the screen size recorded in the
    // constructor.
    log_->onShown = [this, &log] { log.windowShown(ctx_->screen.width, ctx_->screen.height); };
}

void Application::wireLoggerAndMacWindows() {
    if (logger_ != nullptr) {
        auto& logger = ctx_->logger;
        auto button = [this](const char* name) { return logger_->findChild<QPushButton*>(name); };
        auto box = [this](const char* name) { return logger_->findChild<QCheckBox*>(name); };
        connect(button("FolderButton"), &QPushButton::clicked, this,
                [&logger] { logger.folderButtonClicked(); });
        connect(button("EnableSpeedButton"), &QPushButton::clicked, this,
                [&logger](bool down) { logger.enableClicked(down); });
        connect(button("CloseButton"), &QPushButton::clicked, this,
                [&logger] { logger.closeClicked(); });
        // clicked, not toggled, so only user clicks reach the logger, not check states set by a
        // render.
        connect(box("LogAllStatesCheckBox"), &QCheckBox::clicked, this,
                [&logger](bool checked) { logger.logAllStatesClicked(checked); });
        connect(box("LogStatesCheckBox"), &QCheckBox::clicked, this,
                [&logger](bool checked) { logger.logStatesClicked(checked); });
        connect(box("LogTemperaturesCheckBox"), &QCheckBox::clicked, this,
                [&logger](bool checked) { logger.logTemperaturesClicked(checked); });
        auto* interval = logger_->findChild<QLineEdit*>("LogTemperatureIntervalEdit");
        connect(interval, &QLineEdit::textEdited, this,
                [&logger](const QString& text) { logger.intervalEdited(text.toStdString()); });
        // Enter and leaving the edit both apply the interval.
        connect(interval, &QLineEdit::editingFinished, this,
                [&logger] { logger.intervalEntered(); });
        // The view reports a chosen folder by its path.
        logger_->onFolderClicked = [&logger](const std::string& path) {
            logger.folderChosen(path);
        };
        logger_->onCloseRequested = [&logger] { logger.closeClicked(); };
    }
    if (mac_ != nullptr) {
        auto& mac = ctx_->macAllocation;
        auto button = [this](const char* name) { return mac_->findChild<QPushButton*>(name); };
        connect(button("MacEntryButton"), &QPushButton::clicked, this, [&mac] { mac.okClicked(); });
        connect(button("ReTryButton"), &QPushButton::clicked, this, [&mac] { mac.retryClicked(); });
        connect(button("AbortButton"), &QPushButton::clicked, this, [&mac] { mac.abortClicked(); });
        for (const char* name : {"WoEdit", "PcbNoEdit"}) {
            const std::string control = name;
            connect(mac_->findChild<QLineEdit*>(name), &QLineEdit::textEdited, this,
                    [&mac, control](const QString& text) {
                        mac.editText(control, text.toStdString());
                    });
        }
        // Closing the MAC window aborts the sequence, just as the Abort button does.
        mac_->onCloseRequested = [&mac] { mac.abortClicked(); };
        // Opening the window starts the sequence over.
        if (auto* eng = view("Q7EngineeringForm")) {
            // This is a second connection on SetMacAddressButton. Qt calls slots in connection
            // order, so setMacAddressClicked, wired earlier in wireEngineeringWindow, runs before
            // formActivate.
            connect(eng->findChild<QPushButton*>("SetMacAddressButton"), &QPushButton::clicked,
                    this,
                    [this, &mac] { mac.formActivate(ctx_->screen.width, ctx_->screen.height); });
        }
    }
    if (auto* message = view("MessageBoxForm")) {
        connect(message->findChild<QPushButton*>("OkButton"), &QPushButton::clicked, this,
                [this] { ctx_->windows.messageBox.hide(); });
    }
}

void Application::wireNetworkWindows() {
    auto button = [](WindowView* v, const char* name) { return v->findChild<QPushButton*>(name); };
    if (grid_ != nullptr) {
        auto& discovery = ctx_->discovery;
        // The Find button sits on the comms window but drives discovery, so it is wired only when
        // both views exist.
        if (comms_ != nullptr) {
            connect(comms_->findChild<QPushButton*>("EthernetFindButton"), &QPushButton::clicked,
                    this, [&discovery] { discovery.findClicked(); });
        }
        auto* list = grid_->findChild<QListWidget*>("ListBox");
        connect(list, &QListWidget::currentRowChanged, this,
                [&discovery](int row) { discovery.listSelected(row); });
        // list->row turns the double-clicked item into a row index, the same kind of value that
        // currentRowChanged gives.
        connect(list, &QListWidget::itemDoubleClicked, this,
                [&discovery, list](QListWidgetItem* item) {
                    discovery.listDoubleClicked(list->row(item));
                });
        connect(grid_->findChild<QComboBox*>("NetworkCardComboBox"), &QComboBox::activated, this,
                [&discovery](int index) { discovery.cardChanged(index); });
        connect(button(grid_, "RescueButton"), &QPushButton::clicked, this,
                [&discovery] { discovery.rescueClicked(); });
        connect(button(grid_, "DebugButton"), &QPushButton::clicked, this,
                [&discovery] { discovery.debugClicked(); });
        connect(button(grid_, "CloseButton"), &QPushButton::clicked, this,
                [&discovery] { discovery.closeClicked(); });
        // Closing through the window frame calls formClose, while the Close button calls
        // closeClicked.
        grid_->onCloseRequested = [&discovery] { discovery.formClose(); };
    }
    if (auto* remote = view("RemoteIpForm")) {
        auto& remoteIp = ctx_->remoteIp;
        connect(button(remote, "StaticSpeedButton"), &QPushButton::clicked, this,
                [&remoteIp] { remoteIp.staticClicked(); });
        connect(button(remote, "DhcpSpeedButton"), &QPushButton::clicked, this,
                [&remoteIp] { remoteIp.dhcpClicked(); });
        // The octet edits listed by RemoteIpFormView and the serial-number edit all report through
        // editKeyUp with their control name.
        std::vector<const char*> edits(std::begin(RemoteIpFormView::kOctetEdits),
                                       std::end(RemoteIpFormView::kOctetEdits));
        edits.push_back("SerialNoEdit");
        for (const char* name : edits) {
            const std::string control = name;
            connect(remote->findChild<QLineEdit*>(name), &QLineEdit::textEdited, this,
                    [&remoteIp, control](const QString& text) {
                        remoteIp.editKeyUp(control, text.toStdString());
                    });
        }
        connect(button(remote, "SetButton"), &QPushButton::clicked, this,
                [&remoteIp] { remoteIp.setClicked(); });
        connect(button(remote, "CloseButton"), &QPushButton::clicked, this,
                [&remoteIp] { remoteIp.closeClicked(); });
        remote->onCloseRequested = [&remoteIp] { remoteIp.closeClicked(); };
    }
    if (flash_ != nullptr) {
        auto& flashing = ctx_->flashing;
        connect(button(flash_, "ControlButton"), &QPushButton::clicked, this,
                [&flashing] { flashing.controlButtonClicked(); });
        connect(button(flash_, "CloseButton"), &QPushButton::clicked, this,
                [&flashing] { flashing.closeClicked(); });
        connect(button(flash_, "Button1"), &QPushButton::clicked, this,
                [&flashing] { flashing.button1Clicked(); });
        // Closing through the window frame does the same as the Close button.
        flash_->onCloseRequested = [&flashing] { flashing.closeClicked(); };
    }
}

} // namespace flc::ui
