#include "state/WindowState.h"

namespace flc::state {

void ControlState::setCell(int column, int row, std::string value) {
    if (column < 0 || column > 1 || row < 0) {
        return;
    }
    auto& col = cells[static_cast<std::size_t>(column)];
    if (col.size() <= static_cast<std::size_t>(row)) {
        col.resize(static_cast<std::size_t>(row) + 1);
    }
    col[static_cast<std::size_t>(row)] = std::move(value);
}

ControlState& WindowState::operator[](std::string_view control) {
    auto it = controls.find(control);
    if (it == controls.end()) {
        it = controls.emplace(std::string(control), ControlState{}).first;
    }
    return it->second;
}

const ControlState* WindowState::find(std::string_view control) const {
    auto it = controls.find(control);
    return it == controls.end() ? nullptr : &it->second;
}

} // namespace flc::state
