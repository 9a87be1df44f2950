/*
 * Collects the words a window displays and appends them to the file HALVARD_TEXTS_SHOWN names, one
 * line per text, tagged with the picture name. Record walks every descendant widget that is
 * visible relative to the window and asks shown() for its texts by widget type; titles() adds the
 * column headings of table and tree views. Menus are gathered separately, open or not. Each text
 * loses its '&' marks and surplus whitespace, and empty ones are dropped.
 */
#include "ShownTexts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>

namespace {

// The titles of a grid's or a list's visible columns.
QStringList titles(QAbstractItemView* View) {
    QHeaderView* header = nullptr;
    if (auto* table = qobject_cast<QTableView*>(View)) header = table->horizontalHeader();
    if (auto* tree = qobject_cast<QTreeView*>(View)) header = tree->header();
    QStringList texts;
    // No header, a hidden header or no model gives an empty list; columns hidden in the header are
    // skipped, so a model with 4 columns and column 2 hidden gives 3 titles.
    if (!header || header->isHidden() || !View->model()) return texts;
    for (int c = 0; c < View->model()->columnCount(); ++c)
        if (!header->isSectionHidden(c)) texts << View->model()->headerData(c, Qt::Horizontal).toString();
    return texts;
}

QStringList shown(QWidget* W) {
    // The tooltip always goes in first, even when empty; Record drops empty strings later.
    QStringList texts = {W->toolTip()};
    if (auto* label = qobject_cast<QLabel*>(W)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(W)) texts << button->text();
    if (auto* group = qobject_cast<QGroupBox*>(W)) texts << group->title();
    if (auto* tabs = qobject_cast<QTabWidget*>(W))
        for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
    if (auto* box = qobject_cast<QComboBox*>(W); box && !box->isEditable())
        for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    // A placeholder counts only while the field is empty, since only then is it drawn.
    if (auto* edit = qobject_cast<QLineEdit*>(W); edit && edit->text().isEmpty()) texts << edit->placeholderText();
    if (auto* view = qobject_cast<QAbstractItemView*>(W)) texts << titles(view);
    return texts;
}

}  // namespace

namespace ShownTexts {

void Record(QWidget& Window, const QString& Picture) {
    const QString path = qEnvironmentVariable("HALVARD_TEXTS_SHOWN");
    if (path.isEmpty()) return;
    QStringList texts = {Window.windowTitle()};
    for (QWidget* w : Window.findChildren<QWidget*>())
        if (w->isVisibleTo(&Window)) texts << shown(w);
    // Menus are not on the screen until opened; their items are shown then.
    for (QMenu* menu : Window.findChildren<QMenu*>()) {
        texts << menu->title();
        for (QAction* item : menu->actions()) texts << item->text();
    }
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    for (QString text : std::as_const(texts)) {
        text = text.remove(u'&').simplified();
        if (!text.isEmpty()) file.write((Picture + u'\t' + text + u'\n').toUtf8());
    }
}

}  // namespace ShownTexts
