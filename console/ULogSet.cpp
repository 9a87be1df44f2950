#include "ULogSet.h"

#include "Controls.h"
#include "Messages.h"
#include "UDM_BM.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Controls::Button;

namespace {

const char* const kQuickSets[] = {"(Current Set)", "Set All when testing", "Optimized when running", "Set None"};

}  // namespace

TFrmLogSet::TFrmLogSet(TDM_BM& DM, QWidget* Parent)
    : QDialog(Parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), dm_(DM) {
    setObjectName(QStringLiteral("FrmLogSet"));
    GroupBox1_ = new QGroupBox(QStringLiteral("LogSet Switch"), this);
    GroupBox1_->setObjectName(QStringLiteral("GroupBox1"));
    auto* boxes = new QVBoxLayout(GroupBox1_);
    for (int n = 1; n <= TLogSwitches::Count; ++n) {
        QCheckBox* box = new QCheckBox(TLogSwitches::Category(n), GroupBox1_);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(n));
        boxes->addWidget(box);
        CheckBox_[size_t(n - 1)] = box;
    }
    lblLogSetQuickSet_ = new QLabel(QStringLiteral("Quick Set"), this);
    lblLogSetQuickSet_->setObjectName(QStringLiteral("lblLogSetQuickSet"));
    cbxQuickSet_ = new QComboBox(this);
    cbxQuickSet_->setObjectName(QStringLiteral("cbxQuickSet"));
    for (const char* item : kQuickSets)
        cbxQuickSet_->addItem(QLatin1String(item));
    BtnGet_ = Button(this, "BtnGet", "Read");
    BtnPut_ = Button(this, "BtnPut", "Write");
    BtnExit_ = Button(this, "BtnExit", "Exit");

    auto* quick = new QHBoxLayout;
    quick->addWidget(lblLogSetQuickSet_);
    quick->addWidget(cbxQuickSet_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnGet_);
    buttons->addWidget(BtnPut_);
    buttons->addWidget(BtnExit_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1_);
    layout->addLayout(quick);
    layout->addLayout(buttons);

    connect(BtnGet_, &QPushButton::clicked, this, &TFrmLogSet::BtnGetClick);
    connect(BtnPut_, &QPushButton::clicked, this, &TFrmLogSet::BtnPutClick);
    connect(BtnExit_, &QPushButton::clicked, this, &QWidget::hide);
    connect(cbxQuickSet_, &QComboBox::activated, this, &TFrmLogSet::cbxQuickSetChange);
    BtnGetClick();
}

void TFrmLogSet::showEvent(QShowEvent* Event) {
    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    applyTexts();
    QDialog::showEvent(Event);
}

void TFrmLogSet::applyTexts() {
    TWindowTexts texts(language_);
    texts.Window(this, QStringLiteral("FrmLogSet"), QStringLiteral("LogSet Admin"))
        .Text(GroupBox1_, QStringLiteral("L_GB1"), QStringLiteral("LogSet Switch"));
    for (int n = 1; n <= TLogSwitches::Count; ++n)
        texts.Text(CheckBox_[size_t(n - 1)], QStringLiteral("L_CB%1").arg(n), TLogSwitches::Category(n));
    texts.Text(BtnGet_, QStringLiteral("L_BtnGet"), QStringLiteral("Read"))
        .Text(BtnPut_, QStringLiteral("L_BtnPut"), QStringLiteral("Write"))
        .Text(BtnExit_, QStringLiteral("L_BtnExit"), QStringLiteral("Exit"))
        .Text(lblLogSetQuickSet_, QStringLiteral("L_lblLogSetQuickSet"), QStringLiteral("Quick Set"))
        .Step([this] {
            cbxQuickSet_->clear();
            for (int i = 0; i < 4; ++i)
                cbxQuickSet_->addItem(
                    language_.Text(QStringLiteral("L_cbxQuickSet%1").arg(i), QLatin1String(kQuickSets[i])));
        })
        .Apply();
}

TLogSwitches::TStates TFrmLogSet::boxes() const {
    TLogSwitches::TStates s{};
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = CheckBox_[i]->isChecked();
    return s;
}

void TFrmLogSet::setBoxes(const TLogSwitches::TStates& States) {
    for (size_t i = 0; i < States.size(); ++i)
        CheckBox_[i]->setChecked(States[i]);
}

void TFrmLogSet::BtnGetClick() { setBoxes(TLogSwitches(dm_.Common()).Read()); }

void TFrmLogSet::cbxQuickSetChange(int Index) {
    setBoxes(TLogSwitches::Apply(TLogSwitches::TQuickSet(Index), boxes()));
}

void TFrmLogSet::BtnPutClick() {
    try {
        TLogSwitches(dm_.Common()).Write(boxes());
    } catch (const TAdminError& e) {
        // One box for the whole write: nothing was stored.
        Messages::ShowText(this,
                           language_.Text(QStringLiteral("L_Msg000"),
                                          QStringLiteral("Error when creating RegTable items.")) +
                               u'\n' + e.Message(),
                           QString(), QMessageBox::NoIcon);
    }
}
