/*
 * Finds the libpq functions in a libpq the process has already loaded and keeps the table once
 * every one resolved; until then each call looks again.
 */
#include "PgLibrary.h"

#include <QMutex>

#include <atomic>
#include <dlfcn.h>

namespace {

// The soname Qt's PostgreSQL driver links.
constexpr char kLibpq[] = "libpq.so.5";

template <typename F>
bool take(void* Library, const char* Name, F& Function) {
    Function = reinterpret_cast<F>(dlsym(Library, Name));
    return Function != nullptr;
}

bool resolve(TPgLibrary& Pg) {
    // Only a libpq that is already there: loading one here would defeat the purpose.
    void* library = dlopen(kLibpq, RTLD_LAZY | RTLD_NOLOAD);
    // Null from dlopen with RTLD_NOLOAD means no libpq is in the process yet.
    if (!library) return false;
    // The chain stops at the first missing symbol, leaving Pg partly filled; nothing is published
    // then, and a later call fills it again from the start.
    return take(library, "PQexec", Pg.Exec) && take(library, "PQresultStatus", Pg.ResultStatus) &&
           take(library, "PQresultErrorField", Pg.ResultErrorField) &&
           take(library, "PQresultErrorMessage", Pg.ResultErrorMessage) &&
           take(library, "PQerrorMessage", Pg.ErrorMessage) && take(library, "PQcmdTuples", Pg.CmdTuples) &&
           take(library, "PQclear", Pg.Clear) && take(library, "PQstatus", Pg.Status) &&
           take(library, "PQtransactionStatus", Pg.TransactionStatus) &&
           take(library, "PQenterPipelineMode", Pg.EnterPipelineMode) &&
           take(library, "PQexitPipelineMode", Pg.ExitPipelineMode) &&
           take(library, "PQpipelineSync", Pg.PipelineSync) &&
           take(library, "PQsendQueryParams", Pg.SendQueryParams) && take(library, "PQgetResult", Pg.GetResult) &&
           take(library, "PQexecPrepared", Pg.ExecPrepared) &&
           take(library, "PQsendQueryPrepared", Pg.SendQueryPrepared) &&
           take(library, "PQdescribePrepared", Pg.DescribePrepared) && take(library, "PQnparams", Pg.NParams) &&
           take(library, "PQparamtype", Pg.ParamType);
}

} // namespace

const TPgLibrary* TPgLibrary::Loaded() {
    // Kept once found; asked again while not (the driver may load it later).
    static std::atomic<const TPgLibrary*> found{nullptr};
    // Lock-free path: this acquire load pairs with the release store below, so a caller that sees
    // the pointer also sees every function in the table.
    if (const TPgLibrary* pg = found.load(std::memory_order_acquire)) return pg;
    static QMutex lock;
    const QMutexLocker guard(&lock);
    // Checked again under the lock, as another thread may have published while this one waited;
    // the mutex orders this load, so relaxed suffices.
    if (const TPgLibrary* pg = found.load(std::memory_order_relaxed)) return pg;
    static TPgLibrary pg;
    if (!resolve(pg)) return nullptr;
    found.store(&pg, std::memory_order_release);
    return &pg;
}
