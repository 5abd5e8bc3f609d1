/*
 * Derives a run's result and package name from its stored fields.
 */
#include "history/history_record.h"

const char* FlashResultName(FlashResult result) {
  switch (result) {
    case FlashResult::kFlashed:
      return "flashed";
    case FlashResult::kFailed:
      return "failed";
    case FlashResult::kInterrupted:
      return "interrupted";
    case FlashResult::kRecordedLater:
      return "outcome recorded later";
  }
  return "interrupted";
}

FlashResult ResultOf(const HistoryRun& run) {
  // Tested first, since RecordLaterOutcome leaves `ended` empty and the run would otherwise pass
  // for interrupted.
  if (run.outcomeRecordedLater) return FlashResult::kRecordedLater;
  if (run.ended.empty()) return FlashResult::kInterrupted;
  return run.toolExit == 0 ? FlashResult::kFlashed : FlashResult::kFailed;
}

std::string PackageName(const HistoryRun& run) {
  // "/opt/pkg/" gives "pkg", while "/" stays "/" and an empty directory stays empty.
  std::string dir = run.packageDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string::size_type slash = dir.rfind('/');
  return slash == std::string::npos || dir.size() == 1 ? dir : dir.substr(slash + 1);
}
