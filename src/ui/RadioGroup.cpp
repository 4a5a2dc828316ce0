/*
 * Holds radio buttons in a QButtonGroup whose ids equal the item indices, relays idClicked as
 * itemClicked, and rebuilds the buttons only when setItems gets a different list.
 */
#include "ui/RadioGroup.h"

#include <QRadioButton>

namespace flc::ui {

RadioGroup::RadioGroup(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    connect(&group_, &QButtonGroup::idClicked, this, &RadioGroup::itemClicked);
}

void RadioGroup::setItems(const QStringList& items, int selection) {
    if (items != items_) {
        for (auto* b : group_.buttons()) {
            group_.removeButton(b);
            delete b;
        }
        items_ = items;
        for (int i = 0; i < items.size(); ++i) {
            auto* b = new QRadioButton(items[i], this);
            b->setObjectName(QStringLiteral("PortTypeItem%1").arg(i));
            b->setGeometry(10, 18 + 19 * i, width() - 14, 18);
            b->show();
            group_.addButton(b, i);
        }
    }
    // An out-of-range selection finds no button and changes nothing. setChecked emits no
    // idClicked, so nothing is echoed back.
    if (auto* b = group_.button(selection); b != nullptr && !b->isChecked()) {
        b->setChecked(true);
    }
}

} // namespace flc::ui
