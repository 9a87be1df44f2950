// TFrmResetPwd: changes the application password after the current one was
// given; three wrong current passwords close the dialog.
#pragma once

#include "Language.h"

#include <QDialog>

#include <memory>

class TDM_BM;
namespace Ui {
class FrmResetPwd;
}

class TFrmResetPwd : public QDialog {
    Q_OBJECT

public:
    explicit TFrmResetPwd(TDM_BM& DM, QWidget* Parent = nullptr);
    ~TFrmResetPwd() override;

private slots:
    void BtnOKClick();

private:
    TDM_BM& dm_;
    TLanguage language_;
    int attempts_ = 0;
    std::unique_ptr<Ui::FrmResetPwd> ui_;
};
