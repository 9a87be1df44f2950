// Driving the sortable grid in tests as a user does: a wheel turn over its
// rows, a click on a column title.
#pragma once

#include "WheelDBGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>

// Angle in eighths of a degree: 120 is one notch away from the user.
inline void turnWheel(TWheelDBGrid& Grid, int Angle) {
    const QPointF at = Grid.viewport()->rect().center();
    QWheelEvent e(at, Grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, Angle), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(Grid.viewport(), &e);
}

// The title is scrolled into view first, as a user would; the rows stay.
inline void clickTitle(TWheelDBGrid& Grid, int Column) {
    Grid.scrollTo(Grid.model()->index(std::max(0, Grid.rowAt(0)), Column));
    QHeaderView* h = Grid.horizontalHeader();
    const QPoint at(h->sectionViewportPosition(Column) + h->sectionSize(Column) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}
