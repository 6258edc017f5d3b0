/*
 * Keeps the radio buttons in a button group whose ids are the item indexes, so the checked id is
 * the item index. AdoptItems has to run before an index can be set, because until then the group
 * is empty.
 */
#include "window/radio_group.h"

#include <QAbstractButton>
#include <QRadioButton>
#include <algorithm>

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent), buttons_(new QButtonGroup(this)) {
    connect(buttons_, &QButtonGroup::idClicked, this, &RadioGroup::itemClicked);
}

void RadioGroup::AdoptItems() {
    for (QRadioButton* item : findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
        // The count before adding is the new id, so ids run 0, 1, 2 without gaps; a second call
        // skips the items already taken.
        if (!buttons_->buttons().contains(item)) buttons_->addButton(item, ItemCount());
    }
}

void RadioGroup::PlaceInTabOrder(QWidget* before, QWidget* after) {
    QWidget* previous = before;
    for (QAbstractButton* item : buttons_->buttons()) {
        // setTabOrder links only two widgets, so the chain is built pair by pair.
        QWidget::setTabOrder(previous, item);
        previous = item;
    }
    if (after) QWidget::setTabOrder(previous, after);
}

int RadioGroup::ItemCount() const {
    return static_cast<int>(buttons_->buttons().size());
}

int RadioGroup::ItemIndex() const {
    return buttons_->checkedId();
}

void RadioGroup::SetItemIndex(int index) {
    const int old = ItemIndex();
    if (index < 0) {
        // An exclusive group never unchecks its last checked item by itself.
        buttons_->setExclusive(false);
        for (QAbstractButton* item : buttons_->buttons())
            item->setChecked(false);
        buttons_->setExclusive(true);
        return;
    }
    // With three items, 7 becomes 2; with none, the result is -1 and the next line returns.
    index = std::min(index, ItemCount() - 1);
    if (index < 0 || index == old) return;
    // setChecked does not raise idClicked, so the signal is emitted by hand below.
    buttons_->button(index)->setChecked(true);
    emit itemClicked();
}
