/*
 * Shows the run log in a dialog and keeps reading what it gains while the dialog is visible.
 * Showing the window calls restart, which builds a new category filter (TEntries) and file
 * follower (TFollower), clears the view and fills it with what the log already holds, cut to
 * kFirstEntries entries. The timer then calls ReadMore every 500 ms to append new entries. Hiding
 * stops the timer, and choosing another category restarts from the start of the log.
 */
#include "ULogView.h"

#include "UDM_BM.h"
#include "WindowTexts.h"
#include "admin/LogSwitches.h"
#include "admin/RunLogReader.h"
#include "ui_ULogView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

namespace {

// Entries kept on screen; older ones scroll away.
constexpr int kKeptLines = 5000;
// Entries shown of what the log held when the window opened.
constexpr int kFirstEntries = 500;

}  // namespace

TFrmRunLog::TFrmRunLog(TDM_BM& DM, QWidget* Parent)
    : QDialog(Parent), dm_(DM), ui_(std::make_unique<Ui::FrmRunLog>()), timer_(new QTimer(this)) {
    ui_->setupUi(this);
    // The view holds at most 5000 blocks, so the oldest lines drop off the top as new ones are
    // appended.
    ui_->MemoLog->setMaximumBlockCount(kKeptLines);
    ui_->MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    applyTexts();
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, &TFrmRunLog::ReadMore);
    connect(ui_->cbxCategory, &QComboBox::currentIndexChanged, this, &TFrmRunLog::restart);
    connect(ui_->BtnExit, &QPushButton::clicked, this, &QWidget::hide);
}

TFrmRunLog::~TFrmRunLog() = default;

void TFrmRunLog::applyTexts() {
    TWindowTexts texts(language_);
    texts.Window(this, QStringLiteral("FrmRunLog"), QStringLiteral("Run Log"))
        .Text(ui_->lblCategory, QStringLiteral("RL_lblCategory"), QStringLiteral("Category"))
        .Text(ui_->BtnExit, QStringLiteral("RL_BtnExit"), QStringLiteral("E&xit"))
        .Step([this] {
            // The blocker keeps clear and addItem from firing currentIndexChanged, which would
            // call restart while the texts are being applied.
            const QSignalBlocker quiet(ui_->cbxCategory);
            ui_->cbxCategory->clear();
            ui_->cbxCategory->addItem(language_.Text(QStringLiteral("RL_cbxAll"), QStringLiteral("(All)")));
            for (int n = 1; n <= TLogSwitches::Count; ++n) ui_->cbxCategory->addItem(TLogSwitches::CategoryText(n).In(language_));
        })
        .Apply();
}

void TFrmRunLog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    restart();
    timer_->start();
}

void TFrmRunLog::hideEvent(QHideEvent* Event) {
    timer_->stop();
    QDialog::hideEvent(Event);
}

void TFrmRunLog::restart() {
    // Item 0 is every category; item n the category of switch n.
    const int item = ui_->cbxCategory->currentIndex();
    // For example, combo item 3 gives the filter {2}, and item 0 gives an empty list for every
    // category.
    entries_ = std::make_unique<RunLogReader::TEntries>(item > 0 ? QList<int>{item - 1} : QList<int>{});
    follower_ = std::make_unique<RunLogReader::TFollower>(dm_.Common().ReadLogFolder());
    ui_->MemoLog->clear();
    // The first read of a new follower returns what the log holds so far, and Of limits the
    // entries shown to kFirstEntries; later reads pass -1.
    const QStringList first = entries_->Of(follower_->ReadMore(), kFirstEntries);
    if (!first.isEmpty()) ui_->MemoLog->appendPlainText(first.join(u'\n'));
    ui_->EdtFile->setText(follower_->FileName());
}

void TFrmRunLog::ReadMore() {
    // follower_ stays null until the first restart; the timer only starts after the restart in
    // showEvent, so this guard covers a direct call.
    if (!follower_) return;
    const QStringList added = entries_->Of(follower_->ReadMore(), -1);
    ui_->EdtFile->setText(follower_->FileName());
    if (added.isEmpty()) return;
    // Follows the end unless the user scrolled up to read.
    QScrollBar* bar = ui_->MemoLog->verticalScrollBar();
    // Both the end test and the position are taken before the append, because appending raises the
    // scroll bar maximum.
    const bool atEnd = bar->value() == bar->maximum();
    const int kept = bar->value();
    ui_->MemoLog->appendPlainText(added.join(u'\n'));
    if (atEnd)
        bar->setValue(bar->maximum());
    else
        bar->setValue(kept);
}
