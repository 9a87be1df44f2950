// Runs the system's real programs from a test (halvard, the daemon) the one
// way: in a session of their own (no controlling terminal, so nothing can
// prompt), with the test's settings, standard input written and closed, and
// their output caught.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

#include <unistd.h>

struct TRun {
    int Code = -1;
    QString Out, Err;
};

// The environment of the test process with the test's settings store
// (Registry, when given), an empty application password, then Extra.
inline QProcessEnvironment TestEnvironment(const QString& Registry = {}, const QHash<QString, QString>& Extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!Registry.isEmpty()) env.insert(QStringLiteral("HALVARD_REGISTRY"), Registry);
    env.insert(QStringLiteral("HALVARD_APP_PASSWORD"), QString());
    for (auto it = Extra.cbegin(); it != Extra.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

// Program with Args in Env; InChild runs in the child before the program
// (e.g. to change its user). Code is -1 when the program did not start,
// crashed or ran for more than two minutes (it is then killed).
inline TRun RunProgram(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env,
                       const QByteArray& Stdin = {}, const std::function<void()>& InChild = {}) {
    QProcess p;
    p.setProcessEnvironment(Env);
    p.setChildProcessModifier([InChild] {
        ::setsid();
        if (InChild) InChild();
    });
    p.start(Program, Args);
    if (!p.waitForStarted()) return {};
    p.write(Stdin);
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(120000);
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    return {finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

#ifdef HALVARD_CLI
// The real halvard command.
inline TRun RunHalvard(const QStringList& Args, const QProcessEnvironment& Env, const QByteArray& Stdin = {},
                       const std::function<void()>& InChild = {}) {
    return RunProgram(QStringLiteral(HALVARD_CLI), Args, Env, Stdin, InChild);
}
#endif
