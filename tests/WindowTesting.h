// Driving the desktop programs' windows in tests: controls by object name,
// and modal message boxes answered as a user would.
#pragma once

#include <QAbstractButton>
#include <QApplication>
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
