// TRadioGroup: a group box of radio buttons chosen by index, as the pages of
// the assistant use them: items are made by count or by texts, refilling
// leaves no item selected, and -1 means none.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(int itemCount READ ItemCount WRITE setItemCount)

public:
    explicit TRadioGroup(QWidget* Parent = nullptr);

    int ItemCount() const;
    // Items named and labelled objectName() + "_" + n, n from 1.
    void setItemCount(int Count);
    // Replaces the items by Texts, none selected.
    void SetItems(const QStringList& Texts);
    int ItemIndex() const;
    // -1 selects none.
    void SetItemIndex(int Index);
    QRadioButton* Item(int Index) const;

signals:
    // A click of the user on item Index.
    void Clicked(int Index);

private:
    QButtonGroup* group_;
};
