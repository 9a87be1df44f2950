// Controls made with the object name a window's tests and texts find them by.
#pragma once

#include <QLabel>
#include <QLatin1String>
#include <QLineEdit>
#include <QPushButton>

namespace Controls {

template <class T>
T* Named(T* Widget, const char* Name) {
    Widget->setObjectName(QLatin1String(Name));
    return Widget;
}

inline QLabel* Label(QWidget* Parent, const char* Name, const char* Text) {
    return Named(new QLabel(QLatin1String(Text), Parent), Name);
}

inline QPushButton* Button(QWidget* Parent, const char* Name, const char* Text) {
    return Named(new QPushButton(QLatin1String(Text), Parent), Name);
}

// A text box of at most 240 characters without input method; Password hides
// what is typed.
inline QLineEdit* TextBox(QWidget* Parent, const char* Name, const char* Design = "", bool Password = false) {
    auto* box = Named(new QLineEdit(QLatin1String(Design), Parent), Name);
    box->setMaxLength(240);
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    if (Password) box->setEchoMode(QLineEdit::Password);
    return box;
}

}  // namespace Controls
