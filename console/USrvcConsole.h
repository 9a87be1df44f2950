// TFrmSrvcConsole: installs, removes, starts and stops the ferrowind daemon
// through TServiceManager, as "halvard service" does, and shows its state,
// read anew five times a second.
#pragma once

#include "Language.h"
#include "ServiceManager.h"

#include <QDialog>

#include <array>
#include <memory>

class QLabel;
class QTimer;
class TDM_BM;
struct TTextKey;
namespace Ui {
class FrmSrvcConsole;
}

class TFrmSrvcConsole : public QDialog {
    Q_OBJECT

public:
    explicit TFrmSrvcConsole(TDM_BM& DM, QWidget* Parent = nullptr);
    ~TFrmSrvcConsole() override;

    // Buttons, front picture and status panels of State: ServiceStateUnknown
    // for the unconnected state, else a run state 1 to 7. Any other value
    // changes nothing.
    void ShowState(int State);

protected:
    void showEvent(QShowEvent* Event) override;

private slots:
    void BtnConnectClick();
    void BtnStartClick();
    void BtnStopClick();
    void BtnInstallClick();
    void BtnUninstallClick();
    // The state as the service manager reports it now.
    void Refresh();

private:
    void applyTexts();
    void showFailure(const QString& Text, const QString& Detail);
    QString text(const TTextKey& Key) const;

    TDM_BM& dm_;
    TLanguage language_;
    std::unique_ptr<Ui::FrmSrvcConsole> ui_;
    // The status bar: "Service", the installation state, "Run", the run state.
    std::array<QLabel*, 4> panels_{};
    TServiceManager manager_;
    QTimer* Timer1;
    // A stop runs on a thread of its own while the timer shows its progress.
    bool stopping_ = false;
};
