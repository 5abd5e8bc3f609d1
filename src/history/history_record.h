// The plain records of the update history: one flashing run and the
// firmware items it was to write.
#ifndef FCHBA_HISTORY_HISTORY_RECORD_H_
#define FCHBA_HISTORY_HISTORY_RECORD_H_

#include <cstdint>
#include <string>
#include <vector>

// One firmware item of an adapter, as the run decided it.
struct HistoryItem {
  std::string wwn;
  std::string pci;
  std::string adapter;  // the key later flashes of the same adapter share
  std::string model;
  std::string itemType;
  std::string activeVersion;
  std::string packageVersion;
  std::string action;
};

// How a run's flash ended, as far as the history knows.
enum class FlashResult {
  kFlashed,        // the tool ended with 0
  kFailed,         // the tool ended otherwise
  kInterrupted,    // neither the run nor a later one saw the tool end
  kRecordedLater,  // the run was killed; a later run found the tool's code
};

const char* FlashResultName(FlashResult result);

// One flashing run. Times are UTC, "YYYY-MM-DDTHH:MM:SSZ".
struct HistoryRun {
  int64_t id = 0;  // the database's row, assigned when added
  std::string runId;
  std::string started;
  std::string ended;  // empty while unknown
  std::string executable;
  std::string packageDir;
  std::string packageSha256;
  bool force = false;
  bool silent = false;
  int toolExit = -1;         // -1 while unknown
  int componentStatus = -1;  // -1 while unknown
  bool outcomeRecordedLater = false;
  std::vector<HistoryItem> items;
};

FlashResult ResultOf(const HistoryRun& run);

// The last part of the package directory: the package's name.
std::string PackageName(const HistoryRun& run);

#endif  // FCHBA_HISTORY_HISTORY_RECORD_H_
