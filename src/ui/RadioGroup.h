#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

namespace flc::ui {

/// A titled group of radio buttons whose items are rebuilt at run time.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroup(const QString& title, QWidget* parent = nullptr);
    void setItems(const QStringList& items, int selection);
    [[nodiscard]] int selection() const { return group_.checkedId(); }
    [[nodiscard]] QStringList items() const { return items_; }

signals:
    void itemClicked(int index);

private:
    QButtonGroup group_;
    QStringList items_;
};

} // namespace flc::ui
