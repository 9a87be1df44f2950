/*
 * Implements the index-based radio group on a QButtonGroup whose button ids equal their positions,
 * so ItemIndex is checkedId and -1 means none.
 */
#include "RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(QWidget* Parent) : QGroupBox(Parent), group_(new QButtonGroup(this)) {
    new QVBoxLayout(this);
    // Only idClicked is forwarded, so Clicked fires on clicks and not on setChecked calls such as
    // those in SetItemIndex.
    connect(group_, &QButtonGroup::idClicked, this, &TRadioGroup::Clicked);
}

int TRadioGroup::ItemCount() const { return int(group_->buttons().size()); }

void TRadioGroup::setItemCount(int Count) {
    QStringList texts;
    for (int n = 1; n <= Count; ++n) texts << objectName() + QStringLiteral("_%1").arg(n);
    SetItems(texts);
}

void TRadioGroup::SetItems(const QStringList& Texts) {
    // Old buttons are removed from the group and deleted before new ones with ids 0 to n-1 are
    // added to the layout.
    for (QAbstractButton* b : group_->buttons()) {
        group_->removeButton(b);
        delete b;
    }
    for (int i = 0; i < Texts.size(); ++i) {
        auto* item = new QRadioButton(Texts[i], this);
        item->setObjectName(objectName() + QStringLiteral("_%1").arg(i + 1));
        group_->addButton(item, i);
        layout()->addWidget(item);
    }
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int Index) {
    // An index with no button, such as -1, clears every button.
    if (QAbstractButton* b = group_->button(Index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked: let go of it for a moment.
    group_->setExclusive(false);
    for (QAbstractButton* b : group_->buttons()) b->setChecked(false);
    group_->setExclusive(true);
}

QRadioButton* TRadioGroup::Item(int Index) const { return qobject_cast<QRadioButton*>(group_->button(Index)); }
