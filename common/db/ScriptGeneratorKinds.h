// The script generators of each kind of database; ScriptGenerator::ForKind
// is the way in.
#pragma once

#include "ScriptGenerator.h"

std::unique_ptr<ScriptGenerator> SqlServerScriptGenerator();
std::unique_ptr<ScriptGenerator> PostgreSqlScriptGenerator();
std::unique_ptr<ScriptGenerator> SqliteScriptGenerator();
