/*
 * Mirrors a state::WindowState into a top-level Qt window. A subclass creates its widgets and
 * registers each under a declared control name, which seeds empty state from the widget, then
 * calls finishCreation. render is called again and again. It applies the caption, rebuilds the
 * tracked list when controls change, and passes each changed control to renderControl with its
 * last rendered state. It then places, shows and raises the window. Closes, moves and line edits
 * reach the state through closeEvent, moveEvent and the textEdited hook.
 */
#include "ui/WindowView.h"

#include "ui/Fonts.h"
#include "ui/RadioGroup.h"
#include "ui/ShapeWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QWindow>

#include <cassert>

namespace flc::ui {

namespace {
QColor toQColor(state::Rgb c) {
    return {c.r, c.g, c.b};
}

QString widgetText(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) {
        return l->text();
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        return b->text();
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        return e->text();
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        return g->title();
    }
    if (auto* r = qobject_cast<RadioGroup*>(w)) {
        return r->title();
    }
    return {};
}

// A line edit is set only when its text differs, since QLineEdit::setText moves the cursor to the
// end and clears undo while the user may be typing.
void setWidgetText(QWidget* w, const QString& text) {
    if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(text);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->text() != text) {
            e->setText(text);
        }
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(text);
    } else if (auto* r = qobject_cast<RadioGroup*>(w)) {
        r->setTitle(text);
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        m->setPlainText(text);
    }
}

QStringList toList(const std::vector<std::string>& items) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(items.size()));
    for (const auto& s : items) {
        out << QString::fromStdString(s);
    }
    return out;
}
} // namespace

WindowView::WindowView(state::WindowState& state, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state) {
    setObjectName(QString::fromStdString(state.name));
}

// The object name is the key into widgets_, which retrack uses to pair each declared control with
// its widget.
void WindowView::registerControl(QWidget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    widgets_.insert(widget->objectName(), widget);
    retrackNeeded_ = true;
    // An undeclared name stays in widgets_ but never gets a tracked entry, since retrack walks
    // only the state's controls.
    if (state_.find(name) == nullptr) {
        qCritical("view %s registers undeclared control \"%s\"", state_.name.c_str(), name);
        assert(!"a view registers only controls its window declares (state/Controls.cpp)");
        return;
    }
    auto& c = state_[name];
    // Declared controls all exist from the start; one the core has not touched yet takes the
    // widget's design-time visibility, enabling and check state.
    const bool untouched = c == state::ControlState{};
    // Only an empty state text takes the widget's design text, so text the core already set wins.
    if (c.text.empty()) {
        c.text = widgetText(widget).toStdString();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // What the user types is on screen already: a later state equal to the last rendered
        // text (an edit the core empties after taking its text) must still reach the widget.
        connect(edit, &QLineEdit::textEdited, this,
                [this, key = std::string(name)](const QString& text) {
                    for (Tracked& t : tracked_) {
                        if (t.name == key) {
                            t.last.text = text.toStdString();
                        }
                    }
                });
    }
    // A combo box whose state has no items hands over its design items and current index.
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo && c.items.empty()) {
        for (int i = 0; i < combo->count(); ++i) {
            c.items.push_back(combo->itemText(i).toStdString());
        }
        c.selection = combo->currentIndex();
    }
    if (untouched) {
        c.visible = !widget->isHidden();
        c.enabled = widget->isEnabled();
        if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
            c.down = b->isChecked();
        }
    }
}

void WindowView::finishCreation() {
    if (state_.width > 0 && state_.height > 0) {
        setFixedSize(state_.width, state_.height);
    } else {
        state_.width = width();
        state_.height = height();
    }
    state_.created = true;
}

bool WindowView::event(QEvent* event) {
    // Sent when a modal window opens over this one, and when this one opens under a modal
    // window that is already up.
    if (event->type() == QEvent::WindowBlocked && answerable_) {
        joinModalWindow();
    }
    return QWidget::event(event);
}

void WindowView::joinModalWindow() {
    QWindow* mine = windowHandle();
    const QWidget* modal = QApplication::activeModalWidget();
    // Does nothing when the window has no native handle yet, when no modal window is up, or when
    // this window is the modal one.
    if (mine == nullptr || modal == nullptr || modal->window() == this) {
        return;
    }
    if (QWindow* owner = modal->window()->windowHandle(); owner != nullptr && owner != mine) {
        // Only the window system's link: the message stays owned by the program, and the
        // link goes by itself with a modal dialog that is deleted.
        mine->setTransientParent(owner);
    }
}

// The event is always accepted; without an onCloseRequested callback, closing only marks the state
// hidden.
void WindowView::closeEvent(QCloseEvent* event) {
    if (onCloseRequested) {
        onCloseRequested();
    } else {
        state_.hide();
    }
    event->accept();
}

void WindowView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Moves while hidden, such as render's own placement before the first show, are not written
    // back.
    if (isVisible()) {
        state_.left = pos().x();
        state_.top = pos().y();
        if (onMoved) {
            onMoved(state_.left, state_.top);
        }
    }
}

void WindowView::render() {
    if (state_.caption != caption_) {
        caption_ = state_.caption;
        setWindowTitle(QString::fromStdString(caption_));
    }
    // New registrations, or a change in the number of declared controls, force a rebuild that
    // pairs each control with its widget.
    if (retrackNeeded_ || tracked_.size() != state_.controls.size()) {
        retrack();
    }
    // Unchanged controls cost one comparison: no name is looked up on the way.
    for (Tracked& c : tracked_) {
        if (c.seen && c.last == *c.state) {
            continue;
        }
        // A control without a widget still records its state, so later passes only compare it.
        if (!c.widget.isNull()) {
            renderControl(c.widget, *c.state, c.seen ? &c.last : nullptr);
        }
        c.last = *c.state;
        c.seen = true;
    }
    // geometry_ holds the last wanted position. After the user drags the window, moveEvent writes
    // the new place to the state. render then adopts it and, since pos already matches, does not
    // move.
    const QRect wanted(state_.left, state_.top, width(), height());
    if (firstRender_ || wanted.topLeft() != geometry_.topLeft()) {
        geometry_ = wanted;
        if (pos() != wanted.topLeft()) {
            move(wanted.topLeft());
        }
    }
    if (state_.visible != renderedVisible_ || firstRender_) {
        renderedVisible_ = state_.visible;
        setVisible(state_.visible);
    }
    // Each increment of raiseCount raises the window once; a request made while the window is
    // hidden waits until it is shown.
    if (state_.visible && state_.raiseCount != raiseSeen_) {
        raiseSeen_ = state_.raiseCount;
        // The offscreen platform has no stacking order and warns on every raise.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            raise();
            activateWindow();
        }
    }
    firstRender_ = false;
}

// Merges with the old list by name so that rendered state survives. With old A, C and new A, B, C,
// only B starts unseen and gets a full render.
void WindowView::retrack() {
    std::vector<Tracked> old = std::move(tracked_);
    tracked_.clear();
    tracked_.reserve(state_.controls.size());
    auto previous = old.begin();
    // Both in name order: what was rendered before carries over.
    for (const auto& [name, control] : state_.controls) {
        Tracked c{name, &control, widgets_.value(QString::fromStdString(name)), {}, false};
        while (previous != old.end() && previous->name < name) {
            ++previous;
        }
        if (previous != old.end() && previous->name == name) {
            c.last = std::move(previous->last);
            c.seen = previous->seen;
        }
        tracked_.push_back(std::move(c));
    }
    retrackNeeded_ = false;
}

void WindowView::renderControl(QWidget* w, const state::ControlState& s,
                               const state::ControlState* last) {
    // A null last means a full render; otherwise each property group is applied only when it
    // differs from last.
    const bool all = last == nullptr;
    if (all || s.text != last->text) {
        setWidgetText(w, QString::fromStdString(s.text));
    }
    if (all || s.fontColour != last->fontColour) {
        if (s.fontColour) {
            QPalette pal = w->palette();
            pal.setColor(QPalette::WindowText, toQColor(*s.fontColour));
            pal.setColor(QPalette::ButtonText, toQColor(*s.fontColour));
            pal.setColor(QPalette::Text, toQColor(*s.fontColour));
            w->setPalette(pal);
        }
    }
    if (all || s.fill != last->fill) {
        if (s.fill) {
            // A ShapeWidget paints its own fill; other widgets paint the Window role only with
            // auto fill on.
            if (auto* shape = qobject_cast<ShapeWidget*>(w)) {
                shape->setFill(toQColor(*s.fill));
            } else {
                QPalette pal = w->palette();
                pal.setColor(QPalette::Window, toQColor(*s.fill));
                w->setAutoFillBackground(true);
                w->setPalette(pal);
            }
        }
    }
    if (all || s.bold != last->bold || s.fontFamily != last->fontFamily) {
        QFont f = w->font();
        if (s.bold) {
            f.setBold(*s.bold);
        }
        if (!s.fontFamily.empty()) {
            f.setFamilies(fontFamilies(QString::fromStdString(s.fontFamily)));
        }
        w->setFont(f);
    }
    if (all || s.enabled != last->enabled) {
        w->setEnabled(s.enabled);
    }
    if (all || s.visible != last->visible) {
        w->setVisible(s.visible);
    }
    // Compared with the widget on every render, since a user click flips a checkable button
    // without changing the state. Blocking signals keeps the reset from looking like a user
    // toggle.
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) {
        if (b->isChecked() != s.down) {
            const QSignalBlocker block(b);
            b->setChecked(s.down);
        }
    }
    if (all || s.items != last->items || s.selection != last->selection) {
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // Blocked so that rebuilding the list and setting the index do not emit the combo
            // box's change signals.
            const QSignalBlocker block(combo);
            if (all || s.items != last->items) {
                combo->clear();
                combo->addItems(toList(s.items));
                for (std::size_t i = 0; i < s.itemHints.size() && i < s.items.size(); ++i) {
                    combo->setItemData(static_cast<int>(i), QString::fromStdString(s.itemHints[i]),
                                       Qt::ToolTipRole);
                }
            }
            combo->setCurrentIndex(s.selection);
        } else if (auto* radio = qobject_cast<RadioGroup*>(w)) {
            radio->setItems(toList(s.items), s.selection);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
            // One item per line: a blank line between blocks is an item of its own.
            memo->setPlainText(toList(s.items).join(QLatin1Char('\n')));
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            list->clear();
            list->addItems(toList(s.items));
            list->scrollToBottom(); // terminals: the newest line is the one that matters
        }
    }
    // Synced on every render, not only on change. Rows are sized first, then the first two columns
    // are filled from cells, rewriting only the texts that differ.
    if (auto* table = qobject_cast<QTableWidget*>(w)) {
        if (table->rowCount() != s.rowCount) {
            table->setRowCount(s.rowCount);
        }
        for (int col = 0; col < 2 && col < table->columnCount(); ++col) {
            const auto& cells = s.cells[static_cast<std::size_t>(col)];
            for (int row = 0; row < s.rowCount && row < static_cast<int>(cells.size()); ++row) {
                const QString text = QString::fromStdString(cells[static_cast<std::size_t>(row)]);
                auto* item = table->item(row, col);
                if (item == nullptr) {
                    table->setItem(row, col, new QTableWidgetItem(text));
                } else if (item->text() != text) {
                    item->setText(text);
                }
            }
        }
    }
    // A negative value leaves that part of the geometry as it is: with left 10 and the rest -1,
    // only the x position changes.
    if (s.left >= 0 || s.top >= 0 || s.width >= 0 || s.height >= 0) {
        QRect g = w->geometry();
        if (s.left >= 0) {
            g.moveLeft(s.left);
        }
        if (s.top >= 0) {
            g.moveTop(s.top);
        }
        if (s.width >= 0) {
            g.setWidth(s.width);
        }
        if (s.height >= 0) {
            g.setHeight(s.height);
        }
        if (g != w->geometry()) {
            w->setGeometry(g);
        }
    }
}

} // namespace flc::ui
