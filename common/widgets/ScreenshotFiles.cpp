/*
 * Helpers for the screenshot runs, each switched on by a non-empty HALVARD_SCREENSHOTS: the login
 * is pressed through automatically, Wait spins a local event loop so shown windows can paint, and
 * Save writes a picture into that folder and then records the window's texts through ShownTexts.
 */
#include "ScreenshotFiles.h"

#include "ShownTexts.h"

#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace ScreenshotFiles {

QString Folder() { return qEnvironmentVariable("HALVARD_SCREENSHOTS"); }

void PassLoginWhenAsked(QDialog& Login) {
    if (Folder().isEmpty()) return;
    QTimer::singleShot(300, &Login, [&Login] {
        if (auto* ok = Login.findChild<QPushButton*>(QStringLiteral("BtnOK"))) ok->click();
    });
}

void Wait(int Ms) {
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void Save(QWidget& Window, const QRect& Area, const QString& Name) {
    // grabWindow with window id 0 reads the whole screen at Area's coordinates, so open menus
    // outside the window are caught; a null pixmap falls back to the widget's own rendering.
    QPixmap shot = Window.screen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height());
    if (shot.isNull()) shot = Window.grab();
    shot.save(QDir(Folder()).filePath(Name));
    ShownTexts::Record(Window, Name);
}

}  // namespace ScreenshotFiles
