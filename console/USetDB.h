// TfrmSetDB: where the admin database is (stored enciphered) and, on
// request, the rebuild of its four tables.
#pragma once

#include "HVCommon.h"
#include "Language.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDM_BM;

class TfrmSetDB : public QDialog {
    Q_OBJECT

public:
    explicit TfrmSetDB(TDM_BM& DM, QWidget* Parent = nullptr);

private slots:
    void BtnGetClick();
    void BtnSetClick();
    void DBTypeChange(const QString& Type);

private:
    void applyTexts();
    // Rebuilds when the warning is answered Yes, and says how it went.
    void rebuild(const TAdminLocation& Location, const QString& Owner);

    TDM_BM& dm_;
    TLanguage language_;
    QGroupBox* GroupBox1_;
    QLabel *Label1_, *Label2_, *Label3_, *Label4_, *Label5_, *Label6_;
    QComboBox* DBType_;
    QLineEdit *MachineName_, *DBName_, *DBUser_, *DBPassword_, *DBLogin_;
    QCheckBox* CBCreateDB_;
    QPushButton *BtnGet_, *BtnSet_, *BtnExit_;
};
