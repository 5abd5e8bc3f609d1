// The layout of the history database and its steps forward. The version
// lives in PRAGMA user_version: 0 for a new file, one step per version.
#ifndef FCHBA_HISTORY_HISTORY_SCHEMA_H_
#define FCHBA_HISTORY_HISTORY_SCHEMA_H_

struct sqlite3;

// The version this build writes.
extern const int kHistorySchemaVersion;

// Brings a database of version `from` (0 to kHistorySchemaVersion) to
// version `to`, inside the caller's transaction. False on any error.
bool MigrateHistorySchema(sqlite3* db, int from, int to);

#endif  // FCHBA_HISTORY_HISTORY_SCHEMA_H_
