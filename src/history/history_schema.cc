#include "history/history_schema.h"

#include <sqlite3.h>

#include <string>

namespace {

// kSteps[n] takes version n to n + 1. Steps are never edited once shipped:
// hosts hold databases of every version.
const char* const kSteps[] = {
    // 1: runs and their items.
    "CREATE TABLE runs("
    " id INTEGER PRIMARY KEY,"
    " run_id TEXT NOT NULL UNIQUE,"
    " started TEXT NOT NULL,"
    " ended TEXT,"
    " executable TEXT NOT NULL,"
    " package_dir TEXT NOT NULL,"
    " package_sha256 TEXT NOT NULL,"
    " force INTEGER NOT NULL,"
    " silent INTEGER NOT NULL,"
    " tool_exit INTEGER,"
    " component_status INTEGER);"
    "CREATE TABLE items("
    " run INTEGER NOT NULL,"
    " position INTEGER NOT NULL,"
    " wwn TEXT NOT NULL,"
    " pci TEXT NOT NULL,"
    " adapter TEXT NOT NULL,"
    " model TEXT NOT NULL,"
    " item_type TEXT NOT NULL,"
    " active_version TEXT NOT NULL,"
    " package_version TEXT NOT NULL,"
    " action TEXT NOT NULL,"
    " PRIMARY KEY(run, position)) WITHOUT ROWID;",
    // 2: a killed run's tool exit code found by a later run is told apart
    // from one its own run saw; the warning's lookup by adapter.
    "ALTER TABLE runs ADD COLUMN outcome_recorded_later INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX items_by_adapter ON items(adapter, run);",
};

}  // namespace

const int kHistorySchemaVersion = sizeof(kSteps) / sizeof(kSteps[0]);

bool MigrateHistorySchema(sqlite3* db, int from, int to) {
  if (from < 0 || to > kHistorySchemaVersion || from > to) return false;
  for (int version = from; version < to; ++version) {
    if (sqlite3_exec(db, kSteps[version], nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  }
  std::string setVersion = "PRAGMA user_version = " + std::to_string(to);
  return sqlite3_exec(db, setVersion.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}
