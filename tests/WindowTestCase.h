// What the window tests share: the test sites, a temporary folder, and per
// test function a settings folder (Halvard.ini, LANGRES) and a settings store
// of its own; the PostgreSQL admin database when the server is there.
#pragma once

#include "TestSites.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

class TWindowTestCase : public QObject {
protected:
    TTestSites sites_;
    QTemporaryDir dir_;
    QString folder_;
    QString pgDb_;  // empty without the PostgreSQL test server
    int run_ = 0;

    void initCase() {
        sites_.Init();
        if (sites_.Unavailable(QStringLiteral("postgresql")).isEmpty())
            pgDb_ = sites_.Open(QStringLiteral("postgresql"), QStringLiteral("admin")).DefDB;
        qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
    }
    void cleanupCase() { sites_.Cleanup(); }

    // Halvard.ini in the settings folder names LANGRES/S_CHINESE.ini, which
    // holds Texts, for the console and the assistant.
    void useLanguageFile(const QString& Texts) {
        QDir().mkpath(folder_ + QStringLiteral("/LANGRES"));
        QFile settings(folder_ + QStringLiteral("/Halvard.ini"));
        QFile texts(folder_ + QStringLiteral("/LANGRES/S_CHINESE.ini"));
        if (!settings.open(QIODevice::WriteOnly) || !texts.open(QIODevice::WriteOnly))
            qFatal("the test's language file cannot be written");
        settings.write("[HVAdmin]\r\nLanguageFile=S_CHINESE.ini\r\n[Tabwright]\r\nLanguageFile=S_CHINESE.ini\r\n");
        texts.write(Texts.toUtf8());
    }

    // Halvard.ini in the settings folder names the shipped language file
    // File (from Folder, the source tree's LANGRES) for the console and the
    // assistant.
    void useShippedLanguage(const QString& Folder, const QString& File) {
        QDir().mkpath(folder_ + QStringLiteral("/LANGRES"));
        QFile::remove(folder_ + QStringLiteral("/LANGRES/") + File);
        QFile settings(folder_ + QStringLiteral("/Halvard.ini"));
        if (!QFile::copy(Folder + u'/' + File, folder_ + QStringLiteral("/LANGRES/") + File) ||
            !settings.open(QIODevice::WriteOnly))
            qFatal("the shipped language file cannot be copied");
        settings.write(QStringLiteral("[HVAdmin]\r\nLanguageFile=%1\r\n[Tabwright]\r\nLanguageFile=%1\r\n")
                           .arg(File)
                           .toUtf8());
    }

    void initRun() {
        ++run_;
        folder_ = dir_.filePath(QStringLiteral("settings%1").arg(run_));
        QDir().mkpath(folder_);
        qputenv("HALVARD_REGISTRY", dir_.filePath(QStringLiteral("registry%1.ini").arg(run_)).toUtf8());
    }
};
