/*
 * Manages the named connections of HV_DBList, of the local or remote kind chosen by the radio
 * group. loadList fills the two-column model list_ from TConnectionRecords::List for RecType() and
 * makes a row current, and showConnection reads that record into the boxes. DBTypeChange relabels,
 * enables and shows the boxes that suit the chosen type. Save and Test work on the record
 * typedRecord builds from the boxes, where an empty password box takes the stored password. Save
 * and Delete end by re-reading the list so the grid matches the table.
 */
#include "USetRemoteDB.h"

#include "AdminSchema.h"
#include "ColumnBoxes.h"
#include "Messages.h"
#include "UDM_BM.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"
#include "admin/ConnectionCheck.h"
#include "admin/ConnectionRecords.h"
#include "admin/RunHistory.h"
#include "db/DbError.h"
#include "ui_USetRemoteDB.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTableView>

namespace {

namespace Types = AdminSchema::DBTypes;

// Shown above the one-line database error when Save fails in the database.
const TTextKey kSaveFailed{QStringLiteral("R_Msg001"),
                           QStringLiteral("Error when Inserting or Updating Remote DB Conn Info into table HV_DBList")};
const TTextKey kDbError{QStringLiteral("R_Msg009"), QStringLiteral("DB Error")};
// The labels that follow the connection type: ODBC names its boxes otherwise.
const TTextKey kServerLabel{QStringLiteral("R_lbl1"), QStringLiteral("DB Instance")};
const TTextKey kDataSourceLabel{QStringLiteral("R_lbl10"), QStringLiteral("Data Source")};
const TTextKey kDatabaseLabel{QStringLiteral("R_lbl2"), QStringLiteral("DB Name")};
const TTextKey kFolderLabel{QStringLiteral("R_lbl20"), QStringLiteral("DefaultDir")};
const TTextKey kLoginLabel{QStringLiteral("R_lbl5"), QStringLiteral("Login")};
const TTextKey kNoLoginLabel{QStringLiteral("R_lbl50"), QStringLiteral("")};
// Placeholder of the empty password box when the record has a stored password.
const TTextKey kPasswordStored{QStringLiteral("R_DBPasswordStored"), QStringLiteral("(stored)")};

}  // namespace

TFrmSetRemoteDB::TFrmSetRemoteDB(TDM_BM& DM, int Mode, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      dm_(DM),
      ui_(std::make_unique<Ui::FrmSetRemoteDB>()) {
    ui_->setupUi(this);
    recTypes_ = new QButtonGroup(this);
    // The button ids are the record types, so checkedId() in RecType gives the type that List,
    // Read, Save and Delete take.
    recTypes_->addButton(ui_->rgDBDest1, AdminSchema::RecTypes::Local);
    recTypes_->addButton(ui_->rgDBDest2, AdminSchema::RecTypes::Remote);
    // No rows and two columns, name and type; applyTexts replaces these header labels with the
    // language's.
    list_ = new QStandardItemModel(0, 2, this);
    list_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type")});
    ui_->DBGrid1->setModel(list_);
    ui_->DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    ui_->DBGrid1->setColumnWidth(0, 94);
    ui_->DBGrid1->setColumnWidth(1, 80);
    ui_->DBType->addItems(TConnectionParts::Types());
    ColumnBoxes::Limit(ui_->RecName, AdminSchema::HV_DBList::Table, AdminSchema::HV_DBList::RecName);
    // Covers every line edit created by setupUi, the password box included.
    for (QLineEdit* box : findChildren<QLineEdit*>())
        box->setAttribute(Qt::WA_InputMethodEnabled, false);

    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    applyTexts();

    (Mode == AdminSchema::RecTypes::Remote ? ui_->rgDBDest2 : ui_->rgDBDest1)->setChecked(true);
    // Called by hand because the signal is only connected below; the boxes then suit the first
    // type before any record is shown.
    DBTypeChange(ui_->DBType->currentText());
    connect(recTypes_, &QButtonGroup::idClicked, this, [this] { loadList(); });
    // The selection model exists only after setModel, which is why this connection comes after the
    // grid got list_.
    connect(ui_->DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TFrmSetRemoteDB::showConnection);
    connect(ui_->DBType, &QComboBox::currentTextChanged, this, &TFrmSetRemoteDB::DBTypeChange);
    connect(ui_->BtnNew, &QPushButton::clicked, this, &TFrmSetRemoteDB::BtnNewClick);
    connect(ui_->BtnSave, &QPushButton::clicked, this, &TFrmSetRemoteDB::BtnSaveClick);
    connect(ui_->BtnDelete, &QPushButton::clicked, this, &TFrmSetRemoteDB::BtnDeleteClick);
    connect(ui_->BtnTest, &QPushButton::clicked, this, &TFrmSetRemoteDB::BtnTestClick);
    connect(ui_->BtnExit, &QPushButton::clicked, this, &QDialog::reject);
    loadList();
}

TFrmSetRemoteDB::~TFrmSetRemoteDB() = default;

void TFrmSetRemoteDB::applyTexts() {
    TWindowTexts(language_)
        .Window(this, QStringLiteral("FrmSetRemoteDB"), QStringLiteral("Remote DB Config"))
        .Text(ui_->rgDBDests, QStringLiteral("R_rgDBDests"), QStringLiteral("Administrating..."))
        .Text(ui_->rgDBDest1, QStringLiteral("R_rgDBDest1"), QStringLiteral("Local DB Connections"))
        .Text(ui_->rgDBDest2, QStringLiteral("R_rgDBDest2"), QStringLiteral("Remote DB Connections"))
        .Text(ui_->lblRDBList, QStringLiteral("R_lbl6"), QStringLiteral("Remote Conn List"))
        .Step([this] {
            list_->setHorizontalHeaderLabels({language_.Text(QStringLiteral("R_dbgc1"), QStringLiteral("Name")),
                                              language_.Text(QStringLiteral("R_dbgc2"), QStringLiteral("Type"))});
        })
        .Text(ui_->GroupBox1, QStringLiteral("R_gb"), QStringLiteral("Remote DB Config"))
        .Text(ui_->LConnName, QStringLiteral("R_lbl7"), QStringLiteral("Conn Name"))
        .Text(ui_->LDBType, QStringLiteral("R_lbl8"), QStringLiteral("DB Type"))
        .Text(ui_->LMachineName, QStringLiteral("R_lbl1"), QStringLiteral("DB Instance"))
        .Text(ui_->LDBName, QStringLiteral("R_lbl2"), QStringLiteral("DB Name"))
        .Text(ui_->LDBUser, QStringLiteral("R_lbl3"), QStringLiteral("DB UID"))
        .Text(ui_->LDBPassword, QStringLiteral("R_lbl4"), QStringLiteral("Password"))
        .Text(ui_->LDBLogin, QStringLiteral("R_lbl5"), QStringLiteral("Login"))
        .Text(ui_->lblRDBType, QStringLiteral("R_lblrDBN"), QStringLiteral("Real DB Type"))
        .Text(ui_->lblRDBVer, QStringLiteral("R_lblrDBV"), QStringLiteral("Real DB Ver"))
        .Text(ui_->BtnNew, QStringLiteral("R_BtnNew"), QStringLiteral("New"))
        .Text(ui_->BtnSave, QStringLiteral("R_BtnSave"), QStringLiteral("Save"))
        .Text(ui_->BtnDelete, QStringLiteral("R_BtnDelete"), QStringLiteral("Delete"))
        .Text(ui_->BtnTest, QStringLiteral("R_BtnTest"), QStringLiteral("Test"))
        .Hint(ui_->BtnTest, QStringLiteral("R_BtnTestHint"), QStringLiteral("Connect with the values shown, as the service would"))
        .Text(ui_->BtnExit, QStringLiteral("R_BtnExit"), QStringLiteral("Exit"))
        .Hint(ui_->BtnNew, QStringLiteral("R_BtnNewHint"), QStringLiteral("Create a new DB connection"))
        .Hint(ui_->BtnSave, QStringLiteral("R_BtnSaveHint"), QStringLiteral("Save new config data"))
        .Hint(ui_->BtnDelete, QStringLiteral("R_BtnDeleteHint"), QStringLiteral("Delete the selected DB connection"))
        .Apply();
}

int TFrmSetRemoteDB::RecType() const { return recTypes_->checkedId(); }

QString TFrmSetRemoteDB::currentName() const {
    const QModelIndex current = ui_->DBGrid1->currentIndex();
    // The name is always read from column 0, whichever column of the row is current.
    return current.isValid() ? list_->item(current.row(), 0)->text() : QString();
}

void TFrmSetRemoteDB::showDbError(const QString& Detail) {
    Messages::ShowText(this, Detail, kDbError.In(language_), QMessageBox::Critical);
}

void TFrmSetRemoteDB::loadList(const QString& Current) {
    list_->removeRows(0, list_->rowCount());
    QList<TConnectionRecord> records;
    try {
        records = TConnectionRecords(dm_.ADOCSql()).List(RecType());
    } catch (const TDbError& e) {
        showDbError(e.Info().Description);
        return;
    }
    // Row 0 unless a name matches Current; with several matches the last wins, so names "Sales"
    // and "sales" with Current "SALES" make row 1 current.
    int current = 0;
    for (const TConnectionRecord& r : records) {
        if (r.RecName.compare(Current, Qt::CaseInsensitive) == 0) current = list_->rowCount();
        list_->appendRow({new QStandardItem(r.RecName), new QStandardItem(r.DBType)});
    }
    // An empty list clears the boxes through BtnNewClick and leaves no row current.
    if (list_->rowCount() == 0) {
        BtnNewClick();  // nothing of the other list stays in the boxes
        return;
    }
    ui_->DBGrid1->setCurrentIndex(list_->index(current, 0));
    // Called explicitly because setCurrentIndex signals currentRowChanged only when the row
    // changes, and after a reload row 0 may already have been current.
    showConnection();
}

void TFrmSetRemoteDB::showConnection() {
    const QString name = currentName();
    if (name.isEmpty()) return;
    std::optional<TConnectionRecord> record;
    try {
        // Read gives no record when the name is not stored; any std::exception is shown with its
        // what() text taken as UTF-8.
        record = TConnectionRecords(dm_.ADOCSql()).Read(RecType(), name);
    } catch (const std::exception& e) {
        showDbError(QString::fromUtf8(e.what()));
        return;
    }
    if (!record) return;
    // The boxes show what is stored, except the password: an empty password
    // box keeps the stored one on save.
    const TConnectionParts parts = TConnectionParts::FromRecord(*record);
    ui_->RecName->setText(record->RecName);
    ui_->DBType->setCurrentText(parts.Type);
    // setCurrentText signals only a changed type, so the call is repeated here to refresh labels
    // and boxes when the type stays the same.
    DBTypeChange(parts.Type);
    ui_->MachineName->setText(parts.Server);
    ui_->DBName->setText(parts.Database);
    ui_->DBUser->setText(parts.User);
    ui_->DBPassword->clear();
    ui_->DBPassword->setPlaceholderText(parts.Password.isEmpty() ? QString() : kPasswordStored.In(language_));
    // The login box is always emptied when a record is shown and is not filled from the record.
    ui_->DBLogin->clear();
    // DBTypeChange has just put the type's default real type in the box; an ODBC record replaces
    // it with its stored real type.
    if (parts.Type == Types::Odbc) ui_->edtRDBType->setText(parts.RealType);
    ui_->edtRDBVer->setText(parts.Version);
}

void TFrmSetRemoteDB::DBTypeChange(const QString& Type) {
    const bool sqlite = Type == Types::Sqlite, odbc = Type == Types::Odbc;
    // A type not in Types() leaves labels and boxes as they are.
    if (!TConnectionParts::Types().contains(Type)) return;
    ui_->LMachineName->setText((odbc ? kDataSourceLabel : kServerLabel).In(language_));
    ui_->LDBName->setText((odbc ? kFolderLabel : kDatabaseLabel).In(language_));
    ui_->LDBLogin->setText((odbc ? kNoLoginLabel : kLoginLabel).In(language_));
    using TWidgets = std::initializer_list<QWidget*>;
    // SQLite turns off server, user and password; login is on only for types other than ODBC and
    // SQLite; the real type and version rows show only for ODBC.
    for (QWidget* w : TWidgets{ui_->LMachineName, ui_->MachineName, ui_->LDBUser, ui_->DBUser, ui_->LDBPassword,
                               ui_->DBPassword})
        w->setEnabled(!sqlite);
    for (QWidget* w : TWidgets{ui_->LDBLogin, ui_->DBLogin})
        w->setEnabled(!odbc && !sqlite);
    for (QWidget* w : TWidgets{ui_->lblRDBType, ui_->edtRDBType, ui_->lblRDBVer, ui_->edtRDBVer})
        w->setVisible(odbc);
    // Every type change overwrites a typed real type with the default of the new type.
    ui_->edtRDBType->setText(TConnectionParts::DefaultRealType(Type));
}

void TFrmSetRemoteDB::BtnNewClick() {
    ui_->RecName->clear();
    // Index 0 is the first type Types() gave the combo.
    ui_->DBType->setCurrentIndex(0);
    DBTypeChange(ui_->DBType->currentText());
    for (QLineEdit* box : {ui_->MachineName, ui_->DBName, ui_->DBUser, ui_->DBPassword, ui_->DBLogin})
        box->clear();
    // Drops the "(stored)" hint so a new record does not look as if it had a password.
    ui_->DBPassword->setPlaceholderText(QString());
    ui_->RecName->setFocus();
}

TConnectionParts TFrmSetRemoteDB::typedParts() const {
    TConnectionParts p;
    p.Type = ui_->DBType->currentText();
    p.Server = ui_->MachineName->text();
    p.Database = ui_->DBName->text();
    p.User = ui_->DBUser->text();
    p.Password = ui_->DBPassword->text();
    p.RealType = ui_->edtRDBType->text();
    p.Version = ui_->edtRDBVer->text();
    return p;
}

void TFrmSetRemoteDB::BtnSaveClick() {
    const TConnectionRecords records(dm_.ADOCSql());
    const QString name = ui_->RecName->text();
    try {
        // typedRecord also reads the table, so a TDbError from that read lands in the second catch
        // too.
        records.Save(typedRecord(records));
    } catch (const TAdminError& e) {
        showDbError(e.Message());
        return;
    } catch (const TDbError& e) {
        Messages::ShowText(this, kSaveFailed.In(language_) + u'\n' + TAdminError::OneLine(e.Info().Description),
                           kDbError.In(language_), QMessageBox::Critical);
        return;
    }
    // The name was taken before the save, so the saved row becomes current again after the reload.
    loadList(name);
    Messages::Show(this, language_, {QStringLiteral("R_Msg011"), QStringLiteral("Remote DB Info Saved.")},
                   {QStringLiteral("R_Msg019"), QStringLiteral("Information")}, QMessageBox::Information);
}

TConnectionRecord TFrmSetRemoteDB::typedRecord(const TConnectionRecords& Records) const {
    const QString name = ui_->RecName->text();
    TConnectionParts parts = typedParts();
    // An empty password box keeps the stored password.
    if (parts.Password.isEmpty())
        if (const auto stored = Records.Read(RecType(), name))
            parts.Password = TConnectionParts::FromRecord(*stored).Password;
    return parts.ToRecord(RecType(), name);
}

void TFrmSetRemoteDB::BtnTestClick() {
    const TTextKey caption{QStringLiteral("R_Msg039"), QStringLiteral("Connection test")};
    ConnectionCheck::TResult result;
    try {
        // Tests the same record a save would store, stored password included, without storing it.
        const TConnectionRecord record = typedRecord(TConnectionRecords(dm_.ADOCSql()));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The guard restores the cursor also when Test throws; a throw from typedRecord happens
        // before the cursor is changed.
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        result = ConnectionCheck::Test(dm_.Common(), record);
    } catch (const TAdminError& e) {
        showDbError(e.Message());
        return;
    } catch (const TDbError& e) {
        showDbError(e.Info().Description);
        return;
    }
    // The duration goes into the %s of both the failure and the success text.
    const QString ms = QString::number(result.Milliseconds);
    if (!result.Ok) {
        Messages::ShowText(this,
                           language_.Format(QStringLiteral("R_Msg033"), QStringLiteral("The connection failed after %s ms:"),
                                            {ms}) +
                               u'\n' + RunHistory::CleanErrorText(result.Error.Description),
                           caption.In(language_), QMessageBox::Warning);
        return;
    }
    QString text = language_.Format(QStringLiteral("R_Msg031"), QStringLiteral("The connection works: connected in %s ms."),
                                    {ms});
    // The server version is added on its own line only when Test returned one.
    if (!result.ServerVersion.isEmpty()) text += u'\n' + result.ServerVersion;
    Messages::ShowText(this, text, caption.In(language_), QMessageBox::Information);
}

void TFrmSetRemoteDB::BtnDeleteClick() {
    const QString name = currentName();
    if (name.isEmpty()) return;
    const TTextKey caption{QStringLiteral("R_Msg029"), QStringLiteral("Delete prompt")};
    const TConnectionRecords records(dm_.ADOCSql());
    try {
        // Refused before the question: tasks would fail without it.
        records.CheckDeletable(RecType(), name);
        if (Messages::Show(this, language_, {QStringLiteral("R_Msg021"), QStringLiteral("Make sure of deleting %s?")},
                           caption, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                           {name}) != QMessageBox::Yes)
            return;
        // Runs only after Yes; an error here or in CheckDeletable leaves the list unreloaded.
        records.Delete(RecType(), name);
    } catch (const TConnectionInUse& e) {
        Messages::ShowText(this, e.Message(), caption.In(language_), QMessageBox::Warning);
        return;
    } catch (const TDbError& e) {
        showDbError(e.Info().Description);
        return;
    }
    // Reloaded without a name, so row 0 becomes current.
    loadList();
}
