// What a window shows in words, for the language check of the screenshot
// runs (scripts/language-files.sh): when HALVARD_TEXTS_SHOWN names a file,
// Record appends one line per visible text, "picture TAB text".
#pragma once

#include <QString>

class QWidget;

namespace ShownTexts {

// The caption, menus, labels, buttons, group titles, tab captions, fixed
// list items, grid titles, hints and placeholders of Window and its visible
// controls; typed values are left out.
void Record(QWidget& Window, const QString& Picture);

}  // namespace ShownTexts
