// The daemon's message catalogue: the language-file key of each run log
// message, its English default and the log category it is written in.
#pragma once

#include <QString>

struct TServiceMessage {
    const char* Key;
    const char* Default;  // UTF-8
    int Category;
};

// Run log categories (the switch of category n is "Log" + (n + 1)).
enum TLogCategory {
    LogBeginEnd = 0,
    LogDbAdmin = 1,
    LogDbRuntime = 2,
    LogFolderAdmin = 3,
    LogFolderRuntime = 4,
    LogFileAdmin = 5,
    LogFileRuntime = 6,
    LogWarning = 7,
    LogError = 8,
    LogFault = 9,
    LogDebug = 10,
};

// The entry of Key; the program stops with a clear message on an unknown key,
// since that is a fault of the program, not of its input.
const TServiceMessage& ServiceMessage(const char* Key);

// Every entry, in the order of the catalogue.
const TServiceMessage* ServiceMessagesBegin();
const TServiceMessage* ServiceMessagesEnd();
