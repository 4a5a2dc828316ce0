#pragma once

#include "ui/WindowView.h"

#include <optional>

class QListWidget;
class QPlainTextEdit;
class QProgressBar;

namespace flc::ui {

/// The laser discovery window: the list of lasers that answered, the network card, Rescue,
/// Debug (shows the exchange's lines below the list) and Close.
class GridSelectFormView : public WindowView {
    Q_OBJECT
public:
    explicit GridSelectFormView(state::WindowState& state, QWidget* parent = nullptr);

    /// The list's selected row and the window's height (Debug toggles it); cheap when
    /// nothing changed.
    void renderExtras();

private:
    QListWidget* list_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    std::size_t memoLines_ = 0;
    int heightShown_ = 0;
};

/// The remote IP configuration window: static or DHCP, address, mask, gateway and the serial
/// number of the laser to configure.
class RemoteIpFormView : public WindowView {
    Q_OBJECT
public:
    explicit RemoteIpFormView(state::WindowState& state, QWidget* parent = nullptr);

    /// The octet edits in the order the window reads them: IP A..D, mask A..D, gateway A..D.
    static constexpr const char* kOctetEdits[12] = {
        "StaticIpEditA",        "StaticIpEditB",        "StaticIpEditC",
        "StaticIpEditD",        "StaticIpMaskEditA",    "StaticIpMaskEditB",
        "StaticIpMaskEditC",    "StaticIpMaskEditD",    "StaticIpGatewayEditA",
        "StaticIpGatewayEditB", "StaticIpGatewayEditC", "StaticIpGatewayEditD"};
};

/// The Ethernet interface flashing window: the wrapped file, the network card, the running
/// memo (green when done, red when failed) and the transfer's progress.
class FlashBootFormView : public WindowView {
    Q_OBJECT
public:
    explicit FlashBootFormView(state::WindowState& state, QWidget* parent = nullptr);

    /// Progress, the memo's colour and the file panel's hint; cheap when nothing changed.
    void renderExtras();

private:
    QPlainTextEdit* memo_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::optional<state::Rgb> memoFill_;
    std::size_t memoLines_ = 0;
    std::string hint_;
};

} // namespace flc::ui
