// The script workbench of the assistant without its window: the Drop and
// Create scripts of one tracking object (a table copy, a view, a column or a
// trigger) for the target database, run there or saved to a file, and the
// script procedures installed on SQL Server targets.
//
// The scripts are run as written: an administrator edits them on purpose,
// and running them is the workbench's job.
#pragma once

#include "db/ScriptGenerator.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class TDbConnection;

class TScriptWorkbench {
public:
    // Raises TAdminError when the target's kind of database has no scripts.
    explicit TScriptWorkbench(TDbConnection& Target);
    ~TScriptWorkbench();

    // Each reads the table's columns from the target's catalogue. A rejected
    // input gives ErrNo -1, Error and empty scripts; a catalogue failure
    // raises TDbError.
    TScripts Table(const TCreateTabArgs& Args) const;
    TScripts View(const TCreateViewArgs& Args) const;
    // An "int" column that is NOT NULL needs a default value.
    TScripts Column(const TAddColumnArgs& Args) const;
    TScripts TriggerIU(const TCopyTriggerArgs& Args) const;
    TScripts TriggerD(const TCopyTriggerArgs& Args) const;
    TScripts TriggerU(const TFlagTriggerArgs& Args) const;

    // Runs the Create script, after the Drop script when RunDrop, as one
    // transaction: a failure leaves neither. Raises TAdminError naming the
    // script that failed and the database's message.
    void Execute(const QString& Drop, const QString& Create, bool RunDrop) const;

    // The text of a saved pair: the Drop script, "GO ", the Create script,
    // "GO ", lines ended by CR LF.
    static QString SaveText(const QString& Drop, const QString& Create);
    // Writes SaveText into Path, replacing it; raises TAdminError.
    static void Save(const QString& Path, const QString& Drop, const QString& Create);

    // The installation of the script procedures: for each, its drop batch
    // (named after it + "1") and its create batch (+ "2"), in order.
    static QList<QPair<QString, QString>> InstallBatches();
    // Sends each batch of InstallBatches() to an SQL Server target, going on
    // after a failure; the names of the batches that failed, each with the
    // database's message. Raises TAdminError for other targets.
    QStringList Install() const;

private:
    TDbConnection& target_;
    std::unique_ptr<ScriptGenerator> generator_;
};
