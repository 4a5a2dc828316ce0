#pragma once

#include <QRect>
#include <QWidget>

#include <utility>

namespace flc::ui {

/// Creates a child widget at a fixed place: the windows use absolute geometry throughout.
/// Arguments before the parent are passed to the widget's constructor (text, title ...).
template <typename W, typename... Args> W* placed(QWidget* parent, QRect geometry, Args&&... args) {
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setGeometry(geometry);
    return w;
}

} // namespace flc::ui
