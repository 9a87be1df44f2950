#include "UFerrowind.h"

#include "AdminSettings.h"
#include "ServiceMessages.h"
#include "Tool.h"
#include "admin/AdminSchema.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Set from the signal handler, read between tasks: the tick runs on the main
// thread and cannot see the event that a signal queues until it ends.
std::atomic<bool> gStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

// A tick ending within this many ms of its pulse does not write it again.
constexpr qint64 kPulseAgain = 1000;

} // namespace

TVelmoorFerrowind::TVelmoorFerrowind(QObject* Parent) : QObject(Parent) {
    const TTool::TSettingsHold settings;
    ADOQScheduleList.SetConnection(&ADOCAdmin);
    ADOQAdmin1.SetConnection(&ADOCAdmin);
    ADOQuery1.SetConnection(&ADOCAdmin);
    common_.LoadLogSwitches();
    orgMode_ = false;
    using AdminSettings::Number;
    delayBetweenRecord_ = Number(common_, QStringLiteral("DelayBetweenRecord"));
    delayAfterAction_ = Number(common_, QStringLiteral("DelayAfterAction"));
    batchRows_ = Number(common_, QStringLiteral("BatchRows"));
    batchMillis_ = Number(common_, QStringLiteral("BatchMillis"));
    batchBytes_ = Number(common_, QStringLiteral("BatchBytes"));
    // Organisation mode is an installation setting, off unless "1".
    orgMode_ = Number(common_, QStringLiteral("OrgMode")) == 1;
    common_.EnsureSettingsFile();
    language_.Open(TTool::SettingsFolder(), TLanguage::HalvardSrvcSection());

    Timer1.setInterval(5000);
    Timer2.setInterval(60000);
    connect(&Timer1, &QTimer::timeout, this, &TVelmoorFerrowind::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &TVelmoorFerrowind::Timer2Timer);
    Timer2.start();
    // The journal sees start, stop, errors and faults whatever the switches say.
    common_.SetEchoToStderr(true);
}

TVelmoorFerrowind::~TVelmoorFerrowind() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

void TVelmoorFerrowind::SetIntervals(int TickMs, int WatchdogMs) {
    Timer1.setInterval(TickMs);
    Timer2.setInterval(WatchdogMs);
}

bool TVelmoorFerrowind::TakeInstanceLock(QString& Why) {
    const QString folder = archiveWorkFolder(common_, Why);
    // Without a work folder no archive can be shared; folder and file tasks
    // report the folder themselves.
    if (folder.isEmpty()) return true;
    const QString path = folder + QStringLiteral("ferrowind.lock");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Why = QStringLiteral("The lock file %1 cannot be opened: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        char pid[32] = {};
        [[maybe_unused]] const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
        ::close(fd);
        Why = error == EWOULDBLOCK
                  ? QStringLiteral("Another ferrowind (process %1) already runs on the work folder %2.")
                        .arg(QString::fromLatin1(pid).trimmed(), folder)
                  : QStringLiteral("The lock file %1 cannot be locked: %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    // The pid only serves the message of a second daemon; the lock holds without it.
    [[maybe_unused]] const int cut = ::ftruncate(fd, 0);
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    lockFd_ = fd;
    return true;
}

void TVelmoorFerrowind::ServiceExecute() {
    if (stopping_) return;
    Log("msg140", {QString::number(QCoreApplication::applicationPid())}, true);
    Timer1.start();
}

void TVelmoorFerrowind::RequestStop() noexcept { gStopRequested.store(true); }

bool TVelmoorFerrowind::StopWanted() const { return stopping_ || gStopRequested.load(); }

void TVelmoorFerrowind::ServiceStop() {
    stopping_ = true;
    Timer1.stop();
    Timer2.stop();
    if (!inTick_) finish();
}

void TVelmoorFerrowind::finish() {
    if (finished_) return;
    finished_ = true;
    // "halvard status" tells a stopped daemon from a stalled one.
    if (ConnectAdmin() && ADOCAdmin.IsOpen()) {
        RecordPulse(true);
        CloseAdmin();
    }
    Log("msg141", {}, true);
    QCoreApplication::quit();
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
    if (StopWanted()) {
        ServiceStop();
        return;
    }
    // Started only when idle: a restart at every tick would keep the
    // watchdog from ever coming due.
    if (!Timer2.isActive()) Timer2.start();
    Timer1.start();
}

void TVelmoorFerrowind::runTick() {
    const TTool::TSettingsHold settings;  // one reading of the store per tick
    TTool::ReloadKeys();
    common_.LoadLogSwitches();
    Log("msg000");
    if (!ConnectAdmin()) Log("msg050");
    Pause(delayAfterAction_);
    if (!ADOCAdmin.IsOpen()) {
        ++tickFailures_;
        return;
    }
    RecordPulse(false);

    if (orgMode_) {
        localOrgCode_ = CheckOrganisation();
        if (localOrgCode_.isEmpty()) {
            Log("msg130");
            ++tickFailures_;
            return;
        }
        Log("msg131", {localOrgCode_});
    }

    ADOQScheduleList.SetSql(
        QStringLiteral("SELECT * FROM HV_Tasks WHERE ContentType=%1").arg(AdminSchema::ContentTypes::Table));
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
    if (!StopWanted()) RunFolderPass();
    if (!StopWanted()) RunFilePass();
    // A tick that ran for a while says so again at its end; the pulse of a
    // short one is as good, and an idle daemon writes the admin database
    // once a tick instead of twice.
    if (!sincePulse_.isValid() || sincePulse_.elapsed() >= kPulseAgain) RecordPulse(false);
    CloseAdmin();
    Log("msg001");
}

int TVelmoorFerrowind::RunOnce() {
    once_ = true;
    tickFailures_ = 0;
    inTick_ = true;
    try {
        runTick();
    } catch (...) {
        ++tickFailures_;
        CloseAdmin();
    }
    inTick_ = false;
    return tickFailures_ == 0 ? 0 : 1;
}

void TVelmoorFerrowind::Timer2Timer() {
    Timer2.stop();
    LogText(LogBeginEnd, QStringLiteral("Start Running Check!"));
    if (!Timer1.isActive()) {
        LogText(LogBeginEnd, QStringLiteral("Timer1.Enabled = False!"));
        if (!ADOCAdmin.IsOpen() && !inTick_ && !StopWanted()) {
            LogText(LogBeginEnd, QStringLiteral("AND ADOCAdmin.Connected = False!"));
            Timer1.start();
            LogText(LogBeginEnd, QStringLiteral("Restart Running!"));
        }
    }
    LogText(LogBeginEnd, QStringLiteral("Stop Running Check!"));
    if (!StopWanted()) Timer2.start();
}

bool TVelmoorFerrowind::ConnectAdmin() {
    TAdminLocation admin;
    try {
        admin = common_.ReadAdminLocation();
    } catch (const std::exception& e) {
        return adminUnreachable(QStringLiteral("its settings cannot be read: ") + QString::fromUtf8(e.what()));
    }
    if (!admin.IsConfigured()) {
        Log("msg064");
        return adminUnreachable(QStringLiteral("it is not set up (halvard admin set)"));
    }
    if (!admin.IsSupportedType()) return true;  // nothing is opened; the tick ends quietly
    if (common_.ConnectAdminLocation(ADOCAdmin, admin)) {
        if (!adminFailure_.isEmpty()) std::fprintf(stderr, "ferrowind: the admin database is reached again\n");
        adminFailure_.clear();
        return true;
    }
    const TDbErrorInfo e = ADOCAdmin.FirstError();
    return adminUnreachable(QStringLiteral("%1 (%2)").arg(e.Description, e.Number));
}

bool TVelmoorFerrowind::adminUnreachable(const QString& Reason) {
    if (Reason != adminFailure_) {
        std::fprintf(stderr, "ferrowind: the admin database cannot be reached: %s\n",
                     qPrintable(QString(Reason).replace(u'\n', u' ').replace(u'\r', u' ')));
        std::fflush(stderr);
    }
    adminFailure_ = Reason;
    return false;
}

void TVelmoorFerrowind::CloseAdmin() {
    ADOCAdmin.Close();
    Pause(delayAfterAction_);
}

QString TVelmoorFerrowind::Text(const char* Key) const {
    return language_.Text(QLatin1String(Key), QString::fromUtf8(ServiceMessage(Key).Default));
}

void TVelmoorFerrowind::Log(const char* Key, const QStringList& Args, bool Notice) {
    const int category = ServiceMessage(Key).Category;
    const QString text = TLanguage::FillPlaceholders(Text(Key), Args);
    noteRun(category, text);
    common_.WriteLog(category, text, Notice);
}

void TVelmoorFerrowind::LogText(int Category, const QString& Text) {
    noteRun(Category, Text);
    common_.WriteLog(Category, Text);
}

void TVelmoorFerrowind::Pause(int Milliseconds) {
    if (Milliseconds > 0) QThread::msleep(static_cast<unsigned long>(Milliseconds));
}
