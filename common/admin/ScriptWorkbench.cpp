/*
 * Builds and runs scripts for tracking objects on a target database, leaving the SQL text to the
 * ScriptGenerator chosen for the connection's dialect at construction. Each builder first reads
 * the named table's columns from the target and hands them to the generator; Column and TriggerU
 * refuse some inputs beforehand with ErrNo -1. Execute runs the drop and create scripts inside one
 * transaction, and SaveText lays them out with GO separators. Install puts the helper procedures,
 * built into the program, onto SQL Server, collecting failures rather than stopping.
 */
#include "ScriptWorkbench.h"

#include "AdminError.h"
#include "TaskDump.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/DbTransaction.h"

#include <QFile>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Installed in this order: the others call HVSP_ExecSqls.
const char* const kProcedures[] = {"HVSP_ExecSqls",  "HVSP_AddColumn", "HVSP_CreateTabSql", "HVSP_CreateViewSql",
                                   "HVSP_TriggerIU", "HVSP_TriggerD",  "HVSP_TriggerU"};

// Only HVSP_ExecSqls is qualified with [dbo]. For HVSP_AddColumn, the text checks
// object_id(N'[HVSP_AddColumn]') and then drops [HVSP_AddColumn], with its lines joined by CR LF.
QString dropProcedure(const QString& Name) {
    const QString bracketed =
        Name == QLatin1String("HVSP_ExecSqls") ? QStringLiteral("[dbo].[") + Name + u']' : u'[' + Name + u']';
    return QStringLiteral("if exists (select * from dbo.sysobjects where id = object_id(N'") + bracketed +
           QStringLiteral("') and ") + kCrLf + QStringLiteral("OBJECTPROPERTY(id, N'IsProcedure') = 1)") + kCrLf +
           QStringLiteral("drop procedure ") + bracketed;
}

// The text of a script box as saved: each line ended by CR LF, then an
// empty line; an empty box is one empty line.
QString block(const QString& Script) {
    // For example, "a\r\nb\n" becomes "a\nb" and then "a\r\nb\r\n\r\n"; line endings are made
    // uniform before the split.
    QString text = Script;
    text.replace(kCrLf, QStringLiteral("\n"));
    if (text.endsWith(u'\n')) text.chop(1);
    return text.split(u'\n').join(kCrLf) + kCrLf + kCrLf;
}

TScripts rejected(const QString& Why) {
    TScripts s;
    // ErrNo -1 marks a refusal made before any SQL was generated.
    s.ErrNo = -1;
    s.Error = Why;
    return s;
}

} // namespace

TScriptWorkbench::TScriptWorkbench(TDbConnection& Target) : target_(Target) {
    const auto dialect = Target.Dialect();
    // A connection without a dialect, or of a kind with no generator, fails here, so every other
    // method can use generator_ as set.
    generator_ = dialect ? ScriptGenerator::ForKind(dialect->DialectKind()) : nullptr;
    if (!generator_)
        throw TAdminError(QStringLiteral("this database cannot hold tracking objects: SQL Server, PostgreSQL and "
                                         "SQLite databases can"));
}

TScriptWorkbench::~TScriptWorkbench() = default;

TScripts TScriptWorkbench::Table(const TCreateTabArgs& A) const {
    return generator_->CreateTabSql(A, generator_->ReadColumns(target_, A.SrcTabName.trimmed()));
}

TScripts TScriptWorkbench::View(const TCreateViewArgs& A) const {
    return generator_->CreateViewSql(A, generator_->ReadColumns(target_, A.TabName.trimmed()));
}

TScripts TScriptWorkbench::Column(const TAddColumnArgs& A) const {
    // Only an int column with no default and IfNULL 0 is refused; other types pass without a
    // default.
    if (A.NewFldType == QLatin1String("int") && A.NewFldDef.isEmpty() && A.IfNULL == 0)
        return rejected(QStringLiteral("an int column that may not be NULL needs a default value"));
    return generator_->AddColumn(A, generator_->ReadColumns(target_, A.SrcTabName.trimmed()));
}

TScripts TScriptWorkbench::TriggerIU(const TCopyTriggerArgs& A) const {
    return generator_->TriggerIU(A, generator_->ReadColumns(target_, A.SrcTabName.trimmed()));
}

TScripts TScriptWorkbench::TriggerD(const TCopyTriggerArgs& A) const {
    return generator_->TriggerD(A, generator_->ReadColumns(target_, A.SrcTabName.trimmed()));
}

TScripts TScriptWorkbench::TriggerU(const TFlagTriggerArgs& A) const {
    const QList<TScriptColumn> columns = generator_->ReadColumns(target_, A.SrcTabName.trimmed());
    // Setting a key column on every update would give the row another key.
    for (const TScriptColumn& c : columns)
        if (c.IsKey && c.Name.compare(A.FlagFldName.trimmed(), Qt::CaseInsensitive) == 0)
            return rejected(QStringLiteral("the flag column %1 is a key column of %2: the trigger would change the "
                                           "key of every row updated; choose the tracking flag column")
                                .arg(c.Name, A.SrcTabName.trimmed()));
    return generator_->TriggerU(A, columns);
}

void TScriptWorkbench::Execute(const QString& Drop, const QString& Create, bool RunDrop) const {
    // Commit is reached only when every statement of both scripts ran; a failure leaves through
    // the exception before it.
    TDbTransaction transaction(target_);
    const auto run = [&](const QString& Script, const QString& Which) {
        try {
            // Batches splits the script into statements, and each one runs in a query of its own.
            for (const QString& statement : generator_->Batches({Script})) {
                TDbQuery q(&target_);
                q.SetSql(statement);
                q.ExecSql();
            }
        } catch (const TDbError& e) {
            throw TAdminError(QStringLiteral("the %1 script failed: %2; nothing was changed")
                                  .arg(Which, TAdminError::OneLine(e.Description())));
        }
    };
    if (RunDrop) run(Drop, QStringLiteral("Drop"));
    run(Create, QStringLiteral("Create"));
    transaction.Commit();
}

QString TScriptWorkbench::SaveText(const QString& Drop, const QString& Create) {
    const QString go = QStringLiteral("GO ") + kCrLf;
    // For example, Drop "x" and Create "y" give "x\r\n\r\nGO \r\n \r\ny\r\n\r\nGO \r\n".
    return block(Drop) + go + QStringLiteral(" ") + kCrLf + block(Create) + go;
}

void TScriptWorkbench::Save(const QString& Path, const QString& Drop, const QString& Create) {
    TTaskDump::WriteFile(Path, SaveText(Drop, Create));
}

QList<QPair<QString, QString>> TScriptWorkbench::InstallBatches() {
    QList<QPair<QString, QString>> batches;
    for (const char* procedure : kProcedures) {
        const QString name = QLatin1String(procedure);
        // The ":/" path is a Qt resource; a missing one leaves the create text empty.
        QFile f(QStringLiteral(":/sqlserver/") + name + QStringLiteral(".PRC"));
        // The texts are built into the program.
        const QString create = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        // Each procedure gives its drop batch, named with "1", before its create batch, named with
        // "2", in kProcedures order.
        batches.append({name + u'1', dropProcedure(name)});
        batches.append({name + u'2', create});
    }
    return batches;
}

QStringList TScriptWorkbench::Install() const {
    if (generator_->DialectKind() != SqlDialect::Kind::SqlServer)
        throw TAdminError(QStringLiteral("the script procedures are for SQL Server databases; this database makes "
                                         "its scripts without them"));
    QStringList failed;
    // Batches run one by one with no transaction. A failed one is listed as "name: message" and
    // the rest still run, so an empty list means all fourteen succeeded.
    for (const auto& [name, text] : InstallBatches()) {
        try {
            TDbQuery q(&target_);
            q.SetSql(text);
            q.ExecSql();
        } catch (const TDbError& e) {
            failed << name + QStringLiteral(": ") + TAdminError::OneLine(e.Description());
        }
    }
    return failed;
}
