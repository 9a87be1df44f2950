// The one way the desktop programs show a message box: text and caption by
// key from the language file (English defaults), with the icon, buttons and
// default button the window asks for.
#pragma once

#include "Language.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace Messages {

// Shows Text (its "%s" filled with Args) under Caption; returns the button chosen.
QMessageBox::StandardButton Show(QWidget* Parent, const TLanguage& Language, const TTextKey& Text,
                                 const TTextKey& Caption, QMessageBox::Icon Icon,
                                 QMessageBox::StandardButtons Buttons = QMessageBox::Ok,
                                 QMessageBox::StandardButton Default = QMessageBox::NoButton,
                                 const QStringList& Args = {});
// The same with texts already looked up (composed texts, failure details).
QMessageBox::StandardButton ShowText(QWidget* Parent, const QString& Text, const QString& Caption,
                                     QMessageBox::Icon Icon, QMessageBox::StandardButtons Buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton Default = QMessageBox::NoButton);
// Lines looked up one by one and joined with line breaks (an empty default
// gives an empty line).
QString Lines(const TLanguage& Language, const QList<TTextKey>& Keys);

}  // namespace Messages
