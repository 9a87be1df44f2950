#include "Messages.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

namespace Messages {

namespace {

// A box as wide as its caption needs: the window manager draws the caption
// in the title bar and cuts it where the box is narrower, which a short
// message makes it. A spacer under the text holds the width, since the box
// sets its own size when shown.
void fitCaption(QMessageBox& Box) {
    auto* grid = qobject_cast<QGridLayout*>(Box.layout());
    if (!grid) return;
    const QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    // Room for the window's icon and its title buttons beside the caption.
    constexpr int kTitleBarExtras = 140;
    const int width = QFontMetrics(titleFont).horizontalAdvance(Box.windowTitle()) + kTitleBarExtras;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

}  // namespace

QMessageBox::StandardButton Show(QWidget* Parent, const TLanguage& Language, const TTextKey& Text,
                                 const TTextKey& Caption, QMessageBox::Icon Icon, QMessageBox::StandardButtons Buttons,
                                 QMessageBox::StandardButton Default, const QStringList& Args) {
    return ShowText(Parent, TLanguage::FillPlaceholders(Text.In(Language), Args), Caption.In(Language), Icon,
                    Buttons, Default);
}

QMessageBox::StandardButton ShowText(QWidget* Parent, const QString& Text, const QString& Caption,
                                     QMessageBox::Icon Icon, QMessageBox::StandardButtons Buttons,
                                     QMessageBox::StandardButton Default) {
    QMessageBox box(Icon, Caption, Text, Buttons, Parent);
    if (Default != QMessageBox::NoButton) box.setDefaultButton(Default);
    fitCaption(box);
    return QMessageBox::StandardButton(box.exec());
}

QString Lines(const TLanguage& Language, const QList<TTextKey>& Keys) {
    QStringList lines;
    for (const TTextKey& k : Keys)
        lines << k.In(Language);
    return lines.join(u'\n');
}

}  // namespace Messages
