/*
 * Builds three small fixed-layout windows: the passcode keypad, the numeric keypad and the USB
 * debug terminal. Each constructor writes the window's size into the shared WindowState, places
 * widgets with the local key and display helpers, and registers each under the control name the
 * state uses. Each then ends with finishCreation. Keys sit on a grid with a 4-pixel gap.
 */
#include "ui/KeypadViews.h"

#include "service/Keypads.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace flc::ui {

namespace {
// Side of a square key in pixels; the grid pitch is kKey + 4, so column 2 starts at x = 8 + 2 * 56
// = 120.
constexpr int kKey = 52;

QPushButton* key(QWidget* parent, int col, int row, int top, bool checkable = false) {
    auto* b = new QPushButton(parent);
    b->setGeometry(8 + col * (kKey + 4), top + row * (kKey + 4), kKey, kKey);
    b->setCheckable(checkable);
    // Keys never take focus, so tapping one does not pull focus from the window's other widgets.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QLabel* display(QWidget* parent, int width) {
    auto* l = new QLabel(parent);
    l->setGeometry(8, 8, width, 40);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setPixelSize(24);
    l->setFont(f);
    return l;
}
} // namespace

AlphaNumericFormView::AlphaNumericFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    constexpr int kCols = 10;
    // Ten 56-pixel columns plus 16 of margin make 576 wide; five key rows below the 60-pixel
    // display band make 60 + 280 = 340 high.
    state.width = 16 + kCols * (kKey + 4);
    state.height = 60 + 5 * (kKey + 4);
    add(display(this, state.width - 16), "DisplayPanel");
    for (int d = 0; d < 10; ++d) {
        add(key(this, d, 0, 56), QByteArray("Button" + QByteArray::number(d)).constData());
    }
    for (int i = 0; i < 26; ++i) {
        // Names run from ButtonA to ButtonZ; letters fill rows 1 to 3, so Z (i = 25) lands at
        // column 5, row 3, leaving columns 6 to 9 for Caps, Clear and the double-width Enter.
        const char name[] = {'B', 'u', 't', 't', 'o', 'n', static_cast<char>('A' + i), '\0'};
        add(key(this, i % kCols, 1 + i / kCols, 56), name);
    }
    add(key(this, 6, 3, 56, true), "CapsSpeedButton");
    add(key(this, 7, 3, 56), "ClearButton");
    auto* enter = add(key(this, 8, 3, 56), "EnterButton");
    enter->setGeometry(enter->x(), enter->y(), 2 * kKey + 4, kKey);
    finishCreation();
}

NumericKeypadFormView::NumericKeypadFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    state.width = 16 + 3 * (kKey + 4);
    state.height = 60 + 4 * (kKey + 4);
    add(display(this, state.width - 16), "NumericDisplayPanel");
    for (int d = 1; d <= 9; ++d) {
        // Calculator layout: d = 1 gives column 0, row 2; d = 4 gives column 0, row 1; d = 7 gives
        // column 0, row 0.
        add(key(this, (d - 1) % 3, 2 - (d - 1) / 3, 56), service::NumericKeypad::kDigitKeys[d]);
    }
    add(key(this, 0, 3, 56), "KeyClearButton");
    add(key(this, 1, 3, 56), service::NumericKeypad::kDigitKeys[0]);
    add(key(this, 2, 3, 56), "KeyEnterButton");
    finishCreation();
}

UsbDebugFormView::UsbDebugFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    state.width = 480;
    state.height = 360;
    auto* memo = add(new QListWidget(this), "TerminalMemo");
    memo->setGeometry(8, 8, 464, 310);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    memo->setFont(mono);
    add(new QPushButton("Clear", this), "Button1")->setGeometry(200, 326, 80, 25);
    finishCreation();
}

} // namespace flc::ui
