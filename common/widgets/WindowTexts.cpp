/*
 * Builds a list of deferred steps in a TTextApplier: each builder method captures the language,
 * the control and the key in a lambda and returns itself for chaining, and nothing changes until
 * Apply runs the steps in the order added. The captured controls and the language must therefore
 * still be alive when Apply is called.
 */
#include "WindowTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QWidget>

TWindowTexts& TWindowTexts::Window(QWidget* W, const QString& CaptionKey, const QString& Default) {
    applier_.Add([this, W, CaptionKey, Default] { W->setWindowTitle(language_.Text(CaptionKey, Default)); });
    // Family and size are separate steps, so a size that fails leaves the family already set; each
    // step rereads W->font() so the size step keeps the new family.
    applier_.Add([this, W, CaptionKey] {
        QFont font = W->font();
        font.setFamily(language_.FontName(CaptionKey));
        W->setFont(font);
    });
    applier_.Add([this, W, CaptionKey] {
        QFont font = W->font();
        const int size = language_.FontSize(CaptionKey);
        // A size of zero or below keeps the current point size.
        if (size > 0) font.setPointSize(size);
        W->setFont(font);
    });
    return *this;
}

TWindowTexts& TWindowTexts::Text(QObject* Control, const QString& Key, const QString& Default) {
    applier_.Add([this, Control, Key, Default] { SetText(Control, language_.Text(Key, Default)); });
    return *this;
}

TWindowTexts& TWindowTexts::Hint(QWidget* Control, const QString& Key, const QString& Default) {
    applier_.Add([this, Control, Key, Default] { Control->setToolTip(language_.Text(Key, Default)); });
    return *this;
}

TWindowTexts& TWindowTexts::Step(TTextApplier::Step S) {
    applier_.Add(std::move(S));
    return *this;
}

void TWindowTexts::SetText(QObject* Control, const QString& Text) {
    if (auto* label = qobject_cast<QLabel*>(Control))
        label->setText(Text);
    else if (auto* button = qobject_cast<QAbstractButton*>(Control))
        button->setText(Text);
    else if (auto* box = qobject_cast<QGroupBox*>(Control))
        box->setTitle(Text);
    else if (auto* menu = qobject_cast<QMenu*>(Control))
        menu->setTitle(Text);
    else if (auto* action = qobject_cast<QAction*>(Control))
        action->setText(Text);
    else if (auto* widget = qobject_cast<QWidget*>(Control))
        widget->setWindowTitle(Text);
}
