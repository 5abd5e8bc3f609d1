#include "components/brocade/brocade_component.h"

#include <unistd.h>

#include <vector>

#include "components/boot_rom_evaluation.h"
#include "components/brocade/kernel_release.h"
#include "components/flash_engine.h"
#include "model/exit_status.h"
#include "text/regex.h"
#include "text/text.h"

namespace BrocadeComp {

namespace {

// bcu's exit codes: any failure fails the run.
const FlashResultRule kFlashResults[] = {
    {0, 0, kStatusFlashed, nullptr},
    {1, 255, kStatusFailed, nullptr},
};

}  // namespace

// The greedy lead leaves the last four-number run to the group.
const wchar_t kRomVersionPattern[] = L".*(\\d+\\.\\d+\\.\\d+\\.\\d+).*";

std::wstring CComponent::NormalizeVersion(const std::wstring& raw) {
  static const WidePattern pattern(kRomVersionPattern, true);
  std::vector<std::wstring> groups;
  if (pattern.Match(raw, &groups) != MatchResult::kMatched) return raw;
  return groups[1];
}

void CComponent::EvaluateUpdates() {
  EvaluateBootRomUpdates(this, RecordIdentity::kAdapterKey);
}

bool CComponent::CheckKernelVersion() {
  std::string release;
  if (!ReadKernelRelease(&release)) {
    log << "Failed to read kernel version.\n";
    return false;
  }
  return KernelReleaseTakesNoIoctl(&log, release);
}

int CComponent::Flash() {
  const std::string command = "./bcu boot --update bfa_boot_fw -a";
  // cp writes through a link it finds at its destination: whatever ./bcu
  // was goes first. The copy's result is not examined: a missing tool
  // fails the command.
  unlink("bcu");
  ShellExitCode(CheckKernelVersion() ? "cp ./noioctl/bcu ." : "cp ./ioctl/bcu .");
  return MapFlashResult(kFlashResults, RunFlashEngine(&log, "./bcu", command, flashLock.descriptor()))
      .result;
}

}  // namespace BrocadeComp
