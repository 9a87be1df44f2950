// Applies the texts of a window from its language file: caption, font, then
// each control by key, in the order the window adds them, under one guard.
// The first step that fails (a font size that is not a whole number) ends the
// run; controls not reached keep their design texts.
#pragma once

#include "Language.h"

#include <QString>

class QObject;
class QWidget;

class TWindowTexts {
public:
    explicit TWindowTexts(const TLanguage& Language) : language_(Language) {}

    // The caption from CaptionKey, then the font from CaptionKey + "_FontName"
    // and "_FontSize".
    TWindowTexts& Window(QWidget* Window, const QString& CaptionKey, const QString& Default);
    // The text of a label, button, group box, menu or menu item.
    TWindowTexts& Text(QObject* Control, const QString& Key, const QString& Default);
    TWindowTexts& Hint(QWidget* Control, const QString& Key, const QString& Default);
    // Any other step (list items, grid titles).
    TWindowTexts& Step(TTextApplier::Step S);

    // True when every step ran.
    bool Apply() const { return applier_.Run(); }

    // Sets the text of a label, button, group box, menu or menu item.
    static void SetText(QObject* Control, const QString& Text);

private:
    const TLanguage& language_;
    TTextApplier applier_;
};
