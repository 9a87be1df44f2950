// TFrmLogSet: the eleven run log switches, their quick sets, Read and Write.
// A modeless window; Exit only hides it.
#pragma once

#include "Language.h"
#include "admin/LogSwitches.h"

#include <QDialog>
#include <QList>

#include <memory>

class QCheckBox;
class TDM_BM;
namespace Ui {
class FrmLogSet;
}

class TFrmLogSet : public QDialog {
    Q_OBJECT

public:
    explicit TFrmLogSet(TDM_BM& DM, QWidget* Parent = nullptr);
    ~TFrmLogSet() override;

protected:
    void showEvent(QShowEvent* Event) override;

private slots:
    void BtnGetClick();
    void BtnPutClick();
    void cbxQuickSetChange(int Index);

private:
    void applyTexts();
    TLogSwitches::TStates boxes() const;
    void setBoxes(const TLogSwitches::TStates& States);

    TDM_BM& dm_;
    TLanguage language_;
    std::unique_ptr<Ui::FrmLogSet> ui_;
    // CheckBox1 to CheckBox11.
    QList<QCheckBox*> checkBoxes_;
};
