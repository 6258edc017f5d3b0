// A captioned group of radio items with an item index (-1: none selected). The items are the
// radio buttons the layout puts inside the group, in layout order. Selecting by program clamps
// the index to the last item and raises itemClicked() only when the new index is 0 or more and
// differs from the old one; clearing the selection raises nothing. A click by the user raises
// it too.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>

class RadioGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit RadioGroup(QWidget* parent = nullptr);

    int ItemIndex() const;
    void SetItemIndex(int index);
    int ItemCount() const;

    // Takes the radio buttons inside the group, in the order they were made, as its items.
    // Called once the layout has made them.
    void AdoptItems();
    // A group box takes no focus, and Qt's tab order passes over such a widget: the items take
    // the group's place between its neighbours (after is null for the last tab stop).
    void PlaceInTabOrder(QWidget* before, QWidget* after);

signals:
    void itemClicked();

private:
    QButtonGroup* buttons_;
};
