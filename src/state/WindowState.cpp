/*
 * Keeps each window's control map and what each control shows. Before sealing, indexing a name
 * creates its entry; after sealing, only declared names reach the map, and any other name gets a
 * freshly reset scratch control, reported on standard error only the first time. String-grid cells
 * grow on demand.
 */
#include "state/WindowState.h"

#include <cassert>
#include <cstdio>

namespace flc::state {

void ControlState::setCell(int column, int row, std::string value) {
    // Only columns 0 and 1 exist, since cells holds two vectors; any other column or a negative
    // row is ignored without notice.
    if (column < 0 || column > 1 || row < 0) {
        return;
    }
    auto& col = cells[static_cast<std::size_t>(column)];
    // Rows grow on demand: writing row 3 into an empty column resizes it to 4, and rows 0 to 2
    // stay empty strings.
    if (col.size() <= static_cast<std::size_t>(row)) {
        col.resize(static_cast<std::size_t>(row) + 1);
    }
    col[static_cast<std::size_t>(row)] = std::move(value);
}

ControlState& WindowState::operator[](std::string_view control) {
    if (auto it = controls.find(control); it != controls.end()) {
        return it->second;
    }
    if (sealed_) {
        return undeclared(control);
    }
    return controls.emplace(std::string(control), ControlState{}).first->second;
}

void WindowState::declare(std::string_view control) {
    assert(!sealed_ && "controls are declared before the window is sealed");
    if (!sealed_ && !controls.contains(control)) {
        controls.emplace(std::string(control), ControlState{});
    }
}

ControlState& WindowState::undeclared(std::string_view control) {
    if (undeclaredUses_++ == 0) {
        std::fprintf(stderr, "window %s has no control \"%.*s\"\n", name.c_str(),
                     static_cast<int>(control.size()), control.data());
    }
    assert(!"undeclared control: declare it in state/Controls.cpp or fix its spelling");
    // Whatever a previous fault wrote here must not show through a second one.
    scratch_ = ControlState{};
    return scratch_;
}

const ControlState* WindowState::find(std::string_view control) const {
    auto it = controls.find(control);
    return it == controls.end() ? nullptr : &it->second;
}

} // namespace flc::state
