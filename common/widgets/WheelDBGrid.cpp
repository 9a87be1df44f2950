#include "WheelDBGrid.h"

#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QWheelEvent>

namespace {

// One notch of a common wheel, in eighths of a degree.
constexpr int kNotch = 120;

}  // namespace

TWheelDBGrid::TWheelDBGrid(QWidget* Parent) : QTableView(Parent), sorted_(new QSortFilterProxyModel(this)) {
    sorted_->setSortCaseSensitivity(Qt::CaseInsensitive);
    QTableView::setModel(sorted_);
    // A row is a record: a title click sorts and never selects a column.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TWheelDBGrid::TitleClick);
}

void TWheelDBGrid::setModel(QAbstractItemModel* Model) {
    // A new model starts unsorted; the direction belongs to the grid and goes on.
    sorted_->sort(-1);
    horizontalHeader()->setSortIndicatorShown(false);
    sorted_->setSourceModel(Model);
}

QAbstractItemModel* TWheelDBGrid::SourceModel() const { return sorted_->sourceModel(); }

int TWheelDBGrid::CurrentSourceRow() const {
    const QModelIndex source = sorted_->mapToSource(currentIndex());
    return source.isValid() ? source.row() : -1;
}

void TWheelDBGrid::TitleClick(int Column) {
    QAbstractItemModel* source = SourceModel();
    if (!source || Column < 0 || Column >= source->columnCount()) return;
    const Qt::SortOrder order = ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder;
    ascending_ = !ascending_;
    // A query model holds only the rows fetched so far; all of them are sorted.
    while (source->canFetchMore({}))
        source->fetchMore({});
    sorted_->sort(Column, order);
    horizontalHeader()->setSortIndicator(Column, order);
    horizontalHeader()->setSortIndicatorShown(true);
}

void TWheelDBGrid::wheelEvent(QWheelEvent* Event) {
    // Taken here, so the grid never scrolls by pages.
    Event->accept();
    wheelAngle_ += Event->angleDelta().y();
    while (wheelAngle_ <= -kNotch) {  // towards the user
        wheelAngle_ += kNotch;
        moveCurrent(1);
    }
    while (wheelAngle_ >= kNotch) {
        wheelAngle_ -= kNotch;
        moveCurrent(-1);
    }
}

void TWheelDBGrid::moveCurrent(int Rows) {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        // As a data set stands on its first row once it is open.
        if (sorted_->rowCount() > 0) setCurrentIndex(sorted_->index(0, 0));
        return;
    }
    const int row = current.row() + Rows;
    if (row >= sorted_->rowCount() && sorted_->canFetchMore({})) sorted_->fetchMore({});
    if (row < 0 || row >= sorted_->rowCount()) return;
    setCurrentIndex(sorted_->index(row, current.column()));
}
