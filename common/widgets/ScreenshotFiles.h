// The screenshot runs of the desktop programs (scripts/screenshots.sh): they
// write their pictures into the folder HALVARD_SCREENSHOTS names.
#pragma once

#include <QRect>
#include <QString>

class QDialog;
class QWidget;

namespace ScreenshotFiles {

// HALVARD_SCREENSHOTS; empty when no run is asked for.
QString Folder();

// Presses OK on the login when a run is asked for (it passes only with the
// empty password of a fresh settings store).
void PassLoginWhenAsked(QDialog& Login);

// Lets the event loop run for Ms milliseconds, so windows paint.
void Wait(int Ms);

// Saves what the screen shows over Area (menus included; the window alone
// where the platform has no screen to read) as Name in Folder, and notes the
// texts Window shows for the language check.
void Save(QWidget& Window, const QRect& Area, const QString& Name);

}  // namespace ScreenshotFiles
