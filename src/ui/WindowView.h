#pragma once

#include "state/WindowState.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace flc::ui {

/// Base of every window view: owns the widgets named after the controls of its window state
/// and renders that state into them, touching only what changed since the last render.
class WindowView : public QWidget {
    Q_OBJECT
public:
    WindowView(state::WindowState& state, QWidget* parent = nullptr);

    /// Copies changed state into the widgets. Cheap when nothing changed.
    void render();
    [[nodiscard]] state::WindowState& state() { return state_; }
    /// The names of the widgets the view registered as controls.
    [[nodiscard]] QStringList controlNames() const { return widgets_.keys(); }

    /// Called by the window's close box; by default the window just hides.
    std::function<void()> onCloseRequested;
    /// Called when the user moves the window.
    std::function<void(int left, int top)> onMoved;

protected:
    /// Registers a control widget: names it, seeds the state with its design-time caption,
    /// items and visibility when the state does not have them yet. The window must have
    /// declared the name; an undeclared one asserts in debug builds and is never rendered.
    template <typename W> W* add(W* widget, const char* name) {
        registerControl(widget, name);
        return widget;
    }
    void registerControl(QWidget* widget, const char* name);
    /// Marks the window created (the engine waits for this) once the subclass has built it.
    void finishCreation();

    /// For a window that carries a message or a question: a modal window must never keep
    /// the user from answering it, whether the modal window opened first or later.
    void stayAnswerable() { answerable_ = true; }

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void renderControl(QWidget* widget, const state::ControlState& s,
                       const state::ControlState* last);
    /// Pairs each control of the state with its widget and what was last rendered into it.
    void retrack();
    /// Makes this window a transient of the modal window that blocks it: Qt lets through
    /// only the modal window and the windows it owns.
    void joinModalWindow();

    /// One control of the window: the state's own (a declared control never moves in its
    /// window's map), its widget (null when the view has none), and what it showed last.
    struct Tracked {
        std::string name;
        const state::ControlState* state = nullptr;
        QPointer<QWidget> widget;
        state::ControlState last;
        bool seen = false;
    };

    state::WindowState& state_;
    QHash<QString, QPointer<QWidget>> widgets_;
    std::vector<Tracked> tracked_;
    bool retrackNeeded_ = true;
    bool renderedVisible_ = false;
    bool firstRender_ = true;
    bool answerable_ = false;
    unsigned raiseSeen_ = 0;
    std::string caption_;
    QRect geometry_;
};

} // namespace flc::ui
