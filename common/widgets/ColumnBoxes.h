// Boxes that take a value of an admin table's column hold no more characters
// than the column does, as its one definition in the schema says.
#pragma once

#include <QString>

class QWidget;

namespace ColumnBoxes {

// Box: a QLineEdit or an editable QComboBox; other widgets and columns that
// are no text are left as they are.
void Limit(QWidget* Box, const QString& Table, const QString& Column);

}  // namespace ColumnBoxes
