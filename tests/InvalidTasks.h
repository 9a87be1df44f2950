// One table of tasks no front end may store, run against the task store,
// halvard and the console alike: each row spoils a sound table task in one
// way, and names the value the refusal is about.
#pragma once

#include "admin/TaskStore.h"
#include "admin/TaskValidation.h"

#include <QList>
#include <QPair>
#include <QString>

struct TInvalidTask {
    QString Row;
    // What is typed differently from the sound task, by the halvard option's
    // name: name, cycle, details, local, remote, source, seq, on-dest,
    // on-source, org-field.
    QList<QPair<QString, QString>> Changes;
    TaskValidation::TValue Value;
    bool Typeable = true;  // a box of the console can hold it
};

// The sound task every row starts from, and the fixtures of other tests:
// "shop" and "head" are its connections, Orders its tables.
inline TTaskRecord SoundTableTask() {
    TTaskRecord r;
    r.TaskName = QStringLiteral("orders");
    r.SrcName = r.DestName = QStringLiteral("Orders");
    r.Details = QStringLiteral("5");
    r.LocalDB = QStringLiteral("shop");
    r.RemoteDB = QStringLiteral("head");
    return r;
}

inline QList<TInvalidTask> InvalidTasks() {
    using V = TaskValidation::TValue;
    return {
        {"blank name", {{"name", ""}}, V::TaskName},
        {"name with a tab", {{"name", "or\tders"}}, V::TaskName},
        {"name longer than its column", {{"name", QString(51, u'n')}}, V::TaskName, false},
        {"periodic minutes below zero", {{"details", "-5"}}, V::Details},
        {"periodic minutes not a number", {{"details", "abc"}}, V::Details},
        {"daily time not a time", {{"cycle", "daily"}, {"details", "tomorrow"}}, V::Details},
        {"table task without a local connection", {{"local", ""}}, V::LocalDB},
        {"blank remote connection", {{"remote", ""}}, V::RemoteDB},
        {"source not a table name", {{"source", "Orders; DROP TABLE Orders"}}, V::SrcName},
        {"order not a number", {{"seq", "x"}}, V::SubIDX},
        {"refill with deleted source rows", {{"on-dest", "2"}, {"on-source", "2"}}, V::Modes},
        {"organisation column not a column name", {{"org-field", "org code"}}, V::OrgIDFld},
    };
}

// The row's task as a record.
inline TTaskRecord SpoiledTask(const TInvalidTask& T) {
    TTaskRecord r = SoundTableTask();
    for (const auto& [field, value] : T.Changes) {
        if (field == QLatin1String("name")) r.TaskName = value;
        if (field == QLatin1String("cycle")) r.ExecType = value == QLatin1String("daily") ? 2 : 1;
        if (field == QLatin1String("details")) r.Details = value;
        if (field == QLatin1String("local")) r.LocalDB = value;
        if (field == QLatin1String("remote")) r.RemoteDB = value;
        if (field == QLatin1String("source")) r.SrcName = value;
        if (field == QLatin1String("seq")) r.SubIDX = value;
        if (field == QLatin1String("on-dest")) r.IfDeleteDest = value.toInt();
        if (field == QLatin1String("on-source")) r.UpdSrc = value.toInt();
        if (field == QLatin1String("org-field")) r.OrgIDFld = value;
    }
    return r;
}
