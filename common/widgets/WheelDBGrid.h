// TWheelDBGrid: the task grids of the desktop programs. A click on a column
// title sorts the rows by that column, descending and ascending by turns for
// the whole grid, not per column; a wheel notch moves the current row by one
// instead of scrolling a page.
//
// The grid shows the model it is given through its own sorting layer, so a
// model that cannot sort itself (a query model) is sorted on the client, over
// all of its rows. model() is that layer: a details panel maps over it, so it
// follows the row the grid shows as current.
#pragma once

#include <QTableView>

class QSortFilterProxyModel;

class TWheelDBGrid : public QTableView {
    Q_OBJECT

public:
    explicit TWheelDBGrid(QWidget* Parent = nullptr);

    void setModel(QAbstractItemModel* Model) override;
    QAbstractItemModel* SourceModel() const;
    // The row of the source model the current row shows; -1 when none.
    int CurrentSourceRow() const;

    // What the next title click does: false sorts descending.
    bool NextSortAscending() const { return ascending_; }
    // Sorts by Column in the next direction and turns the direction, as a
    // click on the column's title does.
    void TitleClick(int Column);

protected:
    void wheelEvent(QWheelEvent* Event) override;

private:
    // Moves the current row by Rows, within the rows; a model that fetches
    // its rows in parts is asked for more at the end.
    void moveCurrent(int Rows);

    QSortFilterProxyModel* sorted_;
    bool ascending_ = false;
    // The wheel turn not yet spent on a move: fine-grained wheels and
    // touchpads send parts of a notch.
    int wheelAngle_ = 0;
};
