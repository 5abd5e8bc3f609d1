/*
 * Keeps flashing runs and their firmware items in an SQLite file beside the log. Open comes first:
 * it vets the file, creates it or brings its schema forward where the access allows, and sets db_
 * and version_, on which the queries depend. Add stores a run without an outcome, and End or
 * RecordLaterOutcome fills that in later. Failed opens and writes mostly go through Fail, which
 * undoes an open transaction and turns the SQLite code into a HistoryStatus; the reading methods
 * return false instead.
 */
#include "history/history_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "history/history_schema.h"

// Add uses this as an OFFSET into the runs, newest first.
const int kHistoryRunsKept = 1000;

namespace {

// Readers wait this long for a writer; writes take milliseconds.
const int kBusyTimeoutMs = 10000;

// A prepared statement, finalized when it goes.
class Statement {
 public:
  // A failed prepare leaves stmt_ null, and the first Step reports it as SQLITE_ERROR; callers
  // therefore bind without checking and test only the step's code.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  void Bind(int at, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not outlive this call.
    sqlite3_bind_text(stmt_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Bind(int at, int64_t value) { sqlite3_bind_int64(stmt_, at, value); }
  // Unknown numbers (-1) are stored as NULL.
  void BindKnown(int at, int value) {
    if (value < 0) {
      sqlite3_bind_null(stmt_, at);
    } else {
      sqlite3_bind_int(stmt_, at, value);
    }
  }
  int Step() { return stmt_ == nullptr ? SQLITE_ERROR : sqlite3_step(stmt_); }
  // A stepped statement must be reset before it takes new values. sqlite3_reset keeps the old
  // ones, so they are cleared to NULL as well.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::string Text(int column) const {
    // Fetched before its length, because this call may convert the value and sqlite3_column_bytes
    // then counts the converted form. NULL reads as an empty string, which is how a run without an
    // end gets an empty `ended`.
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(text),
                                         static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  // The inverse of BindKnown: NULL comes back as -1, so an unknown code stays distinct from a
  // stored 0. Int would read both as 0.
  int Known(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL ? -1
                                                             : sqlite3_column_int(stmt_, column);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// An extended code holds its primary code in the low byte: SQLITE_CORRUPT_INDEX is 779, and 779 &
// 0xff is 11, SQLITE_CORRUPT.
bool IsDamage(int code) {
  int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// ReadRun takes these by position, 0 to 10, so the two must change together. The recorded-later
// flag is left out because a version 1 file lacks it; each query adds the column, or a literal 0,
// as column 11.
const char kRunColumns[] =
    "id, run_id, started, ended, executable, package_dir, package_sha256, force, silent, "
    "tool_exit, component_status";

void ReadRun(const Statement& row, HistoryRun* run) {
  run->id = row.Int(0);
  run->runId = row.Text(1);
  run->started = row.Text(2);
  run->ended = row.Text(3);
  run->executable = row.Text(4);
  run->packageDir = row.Text(5);
  run->packageSha256 = row.Text(6);
  run->force = row.Int(7) != 0;
  run->silent = row.Int(8) != 0;
  run->toolExit = row.Known(9);
  run->componentStatus = row.Known(10);
  run->outcomeRecordedLater = row.Int(11) != 0;
}

// Appends every run that `sql` selects (kRunColumns, then the flag).
bool ReadRuns(sqlite3* db, const std::string& sql, std::vector<HistoryRun>* runs) {
  Statement query(db, sql.c_str());
  int code;
  while ((code = query.Step()) == SQLITE_ROW) {
    runs->emplace_back();
    ReadRun(query, &runs->back());
  }
  // Only SQLITE_DONE means the rows ran out. After an error the runs appended so far stay in the
  // vector; `items` is not filled here in either case.
  return code == SQLITE_DONE;
}

}  // namespace

// "/var/log/a.log" gives "/var/log/history.db"; a log path without a slash gives "history.db" in
// the working directory.
std::string HistoryPath(const std::string& logPath) {
  std::string::size_type slash = logPath.rfind('/');
  return (slash == std::string::npos ? std::string() : logPath.substr(0, slash + 1)) + "history.db";
}

std::string HistoryStatusReason(HistoryStatus status) {
  switch (status) {
    case HistoryStatus::kOpened:
      return "it is in use";
    case HistoryStatus::kMissing:
      return "history.db does not exist";
    case HistoryStatus::kNoDirectory:
      return "its directory does not exist";
    case HistoryStatus::kLink:
      return "history.db is a symbolic link";
    case HistoryStatus::kNotRegularFile:
      return "history.db is not a regular file";
    case HistoryStatus::kForeignOwner:
      return "history.db belongs to another user";
    case HistoryStatus::kDamaged:
      return "history.db is damaged";
    case HistoryStatus::kNewerSchema:
      return "history.db was written by a newer version of this program";
    case HistoryStatus::kFull:
      return "the disk is full";
    case HistoryStatus::kUnavailable:
      break;
  }
  return "history.db cannot be opened or written";
}

HistoryStore::~HistoryStore() { Close(); }

// Closing a null handle does nothing, so Open and the destructor may call this whether or not a
// database is open.
void HistoryStore::Close() {
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool HistoryStore::Exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The code comes in as an argument because the ROLLBACK replaces the connection's last error.
// Autocommit is off only inside a transaction, so outside one nothing is rolled back.
HistoryStatus HistoryStore::Fail(int code) {
  if (db_ != nullptr && !sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  if ((code & 0xff) == SQLITE_FULL) return HistoryStatus::kFull;
  if (IsDamage(code)) return HistoryStatus::kDamaged;
  return HistoryStatus::kUnavailable;
}

HistoryStatus HistoryStore::Create(const std::string& path) {
  // Made under another name and linked into place complete, so that no
  // run ever meets a half-made history.db.
  std::string fresh = path + ".new-" + std::to_string(getpid());
  // A leftover of an earlier process with the same id would make O_EXCL fail below.
  unlink(fresh.c_str());
  int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return HistoryStatus::kNoDirectory;
  if (fd < 0) return errno == ENOSPC ? HistoryStatus::kFull : HistoryStatus::kUnavailable;
  close(fd);
  sqlite3* db = nullptr;
  bool made = sqlite3_open_v2(fresh.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  int code = SQLITE_OK;
  if (made) {
    // Exec and Fail work on db_, so the new file's handle stands in for it here and is swapped out
    // again to be closed before the link is made.
    std::swap(db_, db);
    made = Exec("PRAGMA synchronous = FULL") && Exec("BEGIN IMMEDIATE") &&
           MigrateHistorySchema(db_, 0, kHistorySchemaVersion) && Exec("COMMIT");
    code = sqlite3_extended_errcode(db_);
    if (!made) Fail(code);
    std::swap(db_, db);
  }
  sqlite3_close_v2(db);
  // link never replaces an existing file, as rename would. EEXIST means another run put its
  // history there first, and that one is then opened.
  bool linked = made && (link(fresh.c_str(), path.c_str()) == 0 || errno == EEXIST);
  unlink(fresh.c_str());
  if (!made) return (code & 0xff) == SQLITE_FULL ? HistoryStatus::kFull : HistoryStatus::kUnavailable;
  if (!linked) return HistoryStatus::kUnavailable;
  // kWrite rather than kCreate: if the file has vanished again, Open answers kMissing instead of
  // coming back here.
  return Open(path, HistoryAccess::kWrite);
}

HistoryStatus HistoryStore::Open(const std::string& path, HistoryAccess access) {
  Close();
  struct stat status;
  // lstat describes a link itself rather than its target, which the kLink answer needs.
  if (lstat(path.c_str(), &status) != 0) {
    if (errno == ENOTDIR) return HistoryStatus::kNoDirectory;
    if (errno != ENOENT) return HistoryStatus::kUnavailable;
    return access == HistoryAccess::kCreate ? Create(path) : HistoryStatus::kMissing;
  }
  if (S_ISLNK(status.st_mode)) return HistoryStatus::kLink;
  if (!S_ISREG(status.st_mode)) return HistoryStatus::kNotRegularFile;
  if (status.st_uid != geteuid()) return HistoryStatus::kForeignOwner;
  // Never written so by this program: a file cut short.
  if (status.st_size == 0) return HistoryStatus::kDamaged;
  bool writing = access != HistoryAccess::kRead;
  if (writing && (status.st_mode & 07777) != 0600) chmod(path.c_str(), 0600);

  int flags = (writing ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOFOLLOW;
  // SQLite usually hands out a handle even when opening fails, hence the Close.
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    Close();
    return HistoryStatus::kUnavailable;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  int code = SQLITE_OK;
  {
    // Opening does not yet read the file; this first query does, so a file that is no database
    // shows up here as SQLITE_NOTADB. The block finalizes the statement before any Close.
    Statement query(db_, "PRAGMA user_version");
    code = query.Step();
    if (code == SQLITE_ROW) version_ = static_cast<int>(query.Int(0));
  }
  if (code != SQLITE_ROW) {
    HistoryStatus failed = Fail(sqlite3_extended_errcode(db_));
    Close();
    return failed;
  }
  if (version_ > kHistorySchemaVersion) {
    Close();
    return HistoryStatus::kNewerSchema;
  }
  if (!writing) return HistoryStatus::kOpened;

  bool checked = Exec("PRAGMA synchronous = FULL");
  // The whole file is checked once per flash, before its record; the
  // other writers' statements report damage as they meet it.
  if (checked && access == HistoryAccess::kCreate) {
    Statement check(db_, "PRAGMA quick_check(1)");
    checked = check.Step() == SQLITE_ROW && check.Text(0) == "ok";
    // SQLITE_ROW as the last code means the check ran and found something other than "ok". An
    // error that is not itself damage, such as a lock held past the timeout, proves nothing about
    // the file and must not become kDamaged, on which FlashRecording::Begin moves the history
    // aside.
    if (!checked && sqlite3_errcode(db_) != SQLITE_ROW && !IsDamage(sqlite3_extended_errcode(db_))) {
      HistoryStatus failed = Fail(sqlite3_extended_errcode(db_));
      Close();
      return failed;
    }
    if (!checked) {
      Close();
      return HistoryStatus::kDamaged;
    }
  }
  if (checked && version_ < kHistorySchemaVersion) {
    checked = Exec("BEGIN IMMEDIATE");
    if (checked) {
      // Read again under the write lock, since another process may have migrated the file
      // meanwhile. If both saw version 1 and the other finished first, this reads 2 and no step is
      // run twice.
      Statement again(db_, "PRAGMA user_version");
      checked = again.Step() == SQLITE_ROW;
      int current = checked ? static_cast<int>(again.Int(0)) : 0;
      checked = checked && MigrateHistorySchema(db_, current, kHistorySchemaVersion);
    }
    checked = checked && Exec("COMMIT");
    if (checked) version_ = kHistorySchemaVersion;
  }
  if (!checked) {
    HistoryStatus failed = Fail(sqlite3_extended_errcode(db_));
    Close();
    return failed;
  }
  return HistoryStatus::kOpened;
}

// Growth beyond the limit fails with SQLITE_FULL, which Fail reports as kFull.
bool HistoryStore::LimitPages(int pages) {
  std::string pragma = "PRAGMA max_page_count = " + std::to_string(pages);
  return Exec(pragma.c_str());
}

// Stores the run, its items and the pruning in one transaction, so a failure keeps none of them.
// `ended` and `tool_exit` stay NULL, which makes the run count as interrupted until an outcome is
// written. run->id is valid only when kOpened is returned.
HistoryStatus HistoryStore::Add(HistoryRun* run) {
  // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
  // halfway through.
  if (!Exec("BEGIN IMMEDIATE")) return Fail(sqlite3_extended_errcode(db_));
  {
    Statement insert(db_,
                     "INSERT INTO runs(run_id, started, executable, package_dir, package_sha256, "
                     "force, silent) VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, run->runId);
    insert.Bind(2, run->started);
    insert.Bind(3, run->executable);
    insert.Bind(4, run->packageDir);
    insert.Bind(5, run->packageSha256);
    insert.Bind(6, int64_t{run->force});
    insert.Bind(7, int64_t{run->silent});
    if (insert.Step() != SQLITE_DONE) return Fail(sqlite3_extended_errcode(db_));
    run->id = sqlite3_last_insert_rowid(db_);

    Statement item(db_,
                   "INSERT INTO items(run, position, wwn, pci, adapter, model, item_type, "
                   "active_version, package_version, action) VALUES (?,?,?,?,?,?,?,?,?,?)");
    for (size_t i = 0; i < run->items.size(); ++i) {
      const HistoryItem& it = run->items[i];
      item.Reset();
      item.Bind(1, run->id);
      item.Bind(2, static_cast<int64_t>(i));
      item.Bind(3, it.wwn);
      item.Bind(4, it.pci);
      item.Bind(5, it.adapter);
      item.Bind(6, it.model);
      item.Bind(7, it.itemType);
      item.Bind(8, it.activeVersion);
      item.Bind(9, it.packageVersion);
      item.Bind(10, it.action);
      if (item.Step() != SQLITE_DONE) return Fail(sqlite3_extended_errcode(db_));
    }
    // Bounded: the oldest runs beyond the kept number go with this one.
    for (const char* sql :
         {"DELETE FROM items WHERE run <= (SELECT id FROM runs ORDER BY id DESC LIMIT 1 OFFSET ?)",
          "DELETE FROM runs WHERE id <= (SELECT id FROM runs ORDER BY id DESC LIMIT 1 OFFSET ?)"}) {
      // With 1001 runs, OFFSET 1000 picks the oldest id and that run goes; with fewer the subquery
      // is NULL and nothing matches. Items go first because their cutoff is looked up in runs,
      // which the second statement shortens.
      Statement prune(db_, sql);
      prune.Bind(1, int64_t{kHistoryRunsKept});
      if (prune.Step() != SQLITE_DONE) return Fail(sqlite3_extended_errcode(db_));
    }
  }
  if (!Exec("COMMIT")) return Fail(sqlite3_extended_errcode(db_));
  return HistoryStatus::kOpened;
}

// A single UPDATE commits by itself. An id that matches no row still ends in SQLITE_DONE and so
// returns kOpened.
HistoryStatus HistoryStore::End(int64_t id, const std::string& ended, int toolExit,
                                int componentStatus) {
  Statement update(db_, "UPDATE runs SET ended = ?, tool_exit = ?, component_status = ? WHERE id = ?");
  update.Bind(1, ended);
  update.BindKnown(2, toolExit);
  update.BindKnown(3, componentStatus);
  update.Bind(4, id);
  return update.Step() == SQLITE_DONE ? HistoryStatus::kOpened
                                      : Fail(sqlite3_extended_errcode(db_));
}

// Leaves `ended` NULL, as the time is not known; the flag is what takes the run out of Unfinished
// and UncoveredInterrupted.
HistoryStatus HistoryStore::RecordLaterOutcome(int64_t id, int toolExit) {
  Statement update(db_,
                   "UPDATE runs SET tool_exit = ?, outcome_recorded_later = 1 WHERE id = ?");
  update.BindKnown(1, toolExit);
  update.Bind(2, id);
  return update.Step() == SQLITE_DONE ? HistoryStatus::kOpened
                                      : Fail(sqlite3_extended_errcode(db_));
}

// Names the version 2 column outright, so it needs a store opened for writing, where Open has
// migrated the file.
bool HistoryStore::Unfinished(std::vector<HistoryRun>* runs) {
  std::string sql = std::string("SELECT ") + kRunColumns +
                    ", outcome_recorded_later FROM runs WHERE ended IS NULL AND "
                    "outcome_recorded_later = 0 ORDER BY id";
  return ReadRuns(db_, sql, runs);
}

bool HistoryStore::UncoveredInterrupted(std::vector<HistoryRun>* runs) {
  // A file without tables has no runs; a reader of a version 1 file, which
  // it cannot bring forward, knows of no outcome recorded later.
  if (version_ == 0) return true;
  bool later = version_ >= 2;
  // A run is covered once each of its items has a later run with tool exit 0 for the same adapter;
  // the item type is not compared. If a run wrote to A and B and only A was flashed well since, it
  // is still returned. A run without items can never be covered. Exit codes stored by
  // RecordLaterOutcome count too.
  std::string sql =
      std::string("SELECT ") + kRunColumns + (later ? ", outcome_recorded_later" : ", 0") +
      " FROM runs r WHERE ended IS NULL AND " + (later ? "outcome_recorded_later = 0" : "1") +
      " AND (NOT EXISTS (SELECT 1 FROM items WHERE run = r.id) OR EXISTS ("
      "  SELECT 1 FROM items i WHERE i.run = r.id AND NOT EXISTS ("
      "   SELECT 1 FROM items j JOIN runs s ON s.id = j.run"
      "   WHERE j.adapter = i.adapter AND j.run > r.id AND s.tool_exit = 0)))"
      " ORDER BY id";
  return ReadRuns(db_, sql, runs);
}

bool HistoryStore::Newest(int limit, std::vector<HistoryRun>* runs) {
  // A reader cannot bring an older file forward: a column it lacks reads
  // as its default.
  std::string sql = std::string("SELECT ") + kRunColumns +
                    (version_ >= 2 ? ", outcome_recorded_later" : ", 0") +
                    " FROM runs ORDER BY id DESC LIMIT ?";
  // Without tables the SELECT could not be prepared and an empty history would look like a
  // failure.
  if (version_ == 0) return true;
  Statement query(db_, sql.c_str());
  // SQLite takes a negative LIMIT as none, so a limit of 0 or less returns every run.
  query.Bind(1, int64_t{limit > 0 ? limit : -1});
  Statement items(db_,
                  "SELECT wwn, pci, adapter, model, item_type, active_version, package_version, "
                  "action FROM items WHERE run = ? ORDER BY position");
  int code;
  while ((code = query.Step()) == SQLITE_ROW) {
    runs->emplace_back();
    HistoryRun& run = runs->back();
    ReadRun(query, &run);
    // One prepared statement serves all runs, so it is reset before each new id is bound.
    items.Reset();
    items.Bind(1, run.id);
    int itemCode;
    while ((itemCode = items.Step()) == SQLITE_ROW) {
      run.items.push_back({items.Text(0), items.Text(1), items.Text(2), items.Text(3),
                           items.Text(4), items.Text(5), items.Text(6), items.Text(7)});
    }
    if (itemCode != SQLITE_DONE) return false;
  }
  return code == SQLITE_DONE;
}
