/*
 * Caps a line edit, or an editable combo box's own line edit, at the column width the admin schema
 * gives; a width of zero or less leaves the box unchanged.
 */
#include "ColumnBoxes.h"

#include "AdminSchema.h"

#include <QComboBox>
#include <QLineEdit>

namespace ColumnBoxes {

void Limit(QWidget* Box, const QString& Table, const QString& Column) {
    const int width = AdminSchema::ColumnWidth(Table, Column);
    if (width <= 0) return;
    QLineEdit* edit = qobject_cast<QLineEdit*>(Box);
    if (auto* combo = qobject_cast<QComboBox*>(Box)) edit = combo->lineEdit();
    if (edit) edit->setMaxLength(width);
}

}  // namespace ColumnBoxes
