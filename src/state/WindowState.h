#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flc::state {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kGrey{128, 128, 128};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kYellow{255, 255, 0};
inline constexpr Rgb kCyan{0, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

/// What one control shows. Decoders and actions write it; views render it. Optional fields
/// that are unset leave the widget's own design-time value alone.
struct ControlState {
    std::string text;
    std::optional<Rgb> fontColour;
    std::optional<Rgb> fill; ///< shape fill or panel background
    std::optional<bool> bold;
    std::string fontFamily;
    bool enabled = true;
    bool visible = true;
    bool down = false; ///< toggle buttons, check boxes
    std::vector<std::string> items;
    std::vector<std::string> itemHints; ///< tooltip per item, may be shorter than items
    int selection = -1;
    /// Geometry overrides (-1: keep the view's layout).
    int left = -1;
    int top = -1;
    int width = -1;
    int height = -1;
    /// String grids: two columns, rowCount rows shown.
    int rowCount = 0;
    std::array<std::vector<std::string>, 2> cells;

    friend bool operator==(const ControlState&, const ControlState&) = default;

    void setCell(int column, int row, std::string value);
};

/// State of one window: its own properties and its controls, keyed by control name (the name
/// the view gives the widget as objectName). The window's controls are declared once, then the
/// window is sealed: from then on a name it did not declare is a programming fault, not a new
/// control that no widget shows.
struct WindowState {
    explicit WindowState(std::string instanceName, std::string className)
        : name(std::move(instanceName)), typeName(std::move(className)) {}

    std::string name;     ///< instance name, e.g. "Q7MainForm"
    std::string typeName; ///< class name, e.g. "TQ7MainForm"
    std::string caption;
    bool visible = false;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    /// Incremented by show(); the view raises the window when it sees a new value.
    unsigned raiseCount = 0;
    /// Set by the view when the toolkit has created the window.
    bool created = false;

    /// Until the window is sealed, names a control and declares it if needed. On a sealed window
    /// an undeclared name asserts in debug builds; in release builds it is counted, reported once
    /// on standard error, and gets a scratch control, so the fault neither crashes the program
    /// nor adds a control.
    ControlState& operator[](std::string_view control);
    [[nodiscard]] const ControlState* find(std::string_view control) const;

    void declare(std::string_view control);
    void seal() { sealed_ = true; }
    [[nodiscard]] bool sealed() const { return sealed_; }
    /// How often an undeclared name was used on the sealed window (release builds).
    [[nodiscard]] unsigned undeclaredUses() const { return undeclaredUses_; }

    void show() {
        visible = true;
        ++raiseCount;
    }
    void hide() { visible = false; }

    std::map<std::string, ControlState, std::less<>> controls;

private:
    ControlState& undeclared(std::string_view control);

    bool sealed_ = false;
    unsigned undeclaredUses_ = 0;
    ControlState scratch_;
};

} // namespace flc::state
