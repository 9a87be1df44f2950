// TFrmRunLog: the run log of today as the service writes it, followed while
// the window is open, all categories or one.
#pragma once

#include "Language.h"

#include <QDialog>

#include <memory>

class QTimer;
class TDM_BM;
namespace RunLogReader {
class TEntries;
class TFollower;
}  // namespace RunLogReader
namespace Ui {
class FrmRunLog;
}

class TFrmRunLog : public QDialog {
    Q_OBJECT

public:
    explicit TFrmRunLog(TDM_BM& DM, QWidget* Parent = nullptr);
    ~TFrmRunLog() override;

    // Reads what the log gained since the last read (the timer does this twice a second).
    void ReadMore();

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    void applyTexts();
    // Reads today's log from its start, with the chosen category.
    void restart();

    TDM_BM& dm_;
    TLanguage language_;
    std::unique_ptr<Ui::FrmRunLog> ui_;
    std::unique_ptr<RunLogReader::TEntries> entries_;
    std::unique_ptr<RunLogReader::TFollower> follower_;
    QTimer* timer_;
};
