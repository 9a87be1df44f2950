/*
 * Shows the run log switches as check boxes in a modeless tool window. The constructor collects
 * CheckBox1 up to TLogSwitches::Count by name and loads the stored states. Read reloads them, a
 * quick set replaces the boxes with TLogSwitches::Apply of the chosen set and the current states,
 * and Write stores the boxes. The texts are read again in the current language on every show.
 */
#include "ULogSet.h"

#include "Messages.h"
#include "UDM_BM.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"
#include "ui_ULogSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QPushButton>

namespace {

// The order matters: an item's combo index is passed as TQuickSet(Index).
const TTextKey kQuickSets[] = {{QStringLiteral("L_cbxQuickSet0"), QStringLiteral("(Current Set)")},
                               {QStringLiteral("L_cbxQuickSet1"), QStringLiteral("Set All when testing")},
                               {QStringLiteral("L_cbxQuickSet2"), QStringLiteral("Optimized when running")},
                               {QStringLiteral("L_cbxQuickSet3"), QStringLiteral("Set None")}};

}  // namespace

// The custom hint with only a title hint gives a title bar without the usual frame buttons, so
// Exit is the way out.
TFrmLogSet::TFrmLogSet(TDM_BM& DM, QWidget* Parent)
    : QDialog(Parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      dm_(DM),
      ui_(std::make_unique<Ui::FrmLogSet>()) {
    ui_->setupUi(this);
    // checkBoxes_[n - 1] holds CheckBox n; boxes() and setBoxes() rely on this order.
    for (int n = 1; n <= TLogSwitches::Count; ++n)
        checkBoxes_.append(findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(n)));
    connect(ui_->BtnGet, &QPushButton::clicked, this, &TFrmLogSet::BtnGetClick);
    connect(ui_->BtnPut, &QPushButton::clicked, this, &TFrmLogSet::BtnPutClick);
    connect(ui_->BtnExit, &QPushButton::clicked, this, &QWidget::hide);
    // activated fires even when the same item is chosen again, so a quick set can be applied
    // twice.
    connect(ui_->cbxQuickSet, &QComboBox::activated, this, &TFrmLogSet::cbxQuickSetChange);
    // The stored states are loaded at construction, so the boxes are filled before the first show.
    BtnGetClick();
}

TFrmLogSet::~TFrmLogSet() = default;

void TFrmLogSet::showEvent(QShowEvent* Event) {
    // The language is reopened on each show, so a language written since the last show takes
    // effect here.
    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    applyTexts();
    // The window was sized before its texts and font came: as wide as they need.
    layout()->invalidate();
    layout()->activate();
    resize(size().expandedTo(sizeHint()));
    QDialog::showEvent(Event);
}

void TFrmLogSet::applyTexts() {
    TWindowTexts texts(language_);
    texts.Window(this, QStringLiteral("FrmLogSet"), QStringLiteral("LogSet Admin"))
        .Text(ui_->GroupBox1, QStringLiteral("L_GB1"), QStringLiteral("LogSet Switch"));
    for (int n = 1; n <= TLogSwitches::Count; ++n) {
        const TTextKey box = TLogSwitches::CategoryText(n);
        texts.Text(checkBoxes_[n - 1], box.Key, box.Default);
    }
    texts.Text(ui_->BtnGet, QStringLiteral("L_BtnGet"), QStringLiteral("Read"))
        .Text(ui_->BtnPut, QStringLiteral("L_BtnPut"), QStringLiteral("Write"))
        .Text(ui_->BtnExit, QStringLiteral("L_BtnExit"), QStringLiteral("Exit"))
        .Text(ui_->lblLogSetQuickSet, QStringLiteral("L_lblLogSetQuickSet"), QStringLiteral("Quick Set"))
        .Step([this] {
            // The items are cleared and refilled inside Apply's steps, so they follow the language
            // and are not duplicated.
            ui_->cbxQuickSet->clear();
            for (const TTextKey& item : kQuickSets) ui_->cbxQuickSet->addItem(item.In(language_));
        })
        .Apply();
}

// Box i reflects CheckBox i + 1 for every position of the fixed-size state array.
TLogSwitches::TStates TFrmLogSet::boxes() const {
    TLogSwitches::TStates s{};
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = checkBoxes_[qsizetype(i)]->isChecked();
    return s;
}

void TFrmLogSet::setBoxes(const TLogSwitches::TStates& States) {
    for (size_t i = 0; i < States.size(); ++i)
        checkBoxes_[qsizetype(i)]->setChecked(States[i]);
}

void TFrmLogSet::BtnGetClick() { setBoxes(TLogSwitches(dm_.Common()).Read()); }

void TFrmLogSet::cbxQuickSetChange(int Index) {
    // The current boxes are passed in, and the result replaces every box; nothing is written until
    // Write.
    setBoxes(TLogSwitches::Apply(TLogSwitches::TQuickSet(Index), boxes()));
}

void TFrmLogSet::BtnPutClick() {
    // On failure the box has no caption and no icon, and the method returns before the success
    // message.
    try {
        TLogSwitches(dm_.Common()).Write(boxes());
    } catch (const TAdminError& e) {
        // One box for the whole write: nothing was stored.
        Messages::ShowText(this,
                           language_.Text(QStringLiteral("L_Msg000"),
                                          QStringLiteral("Error when creating RegTable items.")) +
                               u'\n' + e.Message(),
                           QString(), QMessageBox::NoIcon);
        return;
    }
    // The success message and its caption are looked up in the console language.
    Messages::Show(this, language_,
                   {QStringLiteral("L_Msg001"), QStringLiteral("The log switches are written; the service reads them "
                                                               "at its next tick.")},
                   {QStringLiteral("L_Msg002"), QStringLiteral("Log switches")}, QMessageBox::Information);
}
