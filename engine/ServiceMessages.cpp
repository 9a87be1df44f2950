/*
 * Holds the engine's fixed log messages, each a key, an English text with %s placeholders and a
 * log level. ServiceMessage finds an entry by scanning the table for an exact key, and stops the
 * process through qFatal when none matches, so every key a caller passes must be listed here.
 * ServiceMessagesBegin and ServiceMessagesEnd hand out the whole table as a pointer range in
 * listing order. The table is the only state, a constant array of static storage, so the
 * references and pointers handed out stay valid for the whole run.
 */
#include "ServiceMessages.h"

#include <cstring>
#include <iterator>

namespace {

// The order of entries matters only to callers of ServiceMessagesBegin/End, since lookup scans
// every entry; with a repeated key the first entry would always win, and each key here appears
// once. Every placeholder is %s, so callers pass each value as text in the order the placeholders
// appear: msg017, for one, takes the task ID first and then the value that failed to convert,
// while msg141 takes none.
const TServiceMessage kMessages[] = {
    {"msg140", "Service started (process %s).", LogBeginEnd},
    {"msg141", "Service stopped.", LogBeginEnd},
    {"msg000", "Service Start Executing", LogBeginEnd},
    {"msg001", "Service End Executing", LogBeginEnd},
    {"msg050", "Failure when connection Admin DB. Service Exits.", LogError},
    {"msg064", "Admin DB Connection data not configured correctly, Service exit.", LogFault},
    {"msg017", "Exception on Task(ID=%s), StrToInt(%s) (F[Details]). You can set F[Details] to 2", LogFault},
    {"msg002", "Config Error, No local DB connection(%s) setting data found in Table: HV_DBList", LogError},
    {"msg003", "Exception when getting local DB connection(%s) setting data from Table: HV_DBList", LogError},
    {"msg004", "Config Error, No remote DB connection(%s) setting data found in Table: HV_DBList", LogError},
    {"msg005", "Exception when getting remote DB connection(%s) setting data from Table: HV_DBList", LogError},
    {"msg008", "Error when setting ADOQueries' conntecion for OUTWARD direction.", LogFault},
    {"msg009", "Error when setting ADOQueries' conntecion for INWARD direction.", LogFault},
    {"msg051", "Failure when connection Local DB(%s). Service Exits.", LogError},
    {"msg052", "Failure when connection Remote DB(%s).", LogError},
    {"msg103", "Failure when connection Local DB(%s)", LogError},
    {"msg100", "Failure when connection Remote DB(%s)", LogError},
    {"msg101", "ErrorCode: %s", LogError},
    {"msg102", "ErrorMsg: %s", LogError},
    {"msg006", "New Task %s begins", LogDebug},
    {"msg049", "Execute GetTaskAttr", LogDebug},
    {"msg0491", "Task [%s], No Primary Key Set, Can not be synced. Please Change it in HV_Flds.", LogError},
    {"msg015", "Database: %s, SQL Error(ADOQSrc,StrSelect), SQL = %s", LogError},
    {"msg019", "Database: %s, SQL Error(ADOQDest,StrSELECTCount), SQL = %s", LogError},
    {"msg020", "Database: %s, SQL Error(ADOQDest, StrUpdate), SQL = %s", LogError},
    {"msg021", "Database: %s, SQL Error(ADOQDest,StrDelete), SQL = %s", LogError},
    {"msg024", "Mode: DI, Database: %s, SQL Error(ADOQDest, StrInsert), SQL = %s", LogError},
    {"msg025", "Database: %s, SQL Error(ADOQDest, StrInsert), SQL = %s, ErrNo = %s, ErrMsg = %s", LogError},
    {"msg046", "SQL Error(ADOQSrc1,StrUpdSrc) when updating source record FLAG field. SQL = %s", LogWarning},
    {"msg047", "SQL Error(ADOQSrc1,StrDelSrc) when deleting source record. SQL = %s", LogWarning},
    // The comma after the first placeholder is the full-width comma U+FF0C.
    {"msg048", "Error when Creating WhereClause. Func=%s\xEF\xBC\x8CSQL=%s", LogError},
    {"msg110", "No Indexes Setting Data found for task(%s) in Table HV_Flds.", LogError},
    {"msg055", "Task=Folder Synchronizing, from %s to %s", LogDebug},
    {"msg056", "Folder Synchronizing Error when creating Zip file and copying, from %s to %s. Func=DoZipFolder, DoCopy",
     LogError},
    {"msg057", "Folder Synchronizing Error when Unziping Zipfile to %s. Func=DoUnzipFolder", LogError},
    {"msg058", "Task=File Synchronizing, from %s to %s", LogDebug},
    {"msg059", "File Synchronizing Error when creating Zip file and copying, from %s to %s. Func=DoZipFile, DoCopy",
     LogError},
    {"msg130", "OrgID Data Error. Pls Update it.", LogFault},
    {"msg131", "OrgID = [%s].", LogDebug},
    // "\n" here is a backslash and the letter n, and the text ends with a blank.
    {"msg132",
     "OrgID Data Error. Not Passed Checking. Possibly manual change occured. \\nPlease Dump the Original file(your "
     "upper Org provided) into system. ",
     LogFault},
    {"msg133", "OrgID Data Error. Table [%s], [%s] does not exists, or not unique.", LogFault},
    {"msg134", "OrgID Data Error. Admin DB, Table [%s] does not exists, or other failure.", LogFault},
    // Appended to a failed statement's line: the driver's own words.
    {"msg150", ", ErrNo = %s, ErrMsg = %s", LogError},
    {"msg151", "Task [%s]: a source row was skipped, its value cannot be copied exactly (key %s; %s). Nothing was "
               "changed; correct the value or the field type in HV_Flds.",
     LogError},
    {"msg152", "Task [%s]: the source row (key %s) changed after it was read and was not written back; it is copied "
               "again at the next run. SQL = %s",
     LogWarning},
    {"msg153", "Task [%s]: the write-back matched %s source rows (key %s), all of them equal to the row copied. "
               "SQL = %s",
     LogWarning},
    {"msg154", "Task [%s] is not run: %s. Change it in HV_Tasks or HV_Flds.", LogError},
    {"msg155", "Task [%s]: the refill was undone, the destination keeps its rows and no source row was written back; "
               "the next run tries again.",
     LogError},
    {"msg156", "Task [%s]: %s refuses every row (%s %s; SQL = %s). The task ends here with %s rows copied; the "
               "others stay in the source for the next run.",
     LogError},
    {"msg160", "Task [%s]: table %s and its tracking object %s differ (columns not tracked: %s; columns gone from "
               "the table: %s). A change to an untracked column alone is not sent: prepare the table again (halvard "
               "track prepare).",
     LogWarning},
    {"msg157", "Task [%s]: %s source rows have NULL in a key column; they cannot be copied and stay in the source. "
               "Give them a key, or map a key whose columns are NOT NULL in HV_Flds.",
     LogError},
};

} // namespace

// Key must be a non-null, null-terminated string, since std::strcmp reads it. The match is exact,
// so msg049 and msg0491 stay distinct even though one key starts with the other. The returned
// reference points into kMessages and stays valid for the whole program.
const TServiceMessage& ServiceMessage(const char* Key) {
    for (const TServiceMessage& m : kMessages)
        if (std::strcmp(m.Key, Key) == 0) return m;
    // qFatal does not return, so an unknown key ends the process here rather than yielding an
    // empty or made-up message; that is why the function needs no return after the loop.
    qFatal("unknown service message key %s", Key);
}

// The end pointer lies one past the last entry and is never dereferenced. Walking from begin to
// end visits all 51 entries in the order listed above.
const TServiceMessage* ServiceMessagesBegin() { return std::begin(kMessages); }
const TServiceMessage* ServiceMessagesEnd() { return std::end(kMessages); }
