#include "USetDB.h"

#include "AdminSchema.h"
#include "Controls.h"
#include "Messages.h"
#include "UDM_BM.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"
#include "admin/AdminSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using Controls::Button;
using Controls::Label;
using Controls::TextBox;

namespace {

namespace Types = AdminSchema::DBTypes;

const TTextKey kDbError{QStringLiteral("A_Msg009"), QStringLiteral("DB Error")};

}  // namespace

TfrmSetDB::TfrmSetDB(TDM_BM& DM, QWidget* Parent) : QDialog(Parent), dm_(DM) {
    setObjectName(QStringLiteral("frmSetDB"));
    GroupBox1_ = new QGroupBox(QStringLiteral("Admin DB Config"), this);
    GroupBox1_->setObjectName(QStringLiteral("GroupBox1"));
    Label5_ = Label(GroupBox1_, "Label5", "DB Type");
    DBType_ = new QComboBox(GroupBox1_);
    DBType_->setObjectName(QStringLiteral("DBType"));
    DBType_->setEditable(true);
    DBType_->addItems({Types::SqlServer, Types::PostgreSql, Types::Sqlite});
    Label1_ = Label(GroupBox1_, "Label1", "DB Instance");
    MachineName_ = TextBox(GroupBox1_, "MachineName", "(Local)");
    Label2_ = Label(GroupBox1_, "Label2", "DB Name");
    DBName_ = TextBox(GroupBox1_, "DBName", "master");
    Label3_ = Label(GroupBox1_, "Label3", "DB UID");
    DBUser_ = TextBox(GroupBox1_, "DBUser", "sa");
    Label4_ = Label(GroupBox1_, "Label4", "Password");
    DBPassword_ = TextBox(GroupBox1_, "DBPassword", "", true);
    DBPassword_->setPlaceholderText(QStringLiteral("(password)"));
    Label6_ = Label(GroupBox1_, "Label6", "Login");
    DBLogin_ = TextBox(GroupBox1_, "DBLogin", "dbo");
    CBCreateDB_ = new QCheckBox(QStringLiteral("If rebuild Admin Tables"), GroupBox1_);
    CBCreateDB_->setObjectName(QStringLiteral("CBCreateDB"));
    CBCreateDB_->setChecked(true);
    BtnGet_ = Button(this, "BtnGet", "Get");
    BtnSet_ = Button(this, "BtnSet", "Set");
    BtnExit_ = Button(this, "BtnExit", "Exit");

    auto* grid = new QGridLayout(GroupBox1_);
    const QList<QPair<QWidget*, QWidget*>> rows = {{Label5_, DBType_}, {Label1_, MachineName_}, {Label2_, DBName_},
                                                   {Label3_, DBUser_}, {Label4_, DBPassword_},  {Label6_, DBLogin_}};
    for (int r = 0; r < rows.size(); ++r) {
        grid->addWidget(rows[r].first, r, 0);
        grid->addWidget(rows[r].second, r, 1);
    }
    grid->addWidget(CBCreateDB_, int(rows.size()), 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnGet_);
    buttons->addWidget(BtnSet_);
    buttons->addWidget(BtnExit_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1_);
    layout->addLayout(buttons);

    connect(BtnGet_, &QPushButton::clicked, this, &TfrmSetDB::BtnGetClick);
    connect(BtnSet_, &QPushButton::clicked, this, &TfrmSetDB::BtnSetClick);
    connect(BtnExit_, &QPushButton::clicked, this, &QDialog::reject);
    connect(DBType_, &QComboBox::currentTextChanged, this, &TfrmSetDB::DBTypeChange);

    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    applyTexts();
}

void TfrmSetDB::applyTexts() {
    TWindowTexts(language_)
        .Window(this, QStringLiteral("FrmSetDB"), QStringLiteral("Admin DB Config"))
        .Text(GroupBox1_, QStringLiteral("A_gb"), QStringLiteral("Admin DB Config"))
        .Text(Label1_, QStringLiteral("A_lbl1"), QStringLiteral("DB Instance"))
        .Text(Label2_, QStringLiteral("A_lbl2"), QStringLiteral("DB Name"))
        .Text(Label3_, QStringLiteral("A_lbl3"), QStringLiteral("DB UID"))
        .Text(Label4_, QStringLiteral("A_lbl4"), QStringLiteral("Password"))
        .Text(Label5_, QStringLiteral("A_lbl6"), QStringLiteral("DB Type"))
        .Text(Label6_, QStringLiteral("A_lbl5"), QStringLiteral("Login"))
        .Text(CBCreateDB_, QStringLiteral("A_CBCreateDB"), QStringLiteral("If rebuild Admin Tables"))
        .Text(BtnGet_, QStringLiteral("A_BtnGet"), QStringLiteral("Get"))
        .Text(BtnSet_, QStringLiteral("A_BtnSet"), QStringLiteral("Set"))
        .Text(BtnExit_, QStringLiteral("A_BtnExit"), QStringLiteral("Exit"))
        .Hint(BtnGet_, QStringLiteral("A_BtnGetHint"), QStringLiteral("Get Current Config Data"))
        .Hint(BtnSet_, QStringLiteral("A_BtnSetHint"), QStringLiteral("Set Current Config Data"))
        .Apply();
}

void TfrmSetDB::DBTypeChange(const QString& Type) {
    // An owner left at another type's default follows the type.
    const QString owner = DBLogin_->text();
    if (owner.isEmpty() || owner == TAdminSetup::DefaultOwner(Types::SqlServer) ||
        owner == TAdminSetup::DefaultOwner(Types::PostgreSql))
        DBLogin_->setText(TAdminSetup::DefaultOwner(Type));
}

void TfrmSetDB::BtnGetClick() {
    const TAdminSetup setup(dm_.Common());
    try {
        const TAdminLocation l = setup.Location();
        DBType_->setCurrentText(l.Type);
        MachineName_->setText(l.Server);
        DBName_->setText(l.Database);
        DBUser_->setText(l.User);
        DBPassword_->setText(l.Password);
        DBLogin_->setText(setup.StoredOwner());
    } catch (const std::exception&) {
        // Boxes not reached keep what they show.
    }
}

void TfrmSetDB::BtnSetClick() {
    TAdminLocation l;
    l.Type = DBType_->currentText().isEmpty() ? QString(Types::SqlServer) : DBType_->currentText();
    l.Server = MachineName_->text();
    l.Database = DBName_->text();
    // An SQLite file is stored as the absolute path the daemon can open.
    if (l.Type == Types::Sqlite && !l.Database.isEmpty())
        l.Database = QDir::cleanPath(QDir::current().absoluteFilePath(l.Database));
    l.User = DBUser_->text();
    l.Password = DBPassword_->text();
    const QString owner = DBLogin_->text();
    const TAdminSetup setup(dm_.Common());
    try {
        if (!l.IsSupportedType())
            throw TAdminError(QStringLiteral("The admin database type \"%1\" is not one of %2, %3, %4.")
                                  .arg(l.Type, Types::SqlServer, Types::PostgreSql, Types::Sqlite));
        setup.Save(l, owner);
    } catch (const TAdminError& e) {
        Messages::ShowText(this, e.Message(), kDbError.In(language_), QMessageBox::Critical);
        return;
    }
    if (!CBCreateDB_->isChecked()) return;
    rebuild(l, owner);
    // Reconnect after the rebuild, so that a new SQLite file is opened too.
    dm_.DataModuleCreate(this);
}

void TfrmSetDB::rebuild(const TAdminLocation& Location, const QString& Owner) {
    const QString warning = Messages::Lines(
        language_, {{QStringLiteral("A_Msg021"), QStringLiteral("You Selected REBUILD Admin Data.")},
                    {QStringLiteral("A_Msg022"), QString()},
                    {QStringLiteral("A_Msg023"), QStringLiteral("This Selection may cause loss of Admin Data(if exist).")},
                    {QStringLiteral("A_Msg024"), QStringLiteral("If you have configed Admin Data, BACKUP the DB first, ")},
                    {QStringLiteral("A_Msg025"), QStringLiteral("    or you can dump task data in <Halvard Tabwright>.")},
                    {QStringLiteral("A_Msg026"), QString()},
                    {QStringLiteral("A_Msg027"), QStringLiteral("Continue or Not?")}});
    if (Messages::ShowText(this, warning,
                           language_.Text(QStringLiteral("A_Msg029"), QStringLiteral("Acknowledging Operation")),
                           QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No) != QMessageBox::Yes)
        return;
    dm_.ADOCSql().Close();  // an SQLite file is not rebuilt under an open connection
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        TAdminSetup(dm_.Common()).Rebuild(Location, Owner);
    } catch (const TAdminError& e) {
        QGuiApplication::restoreOverrideCursor();
        Messages::ShowText(this, e.Message(), kDbError.In(language_), QMessageBox::Critical);
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    Messages::Show(this, language_, {QStringLiteral("A_Msg011"), QStringLiteral("Admin DB Info Saved.")},
                   {QStringLiteral("A_Msg019"), QStringLiteral("Information")}, QMessageBox::Information);
}
