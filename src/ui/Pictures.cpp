/*
 * Draws three pictures with QPainter onto transparent, antialiased pixmaps of the size asked for,
 * each taking its scale from that size. The two flags share a helper that builds a five-pointed
 * star polygon.
 */
#include "ui/Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

namespace flc::ui {

namespace {
QPixmap blank(QSize size) {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    return pm;
}

// Ten vertices, 36 degrees apart, alternate between the outer radius and 0.382 of it. With
// rotation 0, vertex 0 sits at -90 degrees, straight above the centre.
QPolygonF star(QPointF centre, double outer, double rotation) {
    QPolygonF poly;
    const double inner = outer * 0.382;
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 == 0) ? outer : inner;
        const double a = rotation - M_PI / 2 + i * M_PI / 5;
        poly << QPointF(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
    }
    return poly;
}
} // namespace

QPixmap unitedKingdomFlag(QSize size) {
    QPixmap pm = blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    const QColor blue(1, 33, 105);
    const QColor red(200, 16, 46);
    p.fillRect(QRectF(0, 0, w, h), blue);
    // Every measure scales with the height alone; at 60 x 30 pixels one unit is one pixel.
    const double unit = h / 30.0; // the flag is 60 x 30 units
    // White saltire, then the red one offset.
    p.setPen(QPen(Qt::white, 6 * unit));
    p.drawLine(QPointF(0, 0), QPointF(w, h));
    p.drawLine(QPointF(0, h), QPointF(w, 0));
    // The red diagonals run along the same lines as the white ones, so 2 units of red leave 2
    // units of white showing on each side.
    p.setPen(QPen(red, 2 * unit));
    p.drawLine(QPointF(0, 0), QPointF(w, h));
    p.drawLine(QPointF(0, h), QPointF(w, 0));
    // Cross of St George with its white border.
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(w / 2 - 5 * unit, 0, 10 * unit, h), Qt::white);
    p.fillRect(QRectF(0, h / 2 - 5 * unit, w, 10 * unit), Qt::white);
    p.fillRect(QRectF(w / 2 - 3 * unit, 0, 6 * unit, h), red);
    p.fillRect(QRectF(0, h / 2 - 3 * unit, w, 6 * unit), red);
    return pm;
}

QPixmap chinaFlag(QSize size) {
    QPixmap pm = blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    p.fillRect(QRectF(0, 0, w, h), QColor(238, 28, 37));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 0));
    const double u = h / 20.0; // the flag is 30 x 20 units
    p.drawPolygon(star(QPointF(5 * u, 5 * u), 3 * u, 0));
    const QPointF small[] = {{10 * u, 2 * u}, {12 * u, 4 * u}, {12 * u, 7 * u}, {10 * u, 9 * u}};
    for (const auto& c : small) {
        // This turns each small star so that one point faces the big star's centre. Vertex 0 lies
        // at rotation - 90 degrees, so adding 90 degrees to the atan2 direction puts that vertex
        // on it.
        const double toBig = std::atan2(5 * u - c.y(), 5 * u - c.x());
        p.drawPolygon(star(c, u, toBig + M_PI / 2));
    }
    (void)w;
    return pm;
}

QPixmap laserWarningSign(QSize size) {
    QPixmap pm = blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    // This sizes the largest equilateral triangle that fits, whose height is 0.866 of its side. At
    // 100 x 100: side = min(100, 115.5) = 100, height 86.6, and the top vertex at y 6.7 centres it
    // vertically.
    const double side = std::min(w, h / 0.866);
    const double th = side * 0.866;
    const QPointF top((w) / 2, (h - th) / 2);
    const QPolygonF outer{top, QPointF(w / 2 - side / 2, top.y() + th),
                          QPointF(w / 2 + side / 2, top.y() + th)};
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(outer);
    // Yellow inner triangle leaves a black border.
    const double border = side * 0.08;
    const QPointF centroid(w / 2, top.y() + th * 2 / 3);
    QPolygonF inner;
    for (const auto& pt : outer) {
        // Each vertex moves toward the centroid by the same factor at any size, 1 - 3 * 0.08 * 1.2
        // = 0.712, and the black band left outside forms the border.
        inner << centroid + (pt - centroid) * (1 - 3 * border / side * 1.2);
    }
    p.setBrush(QColor(255, 210, 0));
    p.drawPolygon(inner);
    // Sunburst: a disc with rays and one long beam to the right.
    const double r = side * 0.07;
    const QPointF sun(w / 2 - side * 0.06, top.y() + th * 0.64);
    p.setBrush(Qt::black);
    p.drawEllipse(sun, r, r);
    p.setPen(QPen(Qt::black, std::max(1.0, side * 0.025), Qt::SolidLine, Qt::RoundCap));
    // Sixteen rays 22.5 degrees apart alternate long and short, starting at 1.3 times the disc's
    // radius. The pen is at least one pixel wide.
    for (int i = 0; i < 16; ++i) {
        const double a = i * M_PI / 8;
        const double len = (i % 2 == 0) ? side * 0.16 : side * 0.11;
        p.drawLine(sun + QPointF(std::cos(a), std::sin(a)) * (r * 1.3),
                   sun + QPointF(std::cos(a), std::sin(a)) * len);
    }
    p.drawLine(sun, sun + QPointF(side * 0.3, 0));
    return pm;
}

} // namespace flc::ui
