/*
 * Edits where the admin database lives and can rebuild its tables. Get fills the boxes from the
 * location and owner stored through TAdminSetup. Set reads the boxes into a TAdminLocation and
 * checks the type and whether it can be stored. It then either stores the location only if it
 * opens, or, with the rebuild box ticked, passes it to rebuild after a Yes/No warning.
 * DataModuleCreate reconnects the console after a successful store and after any rebuild attempt.
 * DBTypeChange keeps the owner box in step with the type while the box still holds a default.
 */
#include "USetDB.h"

#include "AdminSchema.h"
#include "Messages.h"
#include "UDM_BM.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"
#include "admin/AdminSetup.h"
#include "ui_USetDB.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

namespace {

namespace Types = AdminSchema::DBTypes;

// The caption of every database error box in this dialog.
const TTextKey kDbError{QStringLiteral("A_Msg009"), QStringLiteral("DB Error")};

}  // namespace

TfrmSetDB::TfrmSetDB(TDM_BM& DM, QWidget* Parent) : QDialog(Parent), dm_(DM), ui_(std::make_unique<Ui::FrmSetDB>()) {
    ui_->setupUi(this);
    for (QLineEdit* box : {ui_->MachineName, ui_->DBName, ui_->DBUser, ui_->DBPassword, ui_->DBLogin})
        box->setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(ui_->BtnGet, &QPushButton::clicked, this, &TfrmSetDB::BtnGetClick);
    connect(ui_->BtnSet, &QPushButton::clicked, this, &TfrmSetDB::BtnSetClick);
    connect(ui_->BtnExit, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->DBType, &QComboBox::currentTextChanged, this, &TfrmSetDB::DBTypeChange);

    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    applyTexts();
}

TfrmSetDB::~TfrmSetDB() = default;

void TfrmSetDB::applyTexts() {
    TWindowTexts(language_)
        .Window(this, QStringLiteral("FrmSetDB"), QStringLiteral("Admin DB Config"))
        .Text(ui_->GroupBox1, QStringLiteral("A_gb"), QStringLiteral("Admin DB Config"))
        .Text(ui_->Label1, QStringLiteral("A_lbl1"), QStringLiteral("DB Instance"))
        .Text(ui_->Label2, QStringLiteral("A_lbl2"), QStringLiteral("DB Name"))
        .Text(ui_->Label3, QStringLiteral("A_lbl3"), QStringLiteral("DB UID"))
        .Text(ui_->Label4, QStringLiteral("A_lbl4"), QStringLiteral("Password"))
        .Text(ui_->Label5, QStringLiteral("A_lbl6"), QStringLiteral("DB Type"))
        .Text(ui_->Label6, QStringLiteral("A_lbl5"), QStringLiteral("Login"))
        .Text(ui_->CBCreateDB, QStringLiteral("A_CBCreateDB"), QStringLiteral("If rebuild Admin Tables"))
        .Text(ui_->BtnGet, QStringLiteral("A_BtnGet"), QStringLiteral("Get"))
        .Text(ui_->BtnSet, QStringLiteral("A_BtnSet"), QStringLiteral("Set"))
        .Text(ui_->BtnExit, QStringLiteral("A_BtnExit"), QStringLiteral("Exit"))
        .Hint(ui_->BtnGet, QStringLiteral("A_BtnGetHint"), QStringLiteral("Get Current Config Data"))
        .Hint(ui_->BtnSet, QStringLiteral("A_BtnSetHint"), QStringLiteral("Set Current Config Data"))
        .Step([this] {
            ui_->DBPassword->setPlaceholderText(
                language_.Text(QStringLiteral("A_DBPasswordEmpty"), QStringLiteral("(password)")));
        })
        .Apply();
}

void TfrmSetDB::DBTypeChange(const QString& Type) {
    // An owner left at another type's default follows the type.
    const QString owner = ui_->DBLogin->text();
    // Only an empty owner or the SqlServer or PostgreSql default is replaced. For example,
    // switching to PostgreSql while the box holds the SqlServer default puts in the PostgreSql
    // default, but a typed owner stays.
    if (owner.isEmpty() || owner == TAdminSetup::DefaultOwner(Types::SqlServer) ||
        owner == TAdminSetup::DefaultOwner(Types::PostgreSql))
        ui_->DBLogin->setText(TAdminSetup::DefaultOwner(Type));
}

void TfrmSetDB::BtnGetClick() {
    const TAdminSetup setup(dm_.Common());
    try {
        // Any std::exception is swallowed without a message, so the boxes filled before the throw
        // show the new values and the rest keep the old ones.
        const TAdminLocation l = setup.Location();
        ui_->DBType->setCurrentText(l.Type);
        ui_->MachineName->setText(l.Server);
        ui_->DBName->setText(l.Database);
        ui_->DBUser->setText(l.User);
        ui_->DBPassword->setText(l.Password);
        // The owner is set after the type, so the stored owner replaces whatever DBTypeChange put
        // in when the type changed.
        ui_->DBLogin->setText(setup.StoredOwner());
    } catch (const std::exception&) {
        // Boxes not reached keep what they show.
    }
}

void TfrmSetDB::BtnSetClick() {
    TAdminLocation l;
    // No chosen type is taken as SqlServer.
    l.Type = ui_->DBType->currentText().isEmpty() ? QString(Types::SqlServer) : ui_->DBType->currentText();
    l.Server = ui_->MachineName->text();
    l.Database = ui_->DBName->text();
    // An SQLite file is stored as the absolute path the daemon can open.
    if (l.Type == Types::Sqlite && !l.Database.isEmpty())
        l.Database = QDir::cleanPath(QDir::current().absoluteFilePath(l.Database));
    l.User = ui_->DBUser->text();
    l.Password = ui_->DBPassword->text();
    const QString owner = ui_->DBLogin->text();
    try {
        if (!l.IsSupportedType())
            throw TAdminError(QStringLiteral("The admin database type \"%1\" is not one of %2, %3, %4.")
                                  .arg(l.Type, Types::SqlServer, Types::PostgreSql, Types::Sqlite));
        // Both checks run before anything is stored or closed; their TAdminError is shown and the
        // dialog stays as it was.
        TAdminSetup::CheckStorable(l, owner);
    } catch (const TAdminError& e) {
        Messages::ShowText(this, e.Message(), kDbError.In(language_), QMessageBox::Critical);
        return;
    }
    // With rebuild ticked, this method does no open check; rebuild stores the location with
    // TCheck::Rebuild.
    if (ui_->CBCreateDB->isChecked()) {
        rebuild(l, owner);
        return;
    }
    // Stored only when it opens, so that the console keeps a working admin database.
    try {
        TAdminSetup(dm_.Common()).Set(l, owner, TAdminSetup::TCheck::Opens);
    } catch (const TAdminError& e) {
        Messages::ShowText(this, e.Message(), kDbError.In(language_), QMessageBox::Critical);
        return;
    }
    // Reconnects the data module to the location just stored.
    dm_.DataModuleCreate(this);
}

void TfrmSetDB::rebuild(const TAdminLocation& Location, const QString& Owner) {
    const QString warning = Messages::Lines(
        language_,
        {{QStringLiteral("A_Msg021"), QStringLiteral("You Selected REBUILD Admin Data.")},
         {QStringLiteral("A_Msg022"), QString()},
         {QStringLiteral("A_Msg023"), QStringLiteral("This Selection may cause loss of Admin Data(if exist).")},
         {QStringLiteral("A_Msg024"), QStringLiteral("If you have configed Admin Data, BACKUP the DB first, ")},
         {QStringLiteral("A_Msg025"), QStringLiteral("    or you can dump task data in <Halvard Tabwright>.")},
         {QStringLiteral("A_Msg026"), QString()},
         {QStringLiteral("A_Msg027"), QStringLiteral("Continue or Not?")}});
    // Anything but Yes returns before the connection is closed or anything is stored; No is the
    // default button.
    if (Messages::ShowText(
            this, warning, language_.Text(QStringLiteral("A_Msg029"), QStringLiteral("Acknowledging Operation")),
            QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    dm_.ADOCSql().Close();  // an SQLite file is not rebuilt under an open connection
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The error is kept rather than shown at once, so the cursor is restored and the data module
    // recreated before the box appears.
    QString failure;
    try {
        TAdminSetup(dm_.Common()).Set(Location, Owner, TAdminSetup::TCheck::Rebuild);
    } catch (const TAdminError& e) {
        failure = e.Message();
    }
    QGuiApplication::restoreOverrideCursor();
    // The new database after a rebuild, the one still stored after a failure.
    dm_.DataModuleCreate(this);
    if (!failure.isEmpty()) {
        Messages::ShowText(this, failure, kDbError.In(language_), QMessageBox::Critical);
        return;
    }
    Messages::Show(this, language_, {QStringLiteral("A_Msg011"), QStringLiteral("Admin DB Info Saved.")},
                   {QStringLiteral("A_Msg019"), QStringLiteral("Information")}, QMessageBox::Information);
}
