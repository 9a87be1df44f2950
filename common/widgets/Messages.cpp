#include "Messages.h"

namespace Messages {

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
    return QMessageBox::StandardButton(box.exec());
}

QString Lines(const TLanguage& Language, const QList<TTextKey>& Keys) {
    QStringList lines;
    for (const TTextKey& k : Keys)
        lines << k.In(Language);
    return lines.join(u'\n');
}

}  // namespace Messages
