// The update history's cost to a flashing run and to its reader, in a
// temporary directory holding a history of 1,000 runs:
//   run: the warning check, the record before the tool and its end, in the
//        component's own CPU time (the same calls Run() makes);
//   shell: the tool's shell with and without the exit-code record around
//        it, in the children's CPU time (the extra subshell);
//   reader: fchba-history's work (open read-only, read, format the table).
// Prints one line per measure: the median over the rounds, in ms.
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "components/flash_engine.h"
#include "history/flash_history.h"
#include "history/history_listing.h"
#include "history/history_store.h"
#include "history/tool_exit_file.h"
#include "base/base_cmp.h"

namespace {

const int kRounds = 51;

double ProcessCpuMs() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double ChildrenCpuMs() {
  rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void AddDevice(CBaseCmp* component) {
  AdapterRecord adapter;
  snprintf(adapter.portWwn, sizeof(adapter.portWwn), "21:00:00:24:ff:4e:5a:6b");
  component->adapters.push_back(adapter);
  DeviceRecord device;
  device.device_id = L"1077.2532.1077.015d";
  device.product_id = L"QLE2562";
  FirmwareItem item;
  item.type = L"Boot BIOS ROM";
  item.version = L"3.00";
  item.active_version = L"2.02";
  item.action = L"upgrade";
  device.fw_items.push_back(item);
  component->discoveryInfo.devices.push_back(device);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/history-bench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  std::string dir = pattern;
  CBaseCmp component(dir + "/Component.log");
  component.log.set_silent(true);
  AddDevice(&component);

  // 1,000 runs before the rounds: the bound is reached at once.
  for (int i = 0; i < kHistoryRunsKept; ++i) {
    FlashRecording recording;
    recording.Begin(&component.log, component.discoveryInfo, component.adapters, false, false);
    recording.End(1);
  }

  std::vector<double> run, plainShell, recordedShell, reader;
  for (int round = 0; round < kRounds; ++round) {
    double start = ProcessCpuMs();
    WarnOfInterruptedFlashes(&component.log);
    FlashRecording recording;
    recording.Begin(&component.log, component.discoveryInfo, component.adapters, false, false);
    recording.End(1);
    run.push_back(ProcessCpuMs() - start);

    double children = ChildrenCpuMs();
    ShellExitCode("true 1>>/dev/null", -1);
    plainShell.push_back(ChildrenCpuMs() - children);
    ArmToolExitFile(dir + "/flash-exit-bench");
    children = ChildrenCpuMs();
    ShellExitCode("true 1>>/dev/null", -1);
    recordedShell.push_back(ChildrenCpuMs() - children);
    DisarmToolExitFile();

    start = ProcessCpuMs();
    HistoryStore store;
    std::vector<HistoryRun> runs;
    if (store.Open(dir + "/history.db", HistoryAccess::kRead) != HistoryStatus::kOpened ||
        !store.Newest(0, &runs) || runs.size() != static_cast<size_t>(kHistoryRunsKept))
      return 1;
    std::string table = HistoryTable(runs);
    reader.push_back(ProcessCpuMs() - start);
  }
  printf("run CPU ms (history calls of one flashing run): %.2f\n", Median(run));
  printf("tool shell CPU ms: plain %.2f, with the exit-code record %.2f\n", Median(plainShell),
         Median(recordedShell));
  printf("reader CPU ms (1,000 runs, table): %.2f\n", Median(reader));
  return system(("rm -rf " + dir).c_str()) == 0 ? 0 : 1;
}
