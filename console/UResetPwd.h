// TFrmResetPwd: changes the application password after the current one was
// given; three wrong current passwords close the dialog.
#pragma once

#include "Language.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TDM_BM;

class TFrmResetPwd : public QDialog {
    Q_OBJECT

public:
    explicit TFrmResetPwd(TDM_BM& DM, QWidget* Parent = nullptr);

private slots:
    void BtnOKClick();

private:
    TDM_BM& dm_;
    TLanguage language_;
    int attempts_ = 0;
    QLabel *Label1_, *Label2_, *Label3_;
    QLineEdit *eU_IniPwd_, *eU_NewPwd_, *eU_CheckPwd_;
    QPushButton *BtnOK_, *BtnExit_;
};
