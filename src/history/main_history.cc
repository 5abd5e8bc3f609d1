// fchba-history: the host's update history, newest first. Only reads: the
// database is opened read-only and the flash lock is never taken, so a
// flash in progress is neither slowed nor stopped.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "history/history_listing.h"
#include "history/history_store.h"
#include "os/component_log.h"

namespace {

enum ExitStatus { kListed = 0, kUnusable = 1, kUsage = 2 };

void PrintUsage(FILE* to) {
  fputs("usage: fchba-history [--json] [--last N] [--file PATH]\n", to);
}

// A count of 1 or more, digits only.
bool ParseCount(const char* text, int* count) {
  // Nine digits at most keep atoi within int: 999999999 fits, while ten digits could overflow.
  if (text == nullptr || *text == '\0' || strlen(text) > 9) return false;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  *count = atoi(text);
  // Zero is refused because Newest takes a limit of 0 as all runs, so "--last 0" would list
  // everything.
  return *count > 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  int last = 0;
  std::string path = HistoryPath(kComponentLogPath);
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (strcmp(argv[i], "--last") == 0 && ParseCount(i + 1 < argc ? argv[i + 1] : nullptr, &last)) {
      // Skips the count just parsed. A missing or bad count fails the condition above instead,
      // matches no later option and ends in the usage error.
      ++i;
    } else if (strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else if (strcmp(argv[i], "--help") == 0) {
      PrintUsage(stdout);
      return kListed;
    } else {
      PrintUsage(stderr);
      return kUsage;
    }
  }

  HistoryStore store;
  HistoryStatus status = store.Open(path, HistoryAccess::kRead);
  std::vector<HistoryRun> runs;
  std::vector<HistoryRun> interrupted;
  if (status == HistoryStatus::kMissing) {
    // With --json a missing database is no early exit: both lists stay empty and HistoryJson still
    // gets them to print.
    if (!json) {
      printf("No update history on this host (%s does not exist).\n", path.c_str());
      return kListed;
    }
  } else if (status != HistoryStatus::kOpened || !store.Newest(last, &runs) ||
             (json && !store.UncoveredInterrupted(&interrupted))) {
    // A status of kOpened here means that a query failed after a good open, so kUnavailable
    // supplies the reason.
    fprintf(stderr, "fchba-history: %s: %s\n", path.c_str(),
            HistoryStatusReason(status == HistoryStatus::kOpened ? HistoryStatus::kUnavailable
                                                                 : status)
                .c_str());
    return kUnusable;
  }
  // Filled only for --json, the one case that runs UncoveredInterrupted; the table does not use
  // it.
  std::set<int64_t> unresolved;
  for (const HistoryRun& run : interrupted) unresolved.insert(run.id);
  fputs(json ? HistoryJson(runs, unresolved).c_str() : HistoryTable(runs).c_str(), stdout);
  return kListed;
}
