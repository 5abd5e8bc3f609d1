// The history database of one host: an SQLite file, mode 0600, of the user
// running the component. Every change is one transaction, written through
// to the disk (synchronous=FULL) before it returns, so that a crash at any
// point leaves the last committed state. Readers and writers wait on each
// other through SQLite's busy timeout.
#ifndef FCHBA_HISTORY_HISTORY_STORE_H_
#define FCHBA_HISTORY_HISTORY_STORE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_record.h"

struct sqlite3;

// "history.db" in the directory of `logPath`.
std::string HistoryPath(const std::string& logPath);

// The number of flashing runs kept; older ones go when a new one is added.
extern const int kHistoryRunsKept;

enum class HistoryAccess {
  kRead,    // read-only; a missing file stays missing
  kWrite,   // read-write; a missing file stays missing
  kCreate,  // read-write, the whole file checked; a missing file is made
};

enum class HistoryStatus {
  kOpened,
  kMissing,
  kNoDirectory,   // its directory is missing or not a directory
  kLink,
  kNotRegularFile,
  kForeignOwner,
  kDamaged,       // not a database, or a damaged one
  kNewerSchema,   // written by a newer build
  kFull,          // the disk, or the file's page limit, is full
  kUnavailable,   // anything else: permissions, a full disk, I/O errors
};

// The REASON of the operator's warning for `status`.
std::string HistoryStatusReason(HistoryStatus status);

class HistoryStore {
 public:
  HistoryStore() = default;
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  HistoryStatus Open(const std::string& path, HistoryAccess access);
  bool opened() const { return db_ != nullptr; }

  // Caps the file at `pages` pages (tests of a full disk).
  bool LimitPages(int pages);

  // Adds `run` and its items and drops all but the newest kHistoryRunsKept
  // runs, in one transaction; sets run->id.
  HistoryStatus Add(HistoryRun* run);
  // The end of the run `id`, seen by the run itself.
  HistoryStatus End(int64_t id, const std::string& ended, int toolExit, int componentStatus);
  // The tool exit code of the killed run `id`, found by a later run.
  HistoryStatus RecordLaterOutcome(int64_t id, int toolExit);

  // Runs whose tool nobody has seen end, oldest first, without items.
  bool Unfinished(std::vector<HistoryRun>* runs);
  // Of those, the ones no later flash ending with 0 has covered: each of
  // their adapters flashed again since.
  bool UncoveredInterrupted(std::vector<HistoryRun>* runs);
  // The newest `limit` runs (all when 0) with their items, newest first.
  bool Newest(int limit, std::vector<HistoryRun>* runs);

 private:
  HistoryStatus Create(const std::string& path);
  HistoryStatus Fail(int code);
  bool Exec(const char* sql);
  void Close();

  sqlite3* db_ = nullptr;
  int version_ = 0;
};

#endif  // FCHBA_HISTORY_HISTORY_STORE_H_
