/*
 * Builds three fixed-size windows over a WindowState shared with the rest of the program. Each
 * constructor settles the state's caption and size, places every child at absolute coordinates,
 * registers the named ones with add and ends with finishCreation. The grid and flashing windows
 * also keep a few widget details in step with the state through renderExtras, which runs once at
 * the end of construction. Each renderExtras compares the state with a copy cached in the view, so
 * repeated calls touch widgets only when the state changed.
 */
#include "ui/NetworkViews.h"

#include "ui/Fonts.h"
#include "ui/ViewBuilders.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextCursor>

#include <algorithm>

namespace flc::ui {

namespace {
// The two heights are set around the debug memo, which starts at y 344. The short window (336)
// ends above it, and the tall one is the memo's bottom edge, 344 + 262 = 606, plus a 10 pixel
// margin.
constexpr int kGridWidth = 700;
constexpr int kGridShortHeight = 336;
constexpr int kGridTallHeight = 616;

// The header and the list share one fixed-pitch font, so the header's space-padded column titles
// line up with the characters of each row.
QFont fixedPitch() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(12);
    return f;
}

/// A running memo shows its newest line, as a log does.
void followNewestLine(QPlainTextEdit* memo, const state::ControlState* c, std::size_t& seen) {
    // seen holds the line count at the last scroll. Any change in the count, growth or shrink,
    // scrolls to the end once, and a missing control leaves the memo alone.
    if (c != nullptr && c->items.size() != seen) {
        seen = c->items.size();
        memo->moveCursor(QTextCursor::End);
        memo->ensureCursorVisible();
    }
}

// Base is the text area's background role; the text is forced to black so it stays readable on any
// fill.
void paintMemo(QPlainTextEdit* memo, state::Rgb c) {
    QPalette pal = memo->palette();
    pal.setColor(QPalette::Base, QColor(c.r, c.g, c.b));
    pal.setColor(QPalette::Text, QColor(0, 0, 0));
    memo->setPalette(pal);
}
} // namespace

GridSelectFormView::GridSelectFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowModality(Qt::ApplicationModal);
    setFont(pixelFont(12));
    // A caption already in the state is kept. Any height but the tall one becomes short, so 500
    // turns into 336, and the width is always overwritten.
    if (state.caption.empty()) {
        state.caption = "VRK Lasers - Search for any Q7 Laser on your network";
    }
    if (state.height != kGridTallHeight) {
        state.height = kGridShortHeight;
    }
    state.width = kGridWidth;

    auto* header = add(label(this, "No   SERIAL   IP ADDRESS        MAC ADDRESS         LASER TYPE",
                             {8, 8, 684, 22}),
                       "Panel1");
    header->setFont(fixedPitch());
    header->setFrameStyle(QFrame::Panel | QFrame::Raised);
    list_ = add(placed<QListWidget>(this, QRect(8, 32, 684, 228)), "ListBox");
    list_->setFont(fixedPitch());
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    label(this, "Network card", {8, 272, 84, 20});
    add(combo(this, {94, 270, 360, 24}), "NetworkCardComboBox");
    add(push(this, "Rescue", {464, 268, 72, 28}), "RescueButton");
    add(push(this, "Debug", {542, 268, 72, 28}), "DebugButton");
    add(push(this, "Close", {620, 268, 72, 28}), "CloseButton");
    memo_ = add(placed<QPlainTextEdit>(this, QRect(8, 344, 684, 262)), "DebugMemo");
    memo_->setReadOnly(true);
    memo_->setFont(fixedPitch());
    finishCreation();
    setFixedWidth(kGridWidth);
    setMinimumHeight(kGridShortHeight);
    setMaximumHeight(kGridTallHeight);
    renderExtras();
}

void GridSelectFormView::renderExtras() {
    // Only the exact tall height counts as tall. heightShown_ starts at 0, so the first call
    // always fixes the height; after that the window is resized only when the state switches.
    const int wanted = state().height == kGridTallHeight ? kGridTallHeight : kGridShortHeight;
    if (wanted != heightShown_) {
        heightShown_ = wanted;
        setFixedHeight(wanted);
    }
    // Below the short window's edge: kept out of reach of the Tab key too.
    if (const bool tall = wanted == kGridTallHeight; memo_->isVisibleTo(this) != tall) {
        memo_->setVisible(tall);
    }
    followNewestLine(memo_, state().find("DebugMemo"), memoLines_);
    if (const state::ControlState* c = state().find("ListBox")) {
        // A selection past the end clears the current row: with 3 rows, a state selection of 5
        // becomes -1. The blocker stops this programmatic change from emitting the list's signals.
        const int row = c->selection < list_->count() ? c->selection : -1;
        if (list_->currentRow() != row) {
            const QSignalBlocker block(list_);
            list_->setCurrentRow(row);
        }
    }
}

RemoteIpFormView::RemoteIpFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(pixelFont(12));
    if (state.caption.empty()) {
        state.caption = "Laser Remote IP Setup Utility";
    }
    state.width = 330;
    state.height = 250;

    auto* staticButton = add(push(this, "STATIC", {16, 10, 140, 28}), "StaticSpeedButton");
    auto* dhcpButton = add(push(this, "DHCP", {174, 10, 140, 28}), "DhcpSpeedButton");
    // The group makes the two checkable buttons exclusive, so checking DHCP unchecks STATIC;
    // STATIC starts checked.
    auto* pair = new QButtonGroup(this);
    for (QPushButton* b : {staticButton, dhcpButton}) {
        b->setCheckable(true);
        pair->addButton(b);
    }
    staticButton->setChecked(true);
    auto* box = group(this, "Set Static IP Address", {8, 46, 314, 160});
    const char* rows[] = {"IP", "Mask", "Gateway"};
    // Three rows of four octet edits sit at y 24, 56 and 88 and x 76, 134, 192 and 250. Each name
    // comes from index row * 4 + col, so row 1, column 2 is StaticIpMaskEditC.
    for (int row = 0; row < 3; ++row) {
        const int y = 24 + row * 32;
        label(box, rows[row], {10, y + 2, 60, 20});
        for (int col = 0; col < 4; ++col) {
            auto* edit = add(placed<QLineEdit>(box, QRect(76 + col * 58, y, 50, 24)),
                             kOctetEdits[row * 4 + col]);
            edit->setAlignment(Qt::AlignRight);
        }
    }
    label(box, "Serial No", {10, 122, 60, 20});
    add(placed<QLineEdit>(box, QRect(76, 120, 108, 24)), "SerialNoEdit");
    add(push(this, "Set", {16, 214, 140, 28}), "SetButton");
    add(push(this, "Close", {174, 214, 140, 28}), "CloseButton");
    finishCreation();
}

FlashBootFormView::FlashBootFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowModality(Qt::ApplicationModal);
    setFont(pixelFont(12));
    if (state.caption.empty()) {
        state.caption = "Q7 Laser Ethernet Interface Flashing";
    }
    state.width = 520;
    state.height = 400;

    label(this, "File", {10, 12, 60, 20});
    auto* file = add(panel(this, QString(), {76, 10, 434, 24}), "FileDisplayPanel");
    file->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label(this, "Card", {10, 42, 64, 20});
    auto* adapter = add(panel(this, QString(), {76, 40, 434, 24}), "AdapterPanel");
    adapter->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    memo_ = add(placed<QPlainTextEdit>(this, QRect(10, 72, 500, 240)), "Memo");
    memo_->setReadOnly(true);
    memo_->setFocusPolicy(Qt::NoFocus);
    progress_ = add(placed<QProgressBar>(this, QRect(10, 320, 500, 22)), "ProgressBar");
    progress_->setRange(0, 100);
    progress_->setValue(0);
    add(push(this, "Load File", {10, 354, 110, 32}), "ControlButton");
    add(push(this, "Button1", {205, 354, 110, 32}), "Button1");
    add(push(this, "Close", {400, 354, 110, 32}), "CloseButton");
    finishCreation();
    renderExtras();
}

void FlashBootFormView::renderExtras() {
    if (const state::ControlState* bar = state().find("ProgressBar")) {
        // The state's selection is the percentage. Out-of-range values are pinned, 150 to 100 and
        // -3 to 0, before the comparison with the bar.
        const int value = std::clamp(bar->selection, 0, 100);
        if (progress_->value() != value) {
            progress_->setValue(value);
        }
    }
    followNewestLine(memo_, state().find("Memo"), memoLines_);
    // The fill is cached as given, unset included. Nothing is painted while the state's fill
    // equals the cache, which starts unset; an unset fill that differs paints white.
    if (const state::ControlState* memo = state().find("Memo"); memo && memo->fill != memoFill_) {
        memoFill_ = memo->fill;
        paintMemo(memo_, memoFill_.value_or(state::kWhite));
    }
    // The panel's full text becomes its tooltip. hint_ is updated even when no QLabel child named
    // FileDisplayPanel is found, so the lookup is tried again only after the text changes.
    if (const state::ControlState* file = state().find("FileDisplayPanel");
        file && file->text != hint_) {
        hint_ = file->text;
        if (auto* panelWidget = findChild<QLabel*>("FileDisplayPanel")) {
            panelWidget->setToolTip(QString::fromStdString(hint_));
        }
    }
}

} // namespace flc::ui
