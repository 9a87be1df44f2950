// One window per program and user (hvadmin and tabwright both use it): the
// first instance listens on a local socket named after the main window class
// in a folder only the user can enter; a second one asks it to raise its
// window and ends. A socket in a shared folder would let any local user keep
// the program from starting.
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
    // The socket's full path; empty when the user has no private folder for it.
    QString ServerName() const { return name_; }

    // $XDG_RUNTIME_DIR when it is the user's own folder and 0700, else
    // hvadmin-<uid> in the temporary folder, made 0700 when missing; empty
    // when that one is not a folder of the user's own with mode 0700.
    static QString SocketFolder();

private:
    void raiseOwnWindow();

    QString name_;
    QLocalServer* server_ = nullptr;
};
