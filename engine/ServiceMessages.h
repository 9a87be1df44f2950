// The daemon's message catalogue: the language-file key of each run log
// message, its English default and the log category it is written in.
#pragma once

#include "HVCommon.h"

#include <QString>

struct TServiceMessage {
    const char* Key;
    const char* Default;  // UTF-8
    int Category;
};

// The entry of Key; the program stops with a clear message on an unknown key,
// since that is a fault of the program, not of its input.
const TServiceMessage& ServiceMessage(const char* Key);

// Every entry, in the order of the catalogue.
const TServiceMessage* ServiceMessagesBegin();
const TServiceMessage* ServiceMessagesEnd();
