#pragma once

#include "ui/Placed.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace flc::ui {

// The pieces the service windows are built from, at fixed places.
inline QPushButton* push(QWidget* parent, const QString& text, QRect g) {
    return placed<QPushButton>(parent, g, text);
}

inline QLabel* label(QWidget* parent, const QString& text, QRect g) {
    return placed<QLabel>(parent, g, text);
}

/// A read-out: sunken frame, centred text.
inline QLabel* panel(QWidget* parent, const QString& text, QRect g) {
    auto* l = placed<QLabel>(parent, g, text);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

inline QGroupBox* group(QWidget* parent, const QString& title, QRect g) {
    return placed<QGroupBox>(parent, g, title);
}

inline QComboBox* combo(QWidget* parent, QRect g) {
    auto* c = placed<QComboBox>(parent, g);
    c->setMaxVisibleItems(24);
    return c;
}

} // namespace flc::ui
