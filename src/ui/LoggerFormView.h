#pragma once

#include "ui/WindowView.h"

#include <functional>
#include <string>

class QFileSystemModel;
class QTreeView;

namespace flc::ui {

/// The logging options window: folder tree, enable button, state and temperature options.
class LoggerFormView : public WindowView {
    Q_OBJECT
public:
    explicit LoggerFormView(state::WindowState& state, QWidget* parent = nullptr);

    /// Follows the height the logger's state asks for and opens the tree on the chosen folder;
    /// cheap when nothing changed.
    void renderFolder();

    /// A folder of the tree was clicked: its path.
    std::function<void(const std::string& path)> onFolderClicked;

private:
    QFileSystemModel* folders_ = nullptr;
    QTreeView* tree_ = nullptr;
    int height_ = -1;
    std::string shownFolder_;
};

} // namespace flc::ui
