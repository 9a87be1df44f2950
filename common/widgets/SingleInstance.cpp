/*
 * Keeps one running instance per user and window class through a local socket in a private folder.
 * RaiseOther first connects as a client and sends "raise"; a running instance brings its window
 * forward and replies "raised". When nobody answers within five seconds, a leftover socket is
 * removed and this instance becomes the server, answering later callers the same way. An empty
 * SocketFolder turns the check off instead of stopping the program.
 */
#include "SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kRaise("raise\n"), kRaised("raised\n");
constexpr int kAnswerMs = 5000;

// A real folder (not a link) of this user that no one else may enter.
bool isPrivateFolder(const QString& Path) {
    struct stat st {};
    // lstat does not follow links, so a link to another folder fails S_ISDIR; masking with 07777
    // means setuid, setgid and sticky bits must also be clear, so only exactly 0700 passes.
    return ::lstat(QFile::encodeName(Path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 07777) == 0700;
}

QString socketPath(const QString& WindowClass) {
    const QString folder = TSingleInstance::SocketFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("hvadmin-") + WindowClass);
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& WindowClass, QObject* Parent)
    : QObject(Parent), name_(socketPath(WindowClass)) {}

QString TSingleInstance::SocketFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime)) return runtime;
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("hvadmin-%1").arg(::getuid()));
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return isPrivateFolder(own) ? own : QString();
}

bool TSingleInstance::RaiseOther() {
    if (name_.isEmpty()) {
        // Better a second window than none: the program still starts.
        std::fprintf(stderr, "%s: %s/hvadmin-%u is not a private folder of this user; a second window is not detected\n",
                     qPrintable(QCoreApplication::applicationName()), qPrintable(QDir::tempPath()), unsigned(::getuid()));
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(kAnswerMs)) {
        socket.write(kRaise);
        socket.flush();
        // Waits until a whole line is buffered or a wait times out; a partial or missing reply
        // then fails the comparison below.
        while (!socket.canReadLine() && socket.waitForReadyRead(kAnswerMs)) {
        }
        if (socket.readLine() == kRaised) return true;
    }
    // Nobody answered: a socket left by a console that was killed is stale.
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(name_);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine() || peer->readLine() != kRaise) return;
                raiseOwnWindow();
                peer->write(kRaised);
                peer->flush();
            });
        }
    });
    return false;
}

void TSingleInstance::raiseOwnWindow() {
    QWidget* window = QApplication::activeModalWidget();
    if (!window) window = QApplication::activeWindow();
    if (!window)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) window = w;
    if (!window) return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
