#pragma once

#include <QColor>
#include <QWidget>

namespace flc::ui {

/// A filled circle indicator (link lamps, pilot laser lamp).
class ShapeWidget : public QWidget {
    Q_OBJECT
public:
    explicit ShapeWidget(QWidget* parent = nullptr);
    void setFill(const QColor& colour);
    [[nodiscard]] QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_{128, 128, 128};
};

} // namespace flc::ui
