// One console per user: the first hvadmin listens on a local socket named
// after the user and the main window class; a second one asks it to raise its
// window and ends.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

class TSingleInstance : public QObject {
    Q_OBJECT

public:
    explicit TSingleInstance(const QString& WindowClass, QObject* Parent = nullptr);

    // True when another instance answered (its window is raised); false when
    // this one is the first and now listens.
    bool RaiseOther();
    QString ServerName() const { return name_; }

private:
    void raiseOwnWindow();

    QString name_;
    QLocalServer* server_ = nullptr;
};
