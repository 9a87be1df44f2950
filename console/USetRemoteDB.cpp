#include "USetRemoteDB.h"

#include "AdminSchema.h"
#include "Controls.h"
#include "Messages.h"
#include "UDM_BM.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"
#include "db/DbError.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

using Controls::Button;
using Controls::Label;
using Controls::Named;
using Controls::TextBox;

namespace {

namespace Types = AdminSchema::DBTypes;

const TTextKey kSaveFailed{QStringLiteral("R_Msg001"),
                           QStringLiteral("Error when Inserting or Updating Remote DB Conn Info into table HV_DBList")};
const TTextKey kDbError{QStringLiteral("R_Msg009"), QStringLiteral("DB Error")};

}  // namespace

TFrmSetRemoteDB::TFrmSetRemoteDB(TDM_BM& DM, int Mode, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), dm_(DM) {
    setObjectName(QStringLiteral("FrmSetRemoteDB"));
    rgDBDests_ = Named(new QGroupBox(QStringLiteral("Administrating..."), this), "rgDBDests");
    rgDBDest1_ = Named(new QRadioButton(QStringLiteral("Local DB Connections"), rgDBDests_), "rgDBDest1");
    rgDBDest2_ = Named(new QRadioButton(QStringLiteral("Remote DB Connections"), rgDBDests_), "rgDBDest2");
    recTypes_ = new QButtonGroup(this);
    recTypes_->addButton(rgDBDest1_, AdminSchema::RecTypes::Local);
    recTypes_->addButton(rgDBDest2_, AdminSchema::RecTypes::Remote);
    auto* radios = new QHBoxLayout(rgDBDests_);
    radios->addWidget(rgDBDest1_);
    radios->addWidget(rgDBDest2_);

    lblRDBList_ = Label(this, "lblRDBList", "Remote Conn List");
    list_ = new QStandardItemModel(0, 2, this);
    list_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type")});
    DBGrid1_ = Named(new QTableView(this), "DBGrid1");
    DBGrid1_->setModel(list_);
    DBGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1_->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGrid1_->verticalHeader()->hide();
    DBGrid1_->setColumnWidth(0, 94);
    DBGrid1_->setColumnWidth(1, 80);

    GroupBox1_ = Named(new QGroupBox(QStringLiteral("Remote DB Config"), this), "GroupBox1");
    LConnName_ = Label(GroupBox1_, "LConnName", "Conn Name");
    RecName_ = TextBox(GroupBox1_, "RecName");
    LDBType_ = Label(GroupBox1_, "LDBType", "DB Type");
    DBType_ = Named(new QComboBox(GroupBox1_), "DBType");
    DBType_->setEditable(true);
    DBType_->addItems(TConnectionParts::Types());
    LMachineName_ = Label(GroupBox1_, "LMachineName", "DB Instance");
    MachineName_ = TextBox(GroupBox1_, "MachineName");
    LDBName_ = Label(GroupBox1_, "LDBName", "DB Name");
    DBName_ = TextBox(GroupBox1_, "DBName");
    LDBUser_ = Label(GroupBox1_, "LDBUser", "DB UID");
    DBUser_ = TextBox(GroupBox1_, "DBUser");
    LDBPassword_ = Label(GroupBox1_, "LDBPassword", "Password");
    DBPassword_ = TextBox(GroupBox1_, "DBPassword", "", true);
    LDBLogin_ = Label(GroupBox1_, "LDBLogin", "Login");
    DBLogin_ = TextBox(GroupBox1_, "DBLogin");
    lblRDBType_ = Label(GroupBox1_, "lblRDBType", "Real DB Type");
    edtRDBType_ = TextBox(GroupBox1_, "edtRDBType");
    edtRDBType_->setText(QStringLiteral("Oracle"));
    lblRDBVer_ = Label(GroupBox1_, "lblRDBVer", "Real DB Ver");
    edtRDBVer_ = TextBox(GroupBox1_, "edtRDBVer");
    edtRDBVer_->setText(QStringLiteral("10g"));
    for (QLineEdit* box : {edtRDBType_, edtRDBVer_})
        box->setToolTip(QStringLiteral("Oracle SQL 以  ;  结束"));
    auto* grid = new QGridLayout(GroupBox1_);
    const QList<QPair<QWidget*, QWidget*>> rows = {
        {LConnName_, RecName_}, {LDBType_, DBType_},         {LMachineName_, MachineName_}, {LDBName_, DBName_},
        {LDBUser_, DBUser_},    {LDBPassword_, DBPassword_}, {LDBLogin_, DBLogin_},         {lblRDBType_, edtRDBType_},
        {lblRDBVer_, edtRDBVer_}};
    for (int r = 0; r < rows.size(); ++r) {
        grid->addWidget(rows[r].first, r, 0);
        grid->addWidget(rows[r].second, r, 1);
    }

    BtnNew_ = Button(this, "BtnNew", "New");
    BtnSave_ = Button(this, "BtnSave", "Save");
    BtnDelete_ = Button(this, "BtnDelete", "Delete");
    BtnExit_ = Button(this, "BtnExit", "Exit");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {BtnNew_, BtnSave_, BtnDelete_, BtnExit_})
        buttons->addWidget(b);
    auto* left = new QVBoxLayout;
    left->addWidget(lblRDBList_);
    left->addWidget(DBGrid1_);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addWidget(GroupBox1_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rgDBDests_);
    layout->addLayout(body);
    layout->addLayout(buttons);

    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    applyTexts();

    (Mode == AdminSchema::RecTypes::Remote ? rgDBDest2_ : rgDBDest1_)->setChecked(true);
    DBTypeChange(DBType_->currentText());
    connect(recTypes_, &QButtonGroup::idClicked, this, [this] { loadList(); });
    connect(DBGrid1_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TFrmSetRemoteDB::showConnection);
    connect(DBType_, &QComboBox::currentTextChanged, this, &TFrmSetRemoteDB::DBTypeChange);
    connect(BtnNew_, &QPushButton::clicked, this, &TFrmSetRemoteDB::BtnNewClick);
    connect(BtnSave_, &QPushButton::clicked, this, &TFrmSetRemoteDB::BtnSaveClick);
    connect(BtnDelete_, &QPushButton::clicked, this, &TFrmSetRemoteDB::BtnDeleteClick);
    connect(BtnExit_, &QPushButton::clicked, this, &QDialog::reject);
    loadList();
}

void TFrmSetRemoteDB::applyTexts() {
    TWindowTexts(language_)
        .Window(this, QStringLiteral("FrmSetRemoteDB"), QStringLiteral("Remote DB Config"))
        .Text(rgDBDests_, QStringLiteral("R_rgDBDests"), QStringLiteral("Administrating..."))
        .Text(rgDBDest1_, QStringLiteral("R_rgDBDest1"), QStringLiteral("Local DB Connections"))
        .Text(rgDBDest2_, QStringLiteral("R_rgDBDest2"), QStringLiteral("Remote DB Connections"))
        .Text(lblRDBList_, QStringLiteral("R_lbl6"), QStringLiteral("Remote Conn List"))
        .Step([this] {
            list_->setHorizontalHeaderLabels({language_.Text(QStringLiteral("R_dbgc1"), QStringLiteral("Name")),
                                              language_.Text(QStringLiteral("R_dbgc2"), QStringLiteral("Type"))});
        })
        .Text(GroupBox1_, QStringLiteral("R_gb"), QStringLiteral("Remote DB Config"))
        .Text(LConnName_, QStringLiteral("R_lbl7"), QStringLiteral("Conn Name"))
        .Text(LDBType_, QStringLiteral("R_lbl8"), QStringLiteral("DB Type"))
        .Text(LMachineName_, QStringLiteral("R_lbl1"), QStringLiteral("DB Instance"))
        .Text(LDBName_, QStringLiteral("R_lbl2"), QStringLiteral("DB Name"))
        .Text(LDBUser_, QStringLiteral("R_lbl3"), QStringLiteral("DB UID"))
        .Text(LDBPassword_, QStringLiteral("R_lbl4"), QStringLiteral("Password"))
        .Text(LDBLogin_, QStringLiteral("R_lbl5"), QStringLiteral("Login"))
        .Text(lblRDBType_, QStringLiteral("R_lblrDBN"), QStringLiteral("Real DB Type"))
        .Text(lblRDBVer_, QStringLiteral("R_lblrDBV"), QStringLiteral("Real DB Ver"))
        .Text(BtnNew_, QStringLiteral("R_BtnNew"), QStringLiteral("New"))
        .Text(BtnSave_, QStringLiteral("R_BtnSave"), QStringLiteral("Save"))
        .Text(BtnDelete_, QStringLiteral("R_BtnDelete"), QStringLiteral("Delete"))
        .Text(BtnExit_, QStringLiteral("R_BtnExit"), QStringLiteral("Exit"))
        .Hint(BtnNew_, QStringLiteral("R_BtnNewHint"), QStringLiteral("Create a new DB connection"))
        .Hint(BtnSave_, QStringLiteral("R_BtnSaveHint"), QStringLiteral("Save new config data"))
        .Hint(BtnDelete_, QStringLiteral("R_BtnDeleteHint"), QStringLiteral("Delete the selected DB connection"))
        .Apply();
}

int TFrmSetRemoteDB::RecType() const { return recTypes_->checkedId(); }

QString TFrmSetRemoteDB::currentName() const {
    const QModelIndex current = DBGrid1_->currentIndex();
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
    int current = 0;
    for (const TConnectionRecord& r : records) {
        if (r.RecName.compare(Current, Qt::CaseInsensitive) == 0) current = list_->rowCount();
        list_->appendRow({new QStandardItem(r.RecName), new QStandardItem(r.DBType)});
    }
    if (list_->rowCount() == 0) {
        BtnNewClick();  // nothing of the other list stays in the boxes
        return;
    }
    DBGrid1_->setCurrentIndex(list_->index(current, 0));
    showConnection();
}

void TFrmSetRemoteDB::showConnection() {
    const QString name = currentName();
    if (name.isEmpty()) return;
    std::optional<TConnectionRecord> record;
    try {
        record = TConnectionRecords(dm_.ADOCSql()).Read(RecType(), name);
    } catch (const std::exception& e) {
        showDbError(QString::fromUtf8(e.what()));
        return;
    }
    if (!record) return;
    // The boxes show what is stored, except the password: an empty password
    // box keeps the stored one on save.
    const TConnectionParts parts = TConnectionParts::FromRecord(*record);
    RecName_->setText(record->RecName);
    DBType_->setCurrentText(parts.Type);
    DBTypeChange(parts.Type);
    MachineName_->setText(parts.Server);
    DBName_->setText(parts.Database);
    DBUser_->setText(parts.User);
    DBPassword_->clear();
    DBPassword_->setPlaceholderText(parts.Password.isEmpty() ? QString() : QStringLiteral("(stored)"));
    DBLogin_->clear();
    if (parts.Type == Types::Odbc) edtRDBType_->setText(parts.RealType);
    edtRDBVer_->setText(parts.Version);
}

void TFrmSetRemoteDB::DBTypeChange(const QString& Type) {
    const bool sqlite = Type == Types::Sqlite, odbc = Type == Types::Odbc;
    if (!TConnectionParts::Types().contains(Type)) return;
    const auto text = [this](const char* Key, const char* Default) {
        return language_.Text(QLatin1String(Key), QLatin1String(Default));
    };
    LMachineName_->setText(odbc ? text("R_lbl10", "Data Source") : text("R_lbl1", "DB Instance"));
    LDBName_->setText(odbc ? text("R_lbl20", "DefaultDir") : text("R_lbl2", "DB Name"));
    LDBLogin_->setText(odbc ? text("R_lbl50", "") : text("R_lbl5", "Login"));
    using TWidgets = std::initializer_list<QWidget*>;
    for (QWidget* w : TWidgets{LMachineName_, MachineName_, LDBUser_, DBUser_, LDBPassword_, DBPassword_})
        w->setEnabled(!sqlite);
    for (QWidget* w : TWidgets{LDBLogin_, DBLogin_})
        w->setEnabled(!odbc && !sqlite);
    for (QWidget* w : TWidgets{lblRDBType_, edtRDBType_, lblRDBVer_, edtRDBVer_})
        w->setVisible(odbc);
    edtRDBType_->setText(TConnectionParts::DefaultRealType(Type));
}

void TFrmSetRemoteDB::BtnNewClick() {
    RecName_->clear();
    DBType_->setCurrentIndex(0);
    DBTypeChange(DBType_->currentText());
    for (QLineEdit* box : {MachineName_, DBName_, DBUser_, DBPassword_, DBLogin_})
        box->clear();
    DBPassword_->setPlaceholderText(QString());
    RecName_->setFocus();
}

TConnectionParts TFrmSetRemoteDB::typedParts() const {
    TConnectionParts p;
    p.Type = DBType_->currentText();
    p.Server = MachineName_->text();
    p.Database = DBName_->text();
    p.User = DBUser_->text();
    p.Password = DBPassword_->text();
    p.RealType = edtRDBType_->text();
    p.Version = edtRDBVer_->text();
    return p;
}

void TFrmSetRemoteDB::BtnSaveClick() {
    const TConnectionRecords records(dm_.ADOCSql());
    const QString name = RecName_->text();
    TConnectionRecord record;
    try {
        TConnectionParts parts = typedParts();
        if (parts.Password.isEmpty())
            if (const auto stored = records.Read(RecType(), name))
                parts.Password = TConnectionParts::FromRecord(*stored).Password;
        record = parts.ToRecord(RecType(), name);
        records.Save(record);
    } catch (const TAdminError& e) {
        showDbError(e.Message());
        return;
    } catch (const TDbError& e) {
        Messages::ShowText(this, kSaveFailed.In(language_) + u'\n' + TAdminError::OneLine(e.Info().Description),
                           kDbError.In(language_), QMessageBox::Critical);
        return;
    }
    loadList(name);
    Messages::Show(this, language_, {QStringLiteral("R_Msg011"), QStringLiteral("Remote DB Info Saved.")},
                   {QStringLiteral("R_Msg019"), QStringLiteral("Information")}, QMessageBox::Information);
}

void TFrmSetRemoteDB::BtnDeleteClick() {
    const QString name = currentName();
    if (Messages::Show(this, language_, {QStringLiteral("R_Msg021"), QStringLiteral("Make sure of deleting %s?")},
                       {QStringLiteral("R_Msg029"), QStringLiteral("Delete prompt")}, QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No, {name}) != QMessageBox::Yes)
        return;
    try {
        TConnectionRecords(dm_.ADOCSql()).Delete(RecType(), name);
    } catch (const TDbError& e) {
        showDbError(e.Info().Description);
        return;
    }
    loadList();
}
