/*
 * Shows the laser event log window. A table model reads cells straight from a shared EventLog, and
 * renderTable keeps the view in step with the row count in the window state and with the log's
 * revision. Row 0 of the log holds the column captions, so the model shifts every data row by one
 * and reports selections numbered from 1. A panel of 32 ShapeWidget indicators shows one signal
 * bit each, and a progress bar mirrors the download's state.
 */
#include "ui/LogFormView.h"

#include "ui/Fonts.h"
#include "ui/Placed.h"
#include "ui/ShapeWidget.h"

#include <QAbstractTableModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include <array>

namespace flc::ui {

/// The log's rows as a table; row 0 of the log is the header.
class LogTableModel : public QAbstractTableModel {
public:
    // Keeps a reference, so the log must outlive the model; rows_ is set from outside and not
    // taken from the log's size.
    LogTableModel(const service::EventLog& log, QObject* parent)
        : QAbstractTableModel(parent), log_(log) {}

    void setRows(int rows) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    /// Cells changed, the rows did not: the view repaints what it shows. A reset would also
    /// lay out the header's thousands of rows again, 25 times a second during a download.
    void cellsChanged() {
        // With no rows, index(-1, ...) would be invalid, so nothing is emitted.
        if (rows_ > 0) {
            emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1), {Qt::DisplayRole});
        }
    }
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override {
        // A flat table: a valid parent index has no children.
        return parent.isValid() ? 0 : rows_;
    }
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(service::EventLog::kColumns);
    }
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override {
        // Table row 0 is log row 1 because the log's row 0 is the header; rows past the log's end
        // show empty, as when rows_ runs ahead of the data.
        const auto row = static_cast<std::size_t>(index.row()) + 1;
        if (role != Qt::DisplayRole || row >= log_.rows().size()) {
            return {};
        }
        return QString::fromLatin1(log_.rows()[row][static_cast<std::size_t>(index.column())]);
    }
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
            section >= static_cast<int>(service::EventLog::kColumns)) {
            return {};
        }
        // Requires the log to hold at least its header row; section has been range-checked against
        // kColumns above.
        return QString::fromLatin1(log_.rows()[0][static_cast<std::size_t>(section)]);
    }

private:
    const service::EventLog& log_;
    int rows_ = 0;
};

namespace {
// The caption drawn beside an indicator and its tooltip; a null hint gives no tooltip.
struct Indicator {
    const char* caption;
    const char* hint;
};
// One entry per signal bit, in the same order as EventLog::kSignalShapes; the last seven have no
// hint.
constexpr std::array<Indicator, 32> kIndicators{{
    {"Mod", "Modulation Input Signal"},
    {"Mod Gate", "Modulation Gate"},
    {"Ext Set", "External Setpoint"},
    {"Closed", "Closed Loop"},
    {"RAL", "Red Alighnment Laser Status"},
    {"Reset 1", "Reset 1 input"},
    {"Reset 2", "Reset 2 input"},
    {"Pulse", "Pulse Measurement"},
    {"XPR", "XPR Mode Active"},
    {"PSE", "PSE Mode Active"},
    {"IPM", "IPM Mode Active"},
    {"Alarm", "Alarm State Existed"},
    {"Key", "Key Switch Position"},
    {"Pilz", "Saftey Relay State"},
    {"BDO O", "BDO Open Circuit"},
    {"BDO C", "BDO Short CIrcuit"},
    {"Snap 1", "ESM Snap Switch"},
    {"Snap 2", "OSM Snap Switch"},
    {"Pmp En", "Pump Enable"},
    {"Pmp Mod", "Pump Modulation"},
    {"Out", "Output Photodiode"},
    {"Seed", "Seed Photodiode"},
    {"Cooling", "Cooling Status"},
    {"PWM", "IPM is running"},
    {"Ext", "External Pump Control"},
    {"???", nullptr},
    {"???", nullptr},
    {"???", nullptr},
    {"???", nullptr},
    {"???", nullptr},
    {"???", nullptr},
    {"???", nullptr},
}};
// Pixel widths of the first six table columns; any columns past these keep the default width.
constexpr std::array<int, 6> kColumnWidths{40, 70, 70, 120, 80, 200};
} // namespace

LogFormView::LogFormView(state::WindowState& state, const service::EventLog& log, QWidget* parent)
    : WindowView(state, parent), log_(log) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(pixelFont(11));
    // The default size applies only when the saved state has none.
    if (state.width <= 0) {
        state.width = 750;
        state.height = 425;
    }
    if (state.caption.empty()) {
        state.caption = "Unit Log Display";
    }

    model_ = new LogTableModel(log, this);
    table_ = add(placed<QTableView>(this, QRect(10, 10, 600, 250)), "LogStringGrid");
    table_->setModel(model_);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (std::size_t c = 0; c < kColumnWidths.size(); ++c) {
        table_->setColumnWidth(static_cast<int>(c), kColumnWidths[c]);
    }
    // Converts the model row back to the log's numbering, so table row 0 is reported as entry 1.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && onRowSelected) {
                    onRowSelected(current.row() + 1);
                }
            });
    // The text-line view, hidden at start; it shares the table's top-left corner.
    auto* memo = add(placed<QPlainTextEdit>(this, QRect(10, 10, 725, 330)), "LogMemo");
    memo->setReadOnly(true);
    memo->setVisible(false);

    auto* box = add(placed<QGroupBox>(this, QRect(10, 265, 725, 95), "????"), "LogDetailsGroupBox");
    // One byte of the record's signals a row: room for the longest caption.
    for (std::size_t bit = 0; bit < kIndicators.size(); ++bit) {
        // Eight indicators per row at an 89-pixel pitch: bit 10 goes to column 2, row 1, at x =
        // 186, y = 36.
        const int column = static_cast<int>(bit % 8);
        const int row = static_cast<int>(bit / 8);
        const QRect at(8 + column * 89, 18 + row * 18, 14, 14);
        auto* shape =
            add(placed<ShapeWidget>(box, at), service::EventLog::kSignalShapes[bit].data());
        // The caption label is not passed to add, so it gets no control name.
        placed<QLabel>(box, QRect(at.right() + 4, at.top(), 68, 14), kIndicators[bit].caption);
        if (kIndicators[bit].hint != nullptr) {
            shape->setToolTip(kIndicators[bit].hint);
        }
    }
    progress_ = add(placed<QProgressBar>(this, QRect(10, 370, 360, 22)), "LogProgressBar");
    progress_->setRange(0, 100);
    progress_->setTextVisible(true);
    add(placed<QPushButton>(this, QRect(380, 368, 110, 25), "Cancel Download"),
        "CancelDownloadButton");
    add(placed<QPushButton>(this, QRect(500, 368, 130, 25), "Copy to Clipboard"),
        "CopyToExcelButton");
    add(placed<QPushButton>(this, QRect(640, 368, 95, 25), "Close"), "CloseButton");
    finishCreation();
}

void LogFormView::showEvent(QShowEvent* event) {
    WindowView::showEvent(event);
    if (onShown) {
        onShown();
    }
}

void LogFormView::renderTable() {
    const state::ControlState* grid = state().find("LogStringGrid");
    // The grid's row count includes the header, so a count of 1 gives zero table rows; a missing
    // control also gives zero.
    const int rows = grid != nullptr ? std::max(grid->rowCount - 1, 0) : 0;
    // The row count changed: reset the model, keeping the selected row when it still exists. rows_
    // starts at -1, so the first call always takes this branch.
    if (rows != rows_) {
        const int selected = table_->currentIndex().row();
        // Blocks selection signals so the reset and the restored current index do not fire
        // onRowSelected.
        const QSignalBlocker block(table_->selectionModel());
        rows_ = rows;
        // Records the revision at reset so the next call does not also send a full dataChanged.
        revision_ = log_.tableRevision();
        model_->setRows(rows);
        if (selected >= 0 && selected < rows) {
            table_->setCurrentIndex(model_->index(selected, 0));
        }
    } else if (log_.tableRevision() != revision_) {
        revision_ = log_.tableRevision();
        model_->cellsChanged();
    }
    if (const state::ControlState* bar = state().find("LogProgressBar")) {
        // The state's selection field carries the percentage; values outside 0 to 100 are clamped.
        const int value = std::clamp(bar->selection, 0, 100);
        const QString text = QString::fromStdString(bar->text);
        // Touches the bar only on a change, keeping the call cheap when it runs every render.
        if (progress_->value() != value || progress_->format() != text) {
            // QProgressBar repaints at once, window and all, on a new value; with updates off
            // the change joins the window's next paint instead.
            progress_->setUpdatesEnabled(false);
            progress_->setValue(value);
            progress_->setFormat(text);
            progress_->setUpdatesEnabled(true);
        }
    }
}

} // namespace flc::ui
