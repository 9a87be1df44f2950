// TFrmLogSet: the eleven run log switches, their quick sets, Read and Write.
// A modeless window; Exit only hides it.
#pragma once

#include "Language.h"
#include "admin/LogSwitches.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TDM_BM;

class TFrmLogSet : public QDialog {
    Q_OBJECT

public:
    explicit TFrmLogSet(TDM_BM& DM, QWidget* Parent = nullptr);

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
    QGroupBox* GroupBox1_;
    std::array<QCheckBox*, TLogSwitches::Count> CheckBox_{};
    QLabel* lblLogSetQuickSet_;
    QComboBox* cbxQuickSet_;
    QPushButton *BtnGet_, *BtnPut_, *BtnExit_;
};
