/*
 * Keeps one running console per user and window class through a named local socket: RaiseOther
 * sends "raise" and stops the caller when "raised" comes back within five seconds; otherwise it
 * removes any stale socket and listens, answering later callers by raising its own window.
 */
#include "SingleInstance.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <unistd.h>

namespace {

const QByteArray kRaise("raise\n"), kRaised("raised\n");
constexpr int kAnswerMs = 5000;

}  // namespace

TSingleInstance::TSingleInstance(const QString& WindowClass, QObject* Parent)
    : QObject(Parent), name_(QStringLiteral("hvadmin-%1-%2").arg(::getuid()).arg(WindowClass)) {}

bool TSingleInstance::RaiseOther() {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(kAnswerMs)) {
        socket.write(kRaise);
        socket.flush();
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
    // Prefers an active modal dialog, then the active window, then the last visible top-level
    // widget; with none visible nothing is raised.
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
