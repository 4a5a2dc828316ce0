/*
 * Builds the logging options window and keeps it in step with its state. The constructor lays out
 * fixed buttons, an options frame and a hidden folder tree over a file-system model rooted at the
 * file-system root. Clicking a folder reports its native path through onFolderClicked.
 * renderFolder, called repeatedly, resizes the window to the state's height and selects the folder
 * the state names, doing work only when either has changed.
 */
#include "ui/LoggerFormView.h"

#include "ui/Fonts.h"
#include "ui/ViewBuilders.h"

#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>

namespace flc::ui {

LoggerFormView::LoggerFormView(state::WindowState& state, QWidget* parent)
    : WindowView(state, parent) {
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    setFont(pixelFont(11));
    if (state.caption.empty()) {
        state.caption = "Unit Logging Options";
    }
    // Width is fixed, but height keeps a saved value, so the state can grow the window to reveal
    // the taller folder tree.
    state.width = 420;
    if (state.height <= 0) {
        state.height = 200;
    }

    add(panel(this, QString(), {8, 8, 404, 24}), "StatusPanel");
    add(push(this, "Change Folder", {8, 40, 120, 28}), "FolderButton");
    auto* enable = add(push(this, "Enable Logging", {136, 40, 120, 28}), "EnableSpeedButton");
    enable->setCheckable(true);
    add(push(this, "Close", {332, 40, 80, 28}), "CloseButton");

    auto* options = add(placed<QFrame>(this, QRect(8, 76, 404, 116)), "OptionsPanel");
    options->setFrameStyle(QFrame::Panel | QFrame::Raised);
    add(placed<QCheckBox>(options, QRect(8, 6, 390, 20),
                          "Log all state changes (Emit,Idle, Key Open)"),
        "LogAllStatesCheckBox");
    add(placed<QCheckBox>(options, QRect(8, 30, 390, 20), "Log state change but not Idle to Emit"),
        "LogStatesCheckBox");
    add(placed<QCheckBox>(options, QRect(8, 54, 390, 20), "Log temperatures"),
        "LogTemperaturesCheckBox");
    add(label(options, "Log Temperatures every", {8, 84, 150, 20}), "LogTempLabel");
    auto* interval =
        add(placed<QLineEdit>(options, QRect(160, 82, 60, 22)), "LogTemperatureIntervalEdit");
    interval->setMaxLength(12);
    add(label(options, "minutes", {228, 84, 80, 20}), "MinutesLabel");

    folders_ = new QFileSystemModel(this);
    // Directories only, without . and .., plus drive roots where the platform has them.
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders_->setRootPath(QDir::rootPath());
    // Covers the options frame from the same top-left corner and runs to y = 412, so it shows
    // whole only in a taller window.
    tree_ = placed<QTreeView>(this, QRect(8, 76, 404, 336));
    // Shown only while a folder is being chosen.
    tree_->hide();
    add(tree_, "DirectoryListBox");
    tree_->setModel(folders_);
    tree_->setRootIndex(folders_->index(QDir::rootPath()));
    // Keeps only the name column; the model's size, type and date columns are hidden.
    for (int column = 1; column < folders_->columnCount(); ++column) {
        tree_->hideColumn(column);
    }
    tree_->header()->hide();
    connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (onFolderClicked) {
            onFolderClicked(QDir::toNativeSeparators(folders_->filePath(index)).toStdString());
        }
    });
    finishCreation();
}

void LoggerFormView::renderFolder() {
    // height_ starts at -1, so the first call always fixes the size.
    if (state().height != height_) {
        height_ = state().height;
        setFixedSize(state().width, height_);
    }
    const state::ControlState* tree = state().find("DirectoryListBox");
    if (tree != nullptr && tree->text != shownFolder_) {
        shownFolder_ = tree->text;
        // An unknown path gives an invalid index and leaves the selection as it was; the path is
        // still remembered, so it is not looked up again.
        const QModelIndex index = folders_->index(QString::fromStdString(shownFolder_));
        if (index.isValid()) {
            tree_->setCurrentIndex(index);
            tree_->scrollTo(index);
        }
    }
}

} // namespace flc::ui
