#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <functional>

namespace flc::ui {

/// Reports key presses (Enter as 13) and clicks on an edit, which the operator window's
/// set-point edits use to choose the entry unit and to set the power.
class EditEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::function<void(int key)> onKey;
    std::function<void()> onClick;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && onKey) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            const QString text = key->text();
            onKey(enter ? 13 : (text.isEmpty() ? 0 : text.at(0).unicode()));
        } else if (event->type() == QEvent::MouseButtonPress && onClick) {
            onClick();
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace flc::ui
