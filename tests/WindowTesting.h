// Driving the desktop programs' windows in tests: controls by object name,
// and modal message boxes answered as a user would.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

// A message box as the user saw it.
struct TBox {
    QMessageBox::Icon Icon;
    QString Caption, Text;
    QMessageBox::StandardButton Default;
};

// Answers every modal message box: with the next queued button, else with
// its default button (OK when it has none), and remembers what it showed.
class TBoxAnswerer : public QObject {
public:
    TBoxAnswerer() {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, &TBoxAnswerer::poll);
        timer_.start();
    }
    void Answer(QMessageBox::StandardButton B) { answers_.append(B); }
    QList<TBox> Seen;
    QStringList Texts() const {
        QStringList t;
        for (const TBox& b : Seen) t << b.Text;
        return t;
    }

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        const QMessageBox::StandardButton def =
            box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        Seen.append({box->icon(), box->windowTitle(), box->text(), def});
        QAbstractButton* b = answers_.isEmpty() ? box->defaultButton() : box->button(answers_.takeFirst());
        if (!b) b = box->button(QMessageBox::Ok);
        if (b) b->click();
        else box->reject();
    }
    QTimer timer_;
    QList<QMessageBox::StandardButton> answers_;
};

template <class T>
T* child(QWidget& W, const char* Name) {
    T* c = W.findChild<T*>(QLatin1String(Name));
    if (!c) qFatal("no control %s", Name);
    return c;
}

inline void click(QWidget& W, const char* Name) { child<QPushButton>(W, Name)->click(); }

// The texts window W shows cut, as "name: text": every item of a combo box
// that its box is too narrow for, a label, button or check box narrower than
// its text, a grid column narrower than its title. W is shown and laid out.
inline QStringList CutTexts(QWidget& W) {
    QStringList cut;
    const auto shown = [&W](QWidget* C) { return C->isVisibleTo(&W) && C->width() > 0; };
    for (QComboBox* box : W.findChildren<QComboBox*>()) {
        if (!shown(box)) continue;
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        const int room =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
        for (int i = 0; i < box->count(); ++i)
            if (box->fontMetrics().horizontalAdvance(box->itemText(i)) > room)
                cut << box->objectName() + QStringLiteral(": ") + box->itemText(i);
    }
    for (QLabel* label : W.findChildren<QLabel*>())
        if (shown(label) && !label->wordWrap() && !label->text().isEmpty() &&
            label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored &&
            label->width() < label->minimumSizeHint().width())
            cut << label->objectName() + QStringLiteral(": ") + label->text();
    for (QAbstractButton* button : W.findChildren<QAbstractButton*>())
        if (shown(button) && !button->text().isEmpty() && button->width() < button->minimumSizeHint().width())
            cut << button->objectName() + QStringLiteral(": ") + button->text();
    for (QTableView* grid : W.findChildren<QTableView*>()) {
        if (!shown(grid)) continue;
        QHeaderView* header = grid->horizontalHeader();
        for (int c = 0; c < header->count(); ++c)
            if (!header->isSectionHidden(c) && header->sectionSize(c) < header->sectionSizeHint(c))
                cut << grid->objectName() + QStringLiteral(": ") + grid->model()->headerData(c, Qt::Horizontal).toString();
    }
    return cut;
}
