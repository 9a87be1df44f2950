#include "TaskValidation.h"

#include "AdminSchema.h"
#include "TaskStore.h"
#include "db/SqlNames.h"

#include <QRegularExpression>

#include <algorithm>

namespace TaskValidation {

QList<TValue> Problems(const TTaskRecord& Task) {
    QList<TValue> problems;
    const auto blank = [](const QString& Text) { return Text.trimmed().isEmpty() || HasControlCharacter(Text); };
    if (blank(Task.TaskName)) problems << TValue::TaskName;
    if (blank(Task.SrcName)) problems << TValue::SrcName;
    if (blank(Task.DestName)) problems << TValue::DestName;
    if (Task.ExecType == AdminSchema::ExecTypes::Periodic && !IsWholeNumber(Task.Details))
        problems << TValue::Details;
    if (Task.ExecType == AdminSchema::ExecTypes::Daily && !ParseDateTime(Task.Details).isValid())
        problems << TValue::Details;
    if (blank(Task.RemoteDB)) problems << TValue::RemoteDB;
    if (!IsWholeNumber(Task.SubIDX.trimmed())) problems << TValue::SubIDX;
    return problems;
}

bool HasControlCharacter(const QString& Text) {
    return std::any_of(Text.cbegin(), Text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u < 0xA0);
    });
}

bool IsWholeNumber(const QString& Text) {
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    if (re.match(Text).hasMatch()) Text.toInt(&ok);
    return ok;
}

QDateTime ParseDateTime(const QString& Text) {
    const QString t = Text.trimmed();
    if (t.compare(QLatin1String("now"), Qt::CaseInsensitive) == 0) {
        const QDateTime now = QDateTime::currentDateTime();
        return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    }
    for (const char* f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid()) return dt;
    }
    const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid()) return d.startOfDay();
    for (const char* f : {"HH:mm:ss", "HH:mm"}) {
        const QTime time = QTime::fromString(t, QLatin1String(f));
        if (time.isValid()) return QDateTime(QDate::currentDate(), time);
    }
    return {};
}

QString FieldProblem(const TFieldRow& Row) {
    if (Row.Type.size() != 1 || !QStringLiteral("CDIFTPX").contains(Row.Type))
        return QStringLiteral("the type must be one of the letters C, D, I, F, T, P, X");
    for (const QString& column : {Row.From, Row.To})
        if (const QString problem = SqlNames::NameProblem(column); !problem.isEmpty()) return problem;
    return {};
}

QString TwiceMapped(const QList<TFieldRow>& Rows) {
    for (int i = 0; i < Rows.size(); ++i)
        for (int j = 0; j < i; ++j)
            if (Rows.at(i).From.compare(Rows.at(j).From, Qt::CaseInsensitive) == 0) return Rows.at(i).From;
    return {};
}

}  // namespace TaskValidation
