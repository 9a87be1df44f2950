// The sortable grid over a query model on a real SQLite table: title clicks
// sort all rows, descending and ascending by turns for the whole grid; the
// wheel moves the current row by one and never scrolls a page. The order the
// grid shows is checked against the database's own ORDER BY.
#include "GridTesting.h"

#include <QApplication>
#include <QDataWidgetMapper>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// More rows than a query model fetches at once, so a sort that saw only the
// fetched rows would show the wrong first row.
constexpr int kRows = 300;

const char* const kColumns[] = {"TaskID", "TaskName", "Cycle"};

}  // namespace

class TestWheelGrid : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QSqlDatabase db_;

    // The column as the grid shows it, top to bottom.
    static QStringList shown(const TWheelDBGrid& Grid, int Column) {
        QStringList v;
        for (int r = 0; r < Grid.model()->rowCount(); ++r)
            v << Grid.model()->index(r, Column).data().toString();
        return v;
    }

    QStringList ordered(const QString& OrderBy) {
        QSqlQuery q(db_);
        const QString column = OrderBy.section(u' ', 0, 0);
        if (!q.exec(QStringLiteral("SELECT %1 FROM Tasks ORDER BY %2").arg(column, OrderBy))) qFatal("order");
        QStringList v;
        while (q.next()) v << q.value(0).toString();
        return v;
    }

    void show(TWheelDBGrid& Grid, QSqlQueryModel& Model) {
        Model.setQuery(QStringLiteral("SELECT TaskID, TaskName, Cycle FROM Tasks"), db_);
        QVERIFY2(!Model.lastError().isValid(), qPrintable(Model.lastError().text()));
        Grid.setModel(&Model);
        Grid.resize(400, 300);
        Grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Grid));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("grid"));
        db_.setDatabaseName(dir_.filePath(QStringLiteral("tasks.db")));
        QVERIFY(db_.open());
        QSqlQuery q(db_);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE Tasks (TaskID integer, TaskName varchar(40), Cycle float)")));
        QVERIFY(db_.transaction());
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO Tasks VALUES (:id, :name, :cycle)")));
        for (int i = 0; i < kRows; ++i) {
            // Stored out of order; ids above 99 sort differently as text than as numbers.
            const int id = (i * 7919) % kRows + 1;
            q.bindValue(QStringLiteral(":id"), id);
            // Mixed case, unique without regard to case.
            q.bindValue(QStringLiteral(":name"), (i % 2 ? QStringLiteral("Task %1") : QStringLiteral("task %1")).arg(id * 37 % 1000));
            q.bindValue(QStringLiteral(":cycle"), (i * 31 % 97) + i / 1000.0);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        QVERIFY(db_.commit());
    }

    // A title click sorts by its column; the direction belongs to the grid.
    void titleClicks_data() {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QString>("orderBy");  // of the last click
        QTest::newRow("first click descending") << QList<int>{0} << "TaskID DESC";
        QTest::newRow("second click ascending") << QList<int>{0, 0} << "TaskID ASC";
        QTest::newRow("third click descending") << QList<int>{0, 0, 0} << "TaskID DESC";
        QTest::newRow("another title goes on ascending") << QList<int>{2, 0} << "TaskID ASC";
        QTest::newRow("text without regard to case") << QList<int>{1} << "TaskName COLLATE NOCASE DESC";
        QTest::newRow("floating point") << QList<int>{1, 0, 2} << "Cycle DESC";
    }
    void titleClicks() {
        QFETCH(QList<int>, clicks);
        QFETCH(QString, orderBy);
        TWheelDBGrid grid;
        QSqlQueryModel model;
        show(grid, model);
        QCOMPARE(grid.NextSortAscending(), false);
        for (int column : clicks) clickTitle(grid, column);
        const int column = clicks.last();
        QCOMPARE(grid.model()->rowCount(), kRows);
        QCOMPARE(shown(grid, column), ordered(orderBy));
        QCOMPARE(grid.NextSortAscending(), clicks.size() % 2 == 1);
        QCOMPARE(grid.horizontalHeader()->sortIndicatorSection(), column);
    }

    // The current row stays on its record through a sort, and a details
    // panel mapped over the grid's model shows that record.
    void currentRecordFollowsTheSort() {
        TWheelDBGrid grid;
        QSqlQueryModel model;
        show(grid, model);
        QLineEdit name;
        QDataWidgetMapper mapper;
        mapper.setModel(grid.model());
        mapper.addMapping(&name, 1);
        connect(grid.selectionModel(), &QItemSelectionModel::currentRowChanged, &mapper,
                &QDataWidgetMapper::setCurrentModelIndex);
        grid.setCurrentIndex(grid.model()->index(5, 1));
        const QString record = name.text();
        QVERIFY(!record.isEmpty());
        const int sourceRow = grid.CurrentSourceRow();
        QCOMPARE(model.index(sourceRow, 1).data().toString(), record);

        clickTitle(grid, 2);
        QCOMPARE(grid.CurrentSourceRow(), sourceRow);
        QCOMPARE(grid.currentIndex().data().toString(), record);
        turnWheel(grid, -120);
        QCOMPARE(name.text(), grid.currentIndex().data().toString());
        QVERIFY(name.text() != record);
    }

    // Each row: the current row before, the wheel turns, the row after.
    void wheel_data() {
        QTest::addColumn<int>("from");  // -1: no current row
        QTest::addColumn<QList<int>>("turns");
        QTest::addColumn<int>("to");
        QTest::newRow("towards the user: next row") << 0 << QList<int>{-120} << 1;
        QTest::newRow("away from the user: previous row") << 4 << QList<int>{120} << 3;
        QTest::newRow("one row per notch") << 0 << QList<int>{-120, -120, -120} << 3;
        QTest::newRow("a notch in parts moves once") << 2 << QList<int>{-60, -40, -20} << 3;
        QTest::newRow("less than a notch moves nothing") << 2 << QList<int>{-60} << 2;
        QTest::newRow("back and forth") << 2 << QList<int>{-120, 120, 120} << 1;
        QTest::newRow("two notches in one turn") << 2 << QList<int>{-240} << 4;
        QTest::newRow("last row stays") << kRows - 1 << QList<int>{-120} << kRows - 1;
        QTest::newRow("first row stays") << 0 << QList<int>{120} << 0;
        QTest::newRow("no current row: the first") << -1 << QList<int>{-120} << 0;
        // A query model fetches its rows in parts; the wheel goes on past them.
        QTest::newRow("past the rows fetched so far") << 255 << QList<int>{-120} << 256;
    }
    void wheel() {
        QFETCH(int, from);
        QFETCH(QList<int>, turns);
        QFETCH(int, to);
        TWheelDBGrid grid;
        QSqlQueryModel model;
        show(grid, model);
        if (from >= 0) {
            while (grid.model()->rowCount() <= from) grid.model()->fetchMore({});
            grid.setCurrentIndex(grid.model()->index(from, 1));
        } else {
            grid.setCurrentIndex({});
        }
        const int scrolled = grid.verticalScrollBar()->value();
        for (int angle : turns) turnWheel(grid, angle);
        QCOMPARE(grid.currentIndex().row(), to);
        QCOMPARE(grid.currentIndex().column(), from >= 0 ? 1 : 0);
        // Never a page: the grid scrolls only as far as the current row needs.
        if (from >= 0 && from < 5) QCOMPARE(grid.verticalScrollBar()->value(), scrolled);
    }

    // A new model starts unsorted; the direction of the next click goes on.
    void newModelStartsUnsorted() {
        TWheelDBGrid grid;
        QSqlQueryModel model;
        show(grid, model);
        clickTitle(grid, 0);
        QSqlQueryModel other;
        show(grid, other);
        QCOMPARE(grid.model()->index(0, 0).data(), other.index(0, 0).data());
        QVERIFY(!grid.horizontalHeader()->isSortIndicatorShown());
        clickTitle(grid, 0);
        QCOMPARE(shown(grid, 0), ordered(QStringLiteral("TaskID ASC")));
    }
};

QTEST_MAIN(TestWheelGrid)
#include "tst_wheel_grid.moc"
