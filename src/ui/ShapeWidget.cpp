/*
 * Paints fill_ as a circle with a black one-pixel outline, centred, two pixels narrower than the
 * shorter side (18 pixels wide gives 16). setFill repaints only on a changed colour.
 */
#include "ui/ShapeWidget.h"

#include <QPainter>

namespace flc::ui {

ShapeWidget::ShapeWidget(QWidget* parent) : QWidget(parent) {}

void ShapeWidget::setFill(const QColor& colour) {
    if (colour != fill_) {
        fill_ = colour;
        update();
    }
}

void ShapeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(fill_);
    const int d = std::min(width(), height()) - 2;
    p.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
}

} // namespace flc::ui
