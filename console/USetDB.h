// TfrmSetDB: where the admin database is (stored enciphered) and, on
// request, the rebuild of its four tables.
#pragma once

#include "HVCommon.h"
#include "Language.h"

#include <QDialog>

#include <memory>

class TDM_BM;
namespace Ui {
class FrmSetDB;
}

class TfrmSetDB : public QDialog {
    Q_OBJECT

public:
    explicit TfrmSetDB(TDM_BM& DM, QWidget* Parent = nullptr);
    ~TfrmSetDB() override;

private slots:
    void BtnGetClick();
    void BtnSetClick();
    void DBTypeChange(const QString& Type);

private:
    void applyTexts();
    // Rebuilds and then stores the location when the warning is answered
    // Yes, and says how it went; No changes nothing.
    void rebuild(const TAdminLocation& Location, const QString& Owner);

    TDM_BM& dm_;
    TLanguage language_;
    std::unique_ptr<Ui::FrmSetDB> ui_;
};
