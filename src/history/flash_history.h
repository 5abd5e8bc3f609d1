// The update history as a run sees it: the warning about earlier flashes
// that never finished, and the record of this run's own flash.
#ifndef FCHBA_HISTORY_FLASH_HISTORY_H_
#define FCHBA_HISTORY_FLASH_HISTORY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "model/records.h"
#include "os/component_log.h"

// Every run, before anything else: unless a flash holds the lock now,
// records the tool exit codes that killed runs left behind, then logs one
// warning per interrupted flash that no later flash of its adapters ended
// well. Silent when there is no history or it cannot be read.
void WarnOfInterruptedFlashes(CComponentLog* log);

// The record of one flashing run, committed before its tool starts.
class FlashRecording {
 public:
  // Records the run and its items; a history that cannot be used is
  // logged as a warning and the run goes on without it.
  // The items are the evaluated devices of `info`, the adapters those of
  // the same discovery.
  void Begin(CComponentLog* log, const DiscoveryInfo& info,
             const std::vector<AdapterRecord>& adapters, bool force, bool silent);
  // The end of the run: the tool's exit code and `componentStatus`.
  void End(int componentStatus);

 private:
  HistoryStore store_;
  int64_t id_ = 0;
  std::string exitFile_;
  bool active_ = false;
};

#endif  // FCHBA_HISTORY_FLASH_HISTORY_H_
