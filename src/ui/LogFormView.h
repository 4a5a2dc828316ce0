#pragma once

#include "service/EventLog.h"
#include "ui/WindowView.h"

#include <cstdint>
#include <functional>

class QTableView;
class QProgressBar;

namespace flc::ui {

class LogTableModel;

/// The laser event log window: the table of entries with the signal panel of the selected one,
/// or the text lines of old firmware, and the download's progress.
class LogFormView : public WindowView {
    Q_OBJECT
public:
    LogFormView(state::WindowState& state, const service::EventLog& log, QWidget* parent = nullptr);

    /// Brings the table and progress bar up to date; cheap when nothing changed.
    void renderTable();

    /// A table row chosen by the user, numbered as the log numbers entries (from 1).
    std::function<void(int row)> onRowSelected;
    /// Each time the window becomes visible.
    std::function<void()> onShown;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const service::EventLog& log_;
    LogTableModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::uint64_t revision_ = ~std::uint64_t{0};
    int rows_ = -1;
};

} // namespace flc::ui
