/*
 * Drives the connection steps of the Databases page. ByAdminDB connects the admin database, lists
 * the remote connection records in CBDestMach, opens the local source from its record and reloads
 * the task list. BySearch instead fills both server boxes from a background server search.
 * testSide opens one side from its stored record or from typed values, as RG_DBSrc says, and what
 * opens becomes the current source connection; loadTableList puts its tables into CBTabList. The
 * local side uses its own controls and link panel 3, the remote side panel 5.
 */
#include "ConnectionsPage.h"

#include "AdminSchema.h"
#include "BackgroundWork.h"
#include "Messages.h"
#include "RadioGroup.h"
#include "TaskListPage.h"
#include "admin/AdminError.h"
#include "admin/ConnectionRecords.h"
#include "db/DbCatalogue.h"
#include "db/ServerSearch.h"
#include "ui_UIniCreator.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>

#include <algorithm>

void TConnectionsPage::ByAdminDB() {
    using O = TAssistantData::TAdminOutcome;
    const O outcome = dm_.ConnectAdmin();
    // Any outcome but Connected marks link 1 offline and stops. Failed shows the connection's
    // first error; NotSet and Unreadable show a three-line message.
    if (outcome != O::Connected) {
        if (outcome == O::Failed)
            w_.errorBox(QStringLiteral("msg055"), QStringLiteral("msg053"),
                     TAdminError::OneLine(dm_.ADOCSql().FirstError().Description));
        else
            Messages::ShowText(&w_,
                               QStringList{w_.text(outcome == O::NotSet ? QStringLiteral("msg056") : QStringLiteral("msg048")),
                                           w_.text(QStringLiteral("msg060")), w_.text(QStringLiteral("msg061"))}
                                   .join(u'\n'),
                               w_.text(QStringLiteral("msg059")), QMessageBox::Critical);
        w_.setLink(1, TFrmIniCreator::TLink::Offline);
        w_.status(QStringLiteral("msg024"));
        return;
    }
    // Item 0 of RG_DBSrc makes testSide open sides from records.
    ui_->RG_DBSrc->SetItemIndex(0);
    w_.setLink(1, TFrmIniCreator::TLink::Online);
    w_.status(QStringLiteral("msg023"));
    // One handler covers the three loads, so a failure skips the rest, but the Databases tab is
    // still shown.
    try {
        loadRemoteRecords();
        openFromRecord(TSide::Local);
        w_.tasksPage().loadTaskList();
    } catch (const std::exception& e) {
        w_.generalError(QString::fromStdString(e.what()));
    }
    w_.showPage(ui_->PC_Top->indexOf(ui_->TS_DB));
}

void TConnectionsPage::loadRemoteRecords() {
    // Only type 1 records are listed, sorted by name in any case, with blank names dropped. Each
    // item keeps DBType and DBRealType as data for serverChosen and openTyped.
    QList<TConnectionRecord> records = TConnectionRecords(dm_.ADOCSql()).List(1);
    std::sort(records.begin(), records.end(), [](const TConnectionRecord& A, const TConnectionRecord& B) {
        return A.RecName.compare(B.RecName, Qt::CaseInsensitive) < 0;
    });
    const QSignalBlocker block(ui_->CBDestMach);
    ui_->CBDestMach->clear();
    for (const TConnectionRecord& r : records)
        if (!r.RecName.trimmed().isEmpty()) ui_->CBDestMach->addItem(r.RecName, QStringList{r.DBType, r.DBRealType});
    // With no records the database box is left untouched.
    if (ui_->CBDestMach->count() == 0) return;
    ui_->CBDestMach->setCurrentIndex(0);
    ui_->CBDestDB->clear();
    ui_->CBDestDB->addItem(QStringLiteral("---"));
}

void TConnectionsPage::openFromRecord(TSide Side) {
    const bool local = Side == TSide::Local;
    const int panel = local ? 3 : 5;
    QComboBox* server = local ? ui_->CBSrcMach : ui_->CBDestMach;
    TConnectionRecord record;
    // OpenFromRecord fills Record even on failure, so the server box shows the record's name
    // either way; only NoRecord returns before that.
    const auto outcome = connections_.OpenFromRecord(dm_.ADOCSql(), Side, server->currentText(), record);
    const QString recName = record.RecName;
    if (outcome == TSourceConnections::TOutcome::NoRecord) {
        w_.setLink(panel, TFrmIniCreator::TLink::Unknown);
        w_.status(local ? QStringLiteral("msg001") : QStringLiteral("msg016"));
        return;
    }
    {
        const QSignalBlocker block(server);
        server->clear();
        // The server box is cut down to the one opened record.
        server->addItem(recName, QStringList{record.DBType, record.DBRealType});
    }
    serverChosen(Side);
    QComboBox* db = local ? ui_->CBSrcDB : ui_->CBDestDB;
    db->clear();
    db->addItem(QStringLiteral("---"));
    (local ? ui_->EdtSrcUsr : ui_->EdtDestUsr)->clear();
    (local ? ui_->EdtSrcPwd : ui_->EdtDestPwd)->clear();
    QCheckBox* passed = local ? ui_->CBLocalDBPassTest : ui_->CBRemoteDBPassTest;
    const bool opened = outcome == TSourceConnections::TOutcome::Opened;
    w_.setLink(panel, opened ? TFrmIniCreator::TLink::Online : TFrmIniCreator::TLink::Offline);
    w_.setPanel(7, opened ? recName : QString());
    passed->setChecked(opened);
    if (!opened) {
        w_.status(local ? QStringLiteral("msg022") : QStringLiteral("msg026"));
        // Panel 9's tooltip carries the side's first error on one line.
        w_.panel(9)->setToolTip(connections_.FailureText(Side));
        return;
    }
    w_.status(local ? QStringLiteral("msg021") : QStringLiteral("msg025"));
    loadTableList();
}

void TConnectionsPage::BySearch() {
    w_.setPanel(9, w_.text(QStringLiteral("msgSearching")));
    ui_->CBSrcMach->clear();
    ui_->CBDestMach->clear();
    // Hosts come from the admin setting BrowserHosts, or else ServerSearch's defaults.
    const QString hosts = dm_.Common().AdminValue(QStringLiteral("BrowserHosts"), ServerSearch::DefaultHosts());
    // The search waits for answers: off the window's thread, which stays
    // drawn and takes no input until the servers are listed.
    w_.setEnabled(false);
    BackgroundWork::Run(
        this, [hosts] { return ServerSearch::Search(hosts, 1500); },
        [this](const QList<TFoundServer>& Found) {
            w_.setEnabled(true);
            showFound(Found);
        });
}

void TConnectionsPage::showFound(const QList<TFoundServer>& Found) {
    // Found servers are appended after BySearch emptied both boxes, each with Type and RealType as
    // data.
    for (QComboBox* box : {ui_->CBSrcMach, ui_->CBDestMach}) {
        const QSignalBlocker block(box);
        for (const TFoundServer& s : Found) box->addItem(s.Name, QStringList{s.Type, s.RealType});
        if (box->count() > 0) box->setCurrentIndex(0);
    }
    // Both type boxes follow their first server, and item 1 of RG_DBSrc makes testSide open typed
    // connections.
    serverChosen(TSide::Local);
    serverChosen(TSide::Remote);
    w_.setLink(5, TFrmIniCreator::TLink::Online);
    ui_->RG_DBSrc->SetItemIndex(1);
    w_.status(QStringLiteral("msg002"));
    w_.showPage(ui_->PC_Top->indexOf(ui_->TS_DB));
}

// A server found by the search brings its connection type.
void TConnectionsPage::serverChosen(TSide Side) {
    QComboBox* server = Side == TSide::Local ? ui_->CBSrcMach : ui_->CBDestMach;
    // A text without item data leaves the type box unchanged.
    const QStringList kind = server->currentData().toStringList();
    if (!kind.isEmpty()) (Side == TSide::Local ? ui_->CBSrcType : ui_->CBDestType)->setCurrentText(kind.first());
}

void TConnectionsPage::testSide(TSide Side) {
    // With no choice, -1, only an error box is shown.
    switch (ui_->RG_DBSrc->ItemIndex()) {
        case 0:
            try {
                openFromRecord(Side);
            } catch (const std::exception& e) {
                w_.generalError(QString::fromStdString(e.what()));
            }
            return;
        case 1: openTyped(Side); return;
        default: w_.errorBox(QStringLiteral("msg006"), QStringLiteral("msg030"));
    }
}

void TConnectionsPage::openTyped(TSide Side) {
    const bool local = Side == TSide::Local;
    QComboBox* server = local ? ui_->CBSrcMach : ui_->CBDestMach;
    QComboBox* type = local ? ui_->CBSrcType : ui_->CBDestType;
    QComboBox* db = local ? ui_->CBSrcDB : ui_->CBDestDB;
    const QString user = (local ? ui_->EdtSrcUsr : ui_->EdtDestUsr)->text();
    const QString password = (local ? ui_->EdtSrcPwd : ui_->EdtDestPwd)->text();
    // A file or a data source needs no user; every server does.
    const QString kindOf = type->currentText();
    if (kindOf != AdminSchema::DBTypes::Sqlite && kindOf != AdminSchema::DBTypes::Odbc && user.trimmed().isEmpty()) {
        w_.errorBox(QStringLiteral("msg008"), QStringLiteral("msg062"));
        return;
    }
    db->clear();
    const int panel = local ? 3 : 5;
    bool opened = false;
    // A blank server name leaves opened false without trying to connect.
    if (server->currentText().trimmed().isEmpty()) {
        w_.status(QStringLiteral("msg027"));
    } else {
        const QStringList kind = server->itemData(server->findText(server->currentText())).toStringList();
        // RealType is used only when the server's stored type equals the chosen one. Data {"A",
        // "B"} gives "B" with type A and an empty text with type C.
        const QString realType = kind.size() > 1 && kind.first() == type->currentText() ? kind.at(1) : QString();
        try {
            opened = connections_.OpenTyped(Side, type->currentText(), server->currentText(), user, password, realType);
        } catch (const TAdminError& e) {
            // The admin error becomes the side's first error with code -1, so FailureText reports
            // it like any other.
            connections_.Connection(Side).SetFirstError({QStringLiteral("-1"), e.Message()});
        }
    }
    if (!opened) {
        w_.setLink(panel, TFrmIniCreator::TLink::Offline);
        w_.status(local ? QStringLiteral("msg022") : QStringLiteral("msg026"));
        w_.panel(9)->setToolTip(connections_.FailureText(Side));
        return;
    }
    w_.setLink(panel, TFrmIniCreator::TLink::Online);
    // Only the local side's server goes to panel 7.
    if (local) w_.setPanel(7, server->currentText());
    w_.status(local ? QStringLiteral("msg047") : QStringLiteral("msg032"));
    QStringList names;
    try {
        names = DbCatalogue::Databases(*connections_.Current());
    } catch (const TDbError&) {
        // The list ends where it failed.
    }
    // The pass-test box is checked only when at least one database was listed.
    db->addItems(names);
    if (!names.isEmpty()) db->setCurrentIndex(0);
    (local ? ui_->CBLocalDBPassTest : ui_->CBRemoteDBPassTest)->setChecked(!names.isEmpty());
}

void TConnectionsPage::getTabList(TSide Side) {
    if (ui_->RG_DBSrc->ItemIndex() == 1) {
        try {
            // Typed connections are reopened on the database chosen for this Side before listing.
            connections_.ReopenCurrentOn((Side == TSide::Local ? ui_->CBSrcDB : ui_->CBDestDB)->currentText());
        } catch (const TDbError& e) {
            w_.generalError(e.Description());
            return;
        }
    }
    // A listing failure is reported only after the step advances, so the wizard moves on even with
    // an empty table list.
    QString failure;
    try {
        loadTableList();
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    if (ui_->CBTabList->count() > 0) ui_->CBTabList->setCurrentIndex(0);
    w_.nextStep();
    w_.status(QStringLiteral("msg020"));
    if (!failure.isEmpty()) w_.generalError(failure);
}

void TConnectionsPage::loadTableList() {
    ui_->CBTabList->clear();
    TDbConnection* current = connections_.Current();
    // Without a current connection it throws, leaving CBTabList empty.
    if (!current) throw TDbError(QStringLiteral("-1"), w_.text(QStringLiteral("msg001")));
    ui_->CBTabList->addItems(DbCatalogue::TablesAndViews(*current));
    if (ui_->CBTabList->count() > 0) ui_->CBTabList->setCurrentIndex(0);
}
