// Batch creation: one table task for every user table of a source database,
// each with all its columns mapped. A task and its field rows are written
// together (one transaction each); the batch as a whole is not one, so the
// tasks written before a failure stay.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class TDbConnection;

// The schedule and operations every task of the batch gets.
struct TBatchSettings {
    int ExecType = 1;
    QString Details;
    QDateTime ScheduleDT; // invalid: NULL
    int ExecDirect = 0;
    int IfDeleteDest = 0;
    QString LocalDB, RemoteDB;
    // Notes are NotesBefore + table + NotesAfter, in brackets.
    QString NotesBefore = QStringLiteral("Created in batch from table ");
    QString NotesAfter;
};

struct TBatchOutcome {
    struct TCreated {
        qint64 Idx = 0;
        QString Name, Table;
        int Position = 0; // SubIDX: the table's place in the list, from 1
        int Columns = 0;
    };
    QList<TCreated> Created;
    // One line per table that got no task, saying why.
    QStringList Skipped;
};

class TBatchTaskCreator {
public:
    static const QString NamePrefix; // "DBTsk_"

    TBatchTaskCreator(TDbConnection& Admin, TDbConnection& Source) : admin_(Admin), source_(Source) {}

    // The user tables of the source, as the catalogue names them, in its order.
    QStringList Tables() const;

    // A task for each table of Tables() (or only those of Only, positions
    // kept), only such as the daemon runs. Settings it would not run (a
    // cycle, direction or destination mode left unchosen, a connection name
    // that names no connection) raise TAdminError before any task is made.
    // Skipped: tracking objects and tables of the system's own, tables
    // without a column the user can see, tables whose task name is taken,
    // and tables whose name or a column's name the daemon cannot write
    // (TaskRules::BareNameProblem) or without a key it can compare. The key
    // columns are those of the table's primary key where the catalogue
    // names one, else its first column. Raises TDbError or TAdminError on
    // the first failure.
    TBatchOutcome Create(const TBatchSettings& Settings, const QStringList& Only = {}) const;

private:
    TDbConnection& admin_;
    TDbConnection& source_;
};
