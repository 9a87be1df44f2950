/*
 * Controls the system service from a dialog through TServiceManager: connect, start, stop, install
 * and uninstall. The window's own manager_ holds the service connection. A 200 ms timer and the
 * Refresh button call Refresh, which queries the state and passes it to ShowState. ShowState sets
 * the buttons from one of four TButtons tables, chooses the state picture and writes the two
 * status bar texts. Stop runs in the background on a manager of its own, with stopping_ keeping
 * the Stop button off until the result comes back.
 */
#include "USrvcConsole.h"

#include "BackgroundWork.h"
#include "Messages.h"
#include "Tool.h"
#include "UDM_BM.h"
#include "WindowTexts.h"
#include "ui_USrvcConsole.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace {

const TTextKey kMsg002{QStringLiteral("S_Msg002"), QStringLiteral("For detail, open your log file in setup folder.")};
const TTextKey kMsg003{QStringLiteral("S_Msg003"), QStringLiteral("Contact software provider when needed!")};
const TTextKey kMsg009{QStringLiteral("S_Msg009"), QStringLiteral("Failure")};
const TTextKey kFlt004{QStringLiteral("S_Flt004"), QStringLiteral("Failure when stoping Srvc: StopService")};
const TTextKey kFlt005{QStringLiteral("S_Flt005"), QStringLiteral("Failure when installing Srvc: Install")};
const TTextKey kFlt006{QStringLiteral("S_Flt006"), QStringLiteral("Failure when uninstalling Srvc: Uninstall")};
const TTextKey kInSt001{QStringLiteral("S_InSt001"), QStringLiteral("Unconnected")};
const TTextKey kInSt002{QStringLiteral("S_InSt002"), QStringLiteral("Installed")};

// Which buttons each state enables; Exit always is.
struct TButtons {
    bool Connect, Start, Stop, Install, Uninstall, Refresh;
};
// Field order is Connect, Start, Stop, Install, Uninstall, Refresh; for example, kStopped turns on
// only Start, Uninstall and Refresh.
constexpr TButtons kUnconnected{true, false, false, true, true, false};
constexpr TButtons kStopped{false, true, false, false, true, true};
constexpr TButtons kRunning{false, false, true, false, false, true};
constexpr TButtons kPending{false, false, false, false, false, true};

// The run state's text: "S_RSt001" (empty) while unconnected, then one key
// per state; the defaults are the names "halvard service" prints.
const TTextKey kRunStates[] = {{QStringLiteral("S_RSt001"), QStringLiteral("")},
                               {QStringLiteral("S_RSt002"), QStringLiteral("STOPPED")},
                               {QStringLiteral("S_RSt003"), QStringLiteral("START_PENDING")},
                               {QStringLiteral("S_RSt004"), QStringLiteral("STOP_PENDING")},
                               {QStringLiteral("S_RSt005"), QStringLiteral("RUNNING")},
                               {QStringLiteral("S_RSt006"), QStringLiteral("CONTINUE_PENDING")},
                               {QStringLiteral("S_RSt007"), QStringLiteral("PAUSE_PENDING")},
                               {QStringLiteral("S_RSt008"), QStringLiteral("PAUSED")}};
// ShowState indexes this array with any State up to ServicePaused, so it must hold exactly one key
// per state through ServicePaused.
static_assert(std::size(kRunStates) == ServicePaused + 1);

// Widens a state panel to its longest text, so that no language cuts one off.
void fitWidth(QLabel* Panel, const QStringList& Texts) {
    int width = Panel->minimumWidth();
    for (const QString& t : Texts)
        width = std::max(width, Panel->fontMetrics().horizontalAdvance(t) + 2 * Panel->frameWidth() + 4);
    Panel->setMinimumWidth(width);
}

bool connectManager(TServiceManager& Manager) {
    // Every manager in this file connects this way, so the window's manager, the stop worker,
    // install and uninstall all get the same access.
    return Manager.Connect({}, TServiceManager::ActiveDatabase(), TServiceManager::ScManagerAllAccess);
}

}  // namespace

TFrmSrvcConsole::TFrmSrvcConsole(TDM_BM& DM, QWidget* Parent)
    : QDialog(Parent), dm_(DM), ui_(std::make_unique<Ui::FrmSrvcConsole>()), Timer1(new QTimer(this)) {
    Q_INIT_RESOURCE(pictures);
    ui_->setupUi(this);
    // The minimum widths of the four status bar panels; panel 3 gets stretch 1 and takes the rest
    // of the bar.
    const int widths[] = {60, 80, 60, 50};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(ui_->SBStatus);
        panel->setObjectName(QStringLiteral("SBStatus%1").arg(i));
        panel->setMinimumWidth(widths[i]);
        // Panels 0 and 2 name what the bevelled panels after them show.
        if (i % 2 == 0)
            panel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        else
            panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        ui_->SBStatus->addWidget(panel, i == 3 ? 1 : 0);
        // panels_ keeps the order: 0 names the install state shown in 1, and 2 names the run state
        // shown in 3.
        panels_[size_t(i)] = panel;
    }
    connect(ui_->BtnConnect, &QPushButton::clicked, this, &TFrmSrvcConsole::BtnConnectClick);
    connect(ui_->BtnStart, &QPushButton::clicked, this, &TFrmSrvcConsole::BtnStartClick);
    connect(ui_->BtnStop, &QPushButton::clicked, this, &TFrmSrvcConsole::BtnStopClick);
    connect(ui_->BtnInstall, &QPushButton::clicked, this, &TFrmSrvcConsole::BtnInstallClick);
    connect(ui_->BtnUninstall, &QPushButton::clicked, this, &TFrmSrvcConsole::BtnUninstallClick);
    connect(ui_->BtnExit, &QPushButton::clicked, this, &QWidget::close);
    connect(ui_->BtnRefresh, &QPushButton::clicked, this, &TFrmSrvcConsole::Refresh);

    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    applyTexts();
    // Connect starts off; the first ShowState decides which buttons are on.
    ui_->BtnConnect->setEnabled(false);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The timer starts at construction, before the window is shown.
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, &TFrmSrvcConsole::Refresh);
    Timer1->start();
}

TFrmSrvcConsole::~TFrmSrvcConsole() = default;

void TFrmSrvcConsole::applyTexts() {
    TWindowTexts(language_)
        .Window(this, QStringLiteral("FrmSrvcConsole"), QStringLiteral("Service Console"))
        .Text(ui_->Label1, QStringLiteral("S_lbl"), QStringLiteral("Halvard Srvc Status"))
        .Text(ui_->GroupBox1, QStringLiteral("S_gbSrvc"), QStringLiteral("Srvc Control"))
        .Text(ui_->GroupBox2, QStringLiteral("S_gbSys"), QStringLiteral("System"))
        .Text(ui_->BtnRefresh, QStringLiteral("S_BtnRefresh"), QStringLiteral("Refresh"))
        .Text(ui_->BtnConnect, QStringLiteral("S_BtnConnect"), QStringLiteral("Connect"))
        .Text(ui_->BtnStart, QStringLiteral("S_BtnStart"), QStringLiteral("Start"))
        .Text(ui_->BtnStop, QStringLiteral("S_BtnStop"), QStringLiteral("Stop"))
        .Text(ui_->BtnInstall, QStringLiteral("S_BtnInstall"), QStringLiteral("Install"))
        .Text(ui_->BtnUninstall, QStringLiteral("S_BtnUninstall"), QStringLiteral("Uninstall"))
        .Text(ui_->BtnExit, QStringLiteral("S_BtnExit"), QStringLiteral("Exit"))
        .Text(panels_[0], QStringLiteral("S_SBStatus0"), QStringLiteral("Service"))
        .Text(panels_[2], QStringLiteral("S_SBStatus2"), QStringLiteral("Run"))
        .Step([this] {
            QStringList runStates;
            for (const TTextKey& state : kRunStates) runStates << text(state);
            // Runs after the language is opened, so the widths fit the texts of that language.
            fitWidth(panels_[1], {text(kInSt001), text(kInSt002)});
            fitWidth(panels_[3], runStates);
        })
        .Apply();
}

QString TFrmSrvcConsole::text(const TTextKey& Key) const { return Key.In(language_); }

void TFrmSrvcConsole::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Every show drops and reopens the window's service connection before the first Refresh.
    BtnConnectClick();
    Refresh();
}

void TFrmSrvcConsole::ShowState(int State) {
    // A state outside the table changes nothing on screen.
    if (State < ServiceStateUnknown || State > ServicePaused) return;
    // The start, stop, continue and pause pending states keep kPending and the unknown picture;
    // Paused keeps kPending but shows the break picture.
    const TButtons* buttons = &kPending;
    QLabel* picture = ui_->IMGStUnknown;
    switch (State) {
    case ServiceStateUnknown: buttons = &kUnconnected; break;
    case ServiceStopped:
        buttons = &kStopped;
        picture = ui_->IMGStStop;
        break;
    case ServiceRunning:
        buttons = &kRunning;
        picture = ui_->IMGStRunning;
        break;
    case ServicePaused: picture = ui_->IMGStBreak; break;
    default: break;
    }
    ui_->BtnConnect->setEnabled(buttons->Connect);
    ui_->BtnStart->setEnabled(buttons->Start);
    // A stop under way is not asked for twice.
    ui_->BtnStop->setEnabled(buttons->Stop && !stopping_);
    ui_->BtnInstall->setEnabled(buttons->Install);
    ui_->BtnUninstall->setEnabled(buttons->Uninstall);
    ui_->BtnRefresh->setEnabled(buttons->Refresh);
    ui_->IMGStates->setCurrentWidget(picture);
    // Every state other than unknown reads as installed.
    panels_[1]->setText(text(State == ServiceStateUnknown ? kInSt001 : kInSt002));
    panels_[3]->setText(text(kRunStates[State]));
}

void TFrmSrvcConsole::Refresh() {
    // A state that cannot be read (the service was removed meanwhile) shows
    // as unconnected, so Connect is offered again.
    ShowState(manager_.HasServiceConnection() ? manager_.QueryStatus() : int(ServiceStateUnknown));
}

void TFrmSrvcConsole::BtnConnectClick() {
    // The old connection is closed first, so a repeated Connect holds only one; if connecting
    // fails, the next Refresh shows unconnected.
    manager_.CloseServiceConnection();
    if (connectManager(manager_)) manager_.OpenServiceConnection(TServiceManager::ServiceName());
}

void TFrmSrvcConsole::BtnStartClick() {
    // Success only returns; the next timer Refresh shows the new state.
    if (manager_.StartService()) return;
    showFailure(Messages::Lines(language_, {kMsg002, kMsg003}), manager_.LastError());
}

void TFrmSrvcConsole::BtnStopClick() {
    // A second click while a stop is under way does nothing.
    if (stopping_) return;
    stopping_ = true;
    ui_->BtnStop->setEnabled(false);
    struct TOutcome {
        bool Ok = false;
        QString Error;
    };
    // The stop waits while the daemon finishes its task; a manager of its own
    // does it, so the window goes on showing the state meanwhile.
    BackgroundWork::Run(
        this,
        [] {
            // The worker's own manager means manager_ is not shared with the background work.
            TServiceManager manager;
            TOutcome outcome;
            // The steps short-circuit, so the error is the one left by the first step that failed;
            // it is always taken but shown only on failure.
            outcome.Ok = connectManager(manager) &&
                         manager.OpenServiceConnection(TServiceManager::ServiceName()) && manager.StopService();
            outcome.Error = manager.LastError();
            return outcome;
        },
        [this](const TOutcome& outcome) {
            // Clearing the flag lets the next ShowState turn Stop on again if the service still
            // runs.
            stopping_ = false;
            if (!outcome.Ok) showFailure(text(kFlt004), outcome.Error);
        });
}

void TFrmSrvcConsole::BtnInstallClick() {
    // The daemon is delivered beside the console. The window stays
    // unconnected until Connect is pressed.
    TServiceManager manager;
    // The daemon's path is taken from the program folder found from the settings folder.
    if (connectManager(manager) && manager.Install(TServiceManager::DaemonExecutable(TTool::ProgramFolder(dm_.SettingsFolder())))) return;
    showFailure(text(kFlt005), manager.LastError());
}

void TFrmSrvcConsole::BtnUninstallClick() {
    // The window lets go of the service first and closes afterwards, also
    // when the removal failed.
    manager_.CloseServiceConnection();
    TServiceManager manager;
    // A failed connect and a failed removal both show the same failure text.
    if (!connectManager(manager) || !manager.Uninstall()) showFailure(text(kFlt006), manager.LastError());
    // The window closes after either outcome, once any failure box is dismissed.
    close();
}

void TFrmSrvcConsole::showFailure(const QString& Text, const QString& Detail) {
    // The text and its detail go on separate lines under the Failure caption.
    Messages::ShowText(this, Text + u'\n' + Detail, text(kMsg009), QMessageBox::Critical);
}
