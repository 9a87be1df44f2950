#include "UFerrowind.h"

#include "ServiceMessages.h"
#include "Tool.h"

#include <QCoreApplication>
#include <QThread>

TVelmoorFerrowind::TVelmoorFerrowind(QObject* Parent) : QObject(Parent) {
    ADOQScheduleList.SetConnection(&ADOCAdmin);
    ADOQAdmin1.SetConnection(&ADOCAdmin);
    ADOQuery1.SetConnection(&ADOCAdmin);
    common_.LoadLogSwitches();
    orgMode_ = false;
    delayBetweenRecord_ = readDelay(common_, QStringLiteral("DelayBetweenRecord"));
    delayAfterAction_ = readDelay(common_, QStringLiteral("DelayAfterAction"));
    // Organisation mode is an installation setting, off unless "1".
    orgMode_ = common_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("OrgMode")) == QLatin1String("1");
    common_.EnsureSettingsFile();
    language_.Open(TTool::ExecutableFolder(), TLanguage::HalvardSrvcSection());

    Timer1.setInterval(5000);
    Timer2.setInterval(60000);
    connect(&Timer1, &QTimer::timeout, this, &TVelmoorFerrowind::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &TVelmoorFerrowind::Timer2Timer);
    Timer2.start();
}

TVelmoorFerrowind::~TVelmoorFerrowind() = default;

int TVelmoorFerrowind::readDelay(const THVCommon& Common, const QString& Name) {
    bool ok = false;
    const int ms = Common.ReadSetting(THVCommon::AdminSubkey(), Name).toInt(&ok);
    // A negative pause is no pause the system could take.
    return ok && ms >= 0 ? ms : 20;
}

void TVelmoorFerrowind::ServiceExecute() {
    if (!stopping_) Timer1.start();
}

void TVelmoorFerrowind::ServiceStop() {
    stopping_ = true;
    Timer1.stop();
    Timer2.stop();
    if (!inTick_) QCoreApplication::quit();
}

void TVelmoorFerrowind::Timer1Timer() {
    Timer1.stop();
    if (inTick_) return;  // never two ticks at once, even from a nested event loop
    inTick_ = true;
    try {
        runTick();
    } catch (const std::exception& e) {
        // A failure that escapes the passes must not stall the daemon: close
        // the admin connection so the next tick starts afresh, and go on.
        LogText(LogFault, QStringLiteral("The tick ended by an unexpected failure: %1").arg(QString::fromUtf8(e.what())));
        CloseAdmin();
    } catch (...) {
        LogText(LogFault, QStringLiteral("The tick ended by an unexpected failure."));
        CloseAdmin();
    }
    inTick_ = false;
    if (stopping_) {
        QCoreApplication::quit();
        return;
    }
    Timer2.start();
    Timer1.start();
}

void TVelmoorFerrowind::runTick() {
    common_.LoadLogSwitches();
    Log("msg000");
    if (!ConnectAdmin()) Log("msg050");
    Pause(delayAfterAction_);
    if (!ADOCAdmin.IsOpen()) return;

    if (orgMode_) {
        localOrgCode_ = CheckOrganisation();
        if (localOrgCode_.isEmpty()) {
            Log("msg130");
            return;
        }
        Log("msg131", {localOrgCode_});
    }

    ADOQScheduleList.SetSql(QStringLiteral("SELECT * FROM HV_Tasks WHERE ContentType=1"));
    ADOQScheduleList.Open();
    if (!ADOQScheduleList.Eof()) {
        try {
            RunTablePass();
        } catch (...) {
            // The table pass ends at its first unexpected failure; the task in
            // progress keeps CurrentStatus 1 and is due again next tick.
        }
    }
    ADOQScheduleList.Close();
    RunFolderPass();
    RunFilePass();
    CloseAdmin();
    Log("msg001");
}

void TVelmoorFerrowind::Timer2Timer() {
    Timer2.stop();
    LogText(LogBeginEnd, QStringLiteral("Start Running Check!"));
    if (!Timer1.isActive()) {
        LogText(LogBeginEnd, QStringLiteral("Timer1.Enabled = False!"));
        if (!ADOCAdmin.IsOpen() && !inTick_ && !stopping_) {
            LogText(LogBeginEnd, QStringLiteral("AND ADOCAdmin.Connected = False!"));
            Timer1.start();
            LogText(LogBeginEnd, QStringLiteral("Restart Running!"));
        }
    }
    LogText(LogBeginEnd, QStringLiteral("Stop Running Check!"));
    if (!stopping_) Timer2.start();
}

bool TVelmoorFerrowind::ConnectAdmin() {
    TAdminLocation admin;
    try {
        admin = common_.ReadAdminLocation();
    } catch (const std::exception&) {
        return false;
    }
    if (!admin.IsConfigured()) {
        Log("msg064");
        return false;
    }
    if (!admin.IsSupportedType()) return true;  // nothing is opened; the tick ends quietly
    return common_.ConnectAdminLocation(ADOCAdmin, admin);
}

void TVelmoorFerrowind::CloseAdmin() {
    ADOCAdmin.Close();
    Pause(delayAfterAction_);
}

QString TVelmoorFerrowind::Text(const char* Key) const {
    return language_.Text(QLatin1String(Key), QString::fromUtf8(ServiceMessage(Key).Default));
}

void TVelmoorFerrowind::Log(const char* Key, const QStringList& Args) {
    common_.WriteLog(ServiceMessage(Key).Category, TLanguage::FillPlaceholders(Text(Key), Args));
}

void TVelmoorFerrowind::LogText(int Category, const QString& Text) { common_.WriteLog(Category, Text); }

void TVelmoorFerrowind::Pause(int Milliseconds) {
    if (Milliseconds > 0) QThread::msleep(static_cast<unsigned long>(Milliseconds));
}
