#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace flc::state {

/// One declared control, or a run of `count` numbered controls whose names are `name` followed
/// by one character counted up from `first`: {"PowerStoreButton", 4} declares PowerStoreButton1
/// to PowerStoreButton4, {"Button", 26, 'A'} declares ButtonA to ButtonZ.
struct ControlName {
    std::string_view name;
    int count = 0; ///< 0: the name alone
    char first = '1';
};

/// The controls of one window, by the window's instance name.
struct WindowControls {
    std::string_view window;
    std::span<const ControlName> controls;
};

/// Every window's controls: the only names the core may write and the views may show.
[[nodiscard]] std::span<const WindowControls> windowControls();

/// The control names of one window with runs expanded, in declaration order; empty for a window
/// without a declaration.
[[nodiscard]] std::vector<std::string> controlNames(std::string_view window);

} // namespace flc::state
