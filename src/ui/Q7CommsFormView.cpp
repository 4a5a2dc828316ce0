/*
 * Builds the fixed-size communications window, 424 x 395, from local helpers that create widgets
 * and place them at absolute coordinates. Each named widget is registered with add before
 * finishCreation. The Setup box holds the serial, USB and Ethernet link controls, several of them
 * in overlapping places. Below it sit two traffic grids, a column of stream and status controls,
 * and the packet counters.
 */
#include "ui/Q7CommsFormView.h"

#include "ui/Fonts.h"
#include "ui/Placed.h"
#include "ui/RadioGroup.h"
#include "ui/ShapeWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace flc::ui {

namespace {
// toggle makes the button checkable. USB IO, USB DEBUG and Pause use it so they stay down.
QPushButton* push(QWidget* parent, const QString& text, QRect g, bool toggle = false) {
    auto* b = placed<QPushButton>(parent, g, text);
    b->setCheckable(toggle);
    return b;
}

// A framed label becomes a sunken, centred readout; an unframed one is a plain caption.
QLabel* label(QWidget* parent, const QString& text, QRect g, bool framed = false) {
    auto* l = placed<QLabel>(parent, g, text);
    if (framed) {
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setAlignment(Qt::AlignCenter);
    }
    return l;
}

// Builds a read-only two-column table with no headers. Column 0 is 36 pixels wide and the last
// column stretches over the rest. Rows are 18 pixels high, with no horizontal scroll bar and no
// selection.
QTableWidget* grid(QWidget* parent, QRect g) {
    auto* t = new QTableWidget(0, 2, parent);
    t->setGeometry(g);
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->setColumnWidth(0, 36);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->verticalHeader()->setDefaultSectionSize(18);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    return t;
}

ShapeWidget* shape(QWidget* parent, QRect g) {
    return placed<ShapeWidget>(parent, g);
}
} // namespace

Q7CommsFormView::Q7CommsFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(pixelFont(11));
    state.width = 424;
    state.height = 395;

    auto* setup = add(new QGroupBox("Setup", this), "CommSetupPanel");
    setup->setGeometry(8, 4, 408, 116);
    auto* type = add(new RadioGroup("Type", setup), "PortTypeRadioGroup");
    type->setGeometry(8, 16, 96, 60);

    // The Serial, USB Box and Ethernet boxes start at the same point in Setup, and the COM port
    // and baud rate controls overlap the USB buttons and lamp at x 204. Where several are visible
    // at once, the one created later lies on top.
    auto* serial = add(new QGroupBox("Serial", setup), "SerialCommsGroupBox");
    serial->setGeometry(110, 12, 86, 96);
    add(push(serial, "Open", {8, 22, 70, 25}), "OpenButton");
    add(push(serial, "Close", {8, 56, 70, 25}), "CloseButton");

    auto* usb = add(new QGroupBox("USB Box", setup), "UsbBoxGroupBox");
    usb->setGeometry(110, 12, 86, 96);
    add(push(usb, "Open", {8, 22, 70, 25}), "UsbOpenButton");
    add(push(usb, "Close", {8, 56, 70, 25}), "UsbCloseButton");
    add(shape(setup, {204, 84, 17, 17}), "USBStatusShape");
    add(push(setup, "USB IO", {204, 20, 100, 25}, true), "UsbIOSpeedButton");
    add(push(setup, "USB DEBUG", {204, 50, 100, 25}, true), "UsbDebugSpeedButton");

    add(label(setup, "COM Port", {204, 16, 100, 16}), "ComPortLabel");
    auto* ports = add(new QComboBox(setup), "PortNoComboBox");
    ports->setGeometry(204, 33, 100, 22);
    ports->setToolTip("Port No");
    add(label(setup, "Baud Rate", {204, 60, 100, 16}), "CommsSwitchLabel1");
    auto* bauds = add(new QComboBox(setup), "BaudRateComboBox");
    bauds->setGeometry(204, 77, 100, 22);
    bauds->setToolTip("Baud Rate");

    auto* enet = add(new QGroupBox("Ethernet", setup), "EthernetGroupBox");
    enet->setGeometry(110, 12, 212, 96);
    add(shape(enet, {10, 22, 17, 17}), "EnetStatusShape");
    // Wide enough for the Chinese captions, right next to their lamps.
    add(label(enet, "Tx", {32, 22, 26, 17}), "TxLabel")
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    add(shape(enet, {60, 22, 17, 17}), "EthernetTxShape");
    add(label(enet, "Rx", {84, 22, 26, 17}), "RxLabel")
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    add(shape(enet, {112, 22, 17, 17}), "EthernetRxShape");
    // Creates four short address edits named CommsIpAddressEdit1 to 4, 33 pixels wide at x 10, 48,
    // 86 and 124, each taking at most 4 characters. The Find button starts at 164, past the last
    // one.
    for (int i = 0; i < 4; ++i) {
        auto* e = add(new QLineEdit(enet),
                      QByteArray("CommsIpAddressEdit" + QByteArray::number(i + 1)).constData());
        e->setGeometry(10 + 38 * i, 56, 33, 22);
        e->setMaxLength(4);
    }
    add(push(enet, "Find", {164, 54, 42, 25}), "EthernetFindButton");
    add(push(setup, "Help", {330, 80, 70, 25}), "CommsHelpButton");

    // Transmit and receive grids sit side by side, each 130 pixels wide.
    add(grid(this, {8, 126, 130, 200}), "TxStringGrid");
    add(grid(this, {144, 126, 130, 200}), "RxStringGrid");

    // Pause is a toggle so it stays down while the stream is held, and Send Single is a plain
    // button.
    auto* pause = add(push(this, "Pause", {282, 126, 134, 25}, true), "StopSpeedButton");
    pause->setToolTip("Pause Command Stream");
    auto* single = add(push(this, "Send Single", {282, 156, 134, 25}), "NextSpeedButton");
    single->setToolTip("Send Single Command when paused");
    add(label(this, "", {282, 186, 134, 22}, true), "CommandNoPanel");
    add(label(this, "Comms Status", {282, 212, 134, 16}), "CommsStatusLabel");
    add(label(this, "", {282, 228, 134, 22}, true), "CommsStatusPanel");
    add(label(this, "Comms Error", {282, 254, 134, 16}), "CommsErrorLabel");
    // Tall enough for why a port did not open, with the fix.
    add(label(this, "", {282, 270, 134, 62}, true), "RxErrPanel")->setWordWrap(true);
    // The touchscreen check box closes the right-hand column, under the error panel's 62 pixel
    // height.
    auto* touch = add(new QCheckBox("Touchscreen Mode", this), "TouchScreenCheckBox");
    touch->setGeometry(282, 336, 134, 20);

    auto* counts = add(new QGroupBox("Packet Count", this), "PacketCountGroupBox");
    counts->setGeometry(8, 332, 266, 56);
    // One counter a line: a count that ran for weeks has ten digits.
    add(label(counts, "???", {8, 18, 186, 17}), "NoPacketsLabel");
    add(label(counts, "???", {8, 35, 186, 17}), "NoFailedPacketsLabel");
    add(push(counts, "Reset", {200, 18, 58, 25}), "ResetPacketCountsButton");

    // Close sits at the window's bottom right, level with the lower part of the packet counters.
    add(push(this, "Close", {342, 360, 74, 25}), "CloseFormButton");
    finishCreation();
}

} // namespace flc::ui
