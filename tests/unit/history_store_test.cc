// The history database: the schema brought forward from older versions,
// the bound on its size, a full disk, and a writer killed mid-write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "history/history_schema.h"
#include "history/history_store.h"
#include "test_support.h"

namespace {


// The one integer `sql` selects from the database at `path`, or -1.
int QueryInt(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  // Every failure ends in -1: no database, bad SQL or a query without a row. The expected values
  // are never -1, so a failed lookup can't pass for a good one.
  int value = -1;
  // Opening read-only keeps the helper from creating a missing database or changing the one under
  // test.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW)
      value = sqlite3_column_int(query, 0);
    sqlite3_finalize(query);
  }
  // SQLite may hand back a handle even when opening fails, and closing null does nothing, so this
  // one call serves both paths.
  sqlite3_close(db);
  return value;
}

// Gives each test a new directory. The database itself does not exist until the test creates it,
// either through a store opened with kCreate or through MakeVersionOne.
class HistoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In memory where there is one: the bound test commits a thousand times.
    char pattern[] = "/dev/shm/history-store-test.XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and is
    // copied to dir_ only afterwards.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    path_ = dir_ + "/history.db";
  }
  void TearDown() override { ASSERT_EQ(0, system(("rm -rf " + dir_).c_str())); }

  // Builds a run with one item and no tool exit. Once added it counts as interrupted until End or
  // RecordLaterOutcome supplies an outcome.
  static HistoryRun Run(int n, const std::string& adapter) {
    HistoryRun run;
    run.runId = "run-" + std::to_string(n);
    run.started = "2026-12-16T04:00:00Z";
    run.executable = "fchba-update";
    run.packageDir = "/pkg/p" + std::to_string(n);
    run.packageSha256 = std::string(64, 'a');
    // The adapter name goes into the item twice, so a long name is also how the full-disk and
    // killed-writer tests make a run take more space.
    run.items.push_back({adapter, "0c:0", adapter, "QLE2562", "Boot BIOS ROM", "1.0", "2.0",
                         "upgrade"});
    return run;
  }

  std::string dir_;
  std::string path_;
};

// A database of version 1, as an earlier build left it, with one run.
void MakeVersionOne(const std::string& path) {
  // Stops the migration at version 1 and inserts by plain SQL, because opening a HistoryStore for
  // writing would already bring the schema forward.
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  ASSERT_TRUE(MigrateHistorySchema(db, 0, 1));
  // The run is the first row of a new table, so its id is 1, the number the item's first column
  // refers to. Its tool_exit of 0 is what later reads back as kFlashed.
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(db,
                         "INSERT INTO runs(run_id, started, ended, executable, package_dir, "
                         "package_sha256, force, silent, tool_exit, component_status) VALUES "
                         "('old', '2026-01-01T00:00:00Z', '2026-01-01T00:01:00Z', 'fchba-update', "
                         "'/p/old', 'x', 0, 1, 0, 1);"
                         "INSERT INTO items VALUES (1, 0, 'w', 'p', 'w', 'm', 't', '1', '2', "
                         "'upgrade');",
                         nullptr, nullptr, nullptr));
  sqlite3_close(db);
}

TEST_F(HistoryStoreTest, OlderSchemaIsReadAsItIsAndBroughtForwardByAWriter) {
  MakeVersionOne(path_);
  {
    // The reader lives in its own block so that its connection is closed before the writer opens
    // the same file and changes the schema.
    HistoryStore reader;
    ASSERT_EQ(HistoryStatus::kOpened, reader.Open(path_, HistoryAccess::kRead));
    std::vector<HistoryRun> runs;
    ASSERT_TRUE(reader.Newest(0, &runs));
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(FlashResult::kFlashed, ResultOf(runs[0]));
  }
  HistoryStore writer;
  ASSERT_EQ(HistoryStatus::kOpened, writer.Open(path_, HistoryAccess::kWrite));
  HistoryRun run = Run(2, "w");
  // Add takes a pointer because it fills in the run's id, which RecordLaterOutcome needs on the
  // next line.
  ASSERT_EQ(HistoryStatus::kOpened, writer.Add(&run));
  ASSERT_EQ(HistoryStatus::kOpened, writer.RecordLaterOutcome(run.id, 3));
  std::vector<HistoryRun> runs;
  ASSERT_TRUE(writer.Newest(0, &runs));
  ASSERT_EQ(2u, runs.size());
  // Newest lists the latest run first, so runs[0] is the one just added and runs[1] the migrated
  // one. An outcome given through RecordLaterOutcome is told apart from a flash that ended
  // normally.
  EXPECT_EQ(FlashResult::kRecordedLater, ResultOf(runs[0]));
  EXPECT_EQ(3, runs[0].toolExit);
  EXPECT_EQ("/p/old", runs[1].packageDir);
  ASSERT_EQ(1u, runs[1].items.size());
  EXPECT_EQ("upgrade", runs[1].items[0].action);

  // Read through a separate connection, so this checks the version that reached the file, not what
  // the writer believes.
  EXPECT_EQ(kHistorySchemaVersion, QueryInt(path_, "PRAGMA user_version"));
}

TEST_F(HistoryStoreTest, ReaderOfAnOlderSchemaFindsItsInterruptedFlashes) {
  MakeVersionOne(path_);
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path_.c_str(), &db));
  // The row names neither ended nor tool_exit, which leaves both null: a run cut off before its
  // tool returned. The 'old' run has an exit of 0 and so must not be reported.
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(db,
                         "INSERT INTO runs(run_id, started, executable, package_dir, "
                         "package_sha256, force, silent) VALUES "
                         "('cut', '2026-01-02T00:00:00Z', 'fchba-update', '/p/cut', 'x', 0, 1);",
                         nullptr, nullptr, nullptr));
  sqlite3_close(db);

  HistoryStore reader;
  ASSERT_EQ(HistoryStatus::kOpened, reader.Open(path_, HistoryAccess::kRead));
  std::vector<HistoryRun> uncovered;
  ASSERT_TRUE(reader.UncoveredInterrupted(&uncovered));
  ASSERT_EQ(1u, uncovered.size());
  EXPECT_EQ("cut", uncovered[0].runId);
  // Reading must leave the file at version 1; only a writer may move it forward.
  EXPECT_EQ(1, QueryInt(path_, "PRAGMA user_version"));
}

TEST_F(HistoryStoreTest, KeepsTheNewestRunsAndTheirItemsOnly) {
  HistoryStore store;
  ASSERT_EQ(HistoryStatus::kOpened, store.Open(path_, HistoryAccess::kCreate));
  // Five runs more than are kept: run-0 to run-4 must be dropped, which leaves run-5 as the oldest
  // and the bound plus 4 as the newest number.
  for (int n = 0; n < kHistoryRunsKept + 5; ++n) {
    HistoryRun run = Run(n, "w");
    ASSERT_EQ(HistoryStatus::kOpened, store.Add(&run));
  }
  std::vector<HistoryRun> runs;
  ASSERT_TRUE(store.Newest(0, &runs));
  ASSERT_EQ(static_cast<size_t>(kHistoryRunsKept), runs.size());
  EXPECT_EQ("run-" + std::to_string(kHistoryRunsKept + 4), runs.front().runId);
  EXPECT_EQ("run-5", runs.back().runId);
  EXPECT_EQ(1u, runs.back().items.size());

  // Each run has exactly one item, so the item count equals the run count. Items left behind by
  // dropped runs would push it above the bound.
  EXPECT_EQ(kHistoryRunsKept, QueryInt(path_, "SELECT COUNT(*) FROM items"));
}

TEST_F(HistoryStoreTest, InterruptedRunIsCoveredOnlyByALaterGoodFlashOfEachAdapter) {
  HistoryStore store;
  ASSERT_EQ(HistoryStatus::kOpened, store.Open(path_, HistoryAccess::kCreate));
  // This run is never ended. It has items for both a and b, so a good flash of one adapter alone
  // does not cover it.
  HistoryRun cut = Run(1, "a");
  cut.items.push_back({"b", "", "b", "m", "t", "1", "2", "upgrade"});
  ASSERT_EQ(HistoryStatus::kOpened, store.Add(&cut));

  struct Later {
    const char* adapter;
    int toolExit;
    size_t uncovered;
  };
  // Adapter a flashed badly, then well: b still uncovered; then b well.
  for (const Later& later : {Later{"a", 5, 1}, Later{"a", 0, 1}, Later{"b", 0, 0}}) {
    // The three later runs stay in the store and add up: a and b are covered by separate runs. The
    // failed flash of a has ended, so it does not count as a second interrupted run.
    HistoryRun run = Run(2, later.adapter);
    // Run(2, ...) gives the same runId each time; the suffix keeps them distinct, as in run-2a5,
    // run-2a0 and run-2b0.
    run.runId += later.adapter + std::to_string(later.toolExit);
    ASSERT_EQ(HistoryStatus::kOpened, store.Add(&run));
    ASSERT_EQ(HistoryStatus::kOpened, store.End(run.id, "t", later.toolExit, 1));
    std::vector<HistoryRun> uncovered;
    ASSERT_TRUE(store.UncoveredInterrupted(&uncovered));
    EXPECT_EQ(later.uncovered, uncovered.size()) << later.adapter << later.toolExit;
  }
}

TEST_F(HistoryStoreTest, FullDiskIsReportedAndLosesNothingCommitted) {
  HistoryStore store;
  ASSERT_EQ(HistoryStatus::kOpened, store.Open(path_, HistoryAccess::kCreate));
  HistoryRun first = Run(1, "w");
  ASSERT_EQ(HistoryStatus::kOpened, store.Add(&first));
  // The page limit stands in for a full disk. It is set after the first run is committed, so that
  // there is something to lose.
  ASSERT_TRUE(store.LimitPages(1));
  HistoryStatus status = HistoryStatus::kOpened;
  // Room left in pages already allocated may let a few runs in, so the loop adds until one fails.
  // The bound of 200 turns a limit that has no effect into a failed check instead of an endless
  // loop.
  for (int n = 2; n < 200 && status == HistoryStatus::kOpened; ++n) {
    HistoryRun run = Run(n, std::string(500, 'x'));
    status = store.Add(&run);
  }
  EXPECT_EQ(HistoryStatus::kFull, status);
  EXPECT_EQ("the disk is full", HistoryStatusReason(status));

  HistoryStore reader;
  ASSERT_EQ(HistoryStatus::kOpened, reader.Open(path_, HistoryAccess::kRead));
  std::vector<HistoryRun> runs;
  ASSERT_TRUE(reader.Newest(0, &runs));
  // Calling back() on an empty vector is undefined, so this has to stop the test first.
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ("run-1", runs.back().runId);
}

TEST_F(HistoryStoreTest, WriterKilledMidWriteLeavesEveryCommittedRun) {
  std::string marker = dir_ + "/committed";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, and uses no ASSERT, which would only return from the test body
  // and let a second copy of the test program carry on.
  if (child == 0) {
    HistoryStore store;
    if (store.Open(path_, HistoryAccess::kCreate) != HistoryStatus::kOpened) _exit(1);
    for (int n = 0;; ++n) {
      HistoryRun run = Run(n, std::string(2000, 'x'));
      if (store.Add(&run) != HistoryStatus::kOpened) _exit(2);
      // Tells the test how many runs are committed for sure.
      if (n == 20) close(creat(marker.c_str(), 0600));
    }
  }
  while (access(marker.c_str(), F_OK) != 0) usleep(1000);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // Proves that the signal ended the child. A child that gave up by itself with exit code 1 or 2
  // fails here.
  ASSERT_TRUE(WIFSIGNALED(status));

  HistoryStore store;
  ASSERT_EQ(HistoryStatus::kOpened, store.Open(path_, HistoryAccess::kWrite));
  std::vector<HistoryRun> runs;
  ASSERT_TRUE(store.Newest(0, &runs));
  EXPECT_GE(runs.size(), 21u);
  // The numbers must run down to run-0 without a gap: with 25 runs, runs[0] is run-24 and runs[24]
  // is run-0. A lost run would shift the names after it.
  for (size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ("run-" + std::to_string(runs.size() - 1 - i), runs[i].runId);
}

}  // namespace
