/*
 * Ties the catalogue lookup and the flash run to QLogic's conventions. A key is matched against
 * catalogue identities, and the exit code of vantorqlafwupdate goes through a table of ranges to
 * become the component's status.
 */
#include "components/qlogic/qlogic_component.h"

#include "components/boot_rom_evaluation.h"
#include "components/flash_engine.h"
#include "model/exit_status.h"

namespace QLogicComp {

namespace {

// vantorqlafwupdate's exit codes; the others pass through.
const FlashResultRule kFlashResults[] = {
    {0, 0, kStatusFlashed, nullptr},        {1, 1, kStatusNothingFlashed, nullptr},
    {2, 10, kStatusFailed, nullptr},        {14, 14, kStatusFailed, nullptr},
    {16, 17, kStatusFailed, nullptr},
};

}  // namespace

// Without a blank the whole text is kept. "v." is removed wherever it first stands, not just at
// the start: "v.3.24 x" gives "3.24".
std::wstring CComponent::NormalizeVersion(const std::wstring& raw) {
  std::wstring version = raw.substr(0, raw.find(L' '));
  std::wstring::size_type prefix = version.find(L"v.");
  if (prefix != std::wstring::npos) version.erase(prefix, 2);
  return version;
}

void CComponent::EvaluateUpdates() {
  EvaluateBootRomUpdates(this, RecordIdentity::kCatalogueDeviceId);
}

int CComponent::FindModelIndex(const std::wstring& key) {
  int exact = CBaseCmp::FindModelIndex(key);
  if (exact >= 0) return exact;
  // Catalogue entries may list a longer identity than the adapter's key.
  std::wstring upperKey = UpperCaseCopy(key);
  for (size_t i = 0; i < catalogue.devices.size(); ++i) {
    if (UpperCaseCopy(catalogue.devices[i].device_id).find(upperKey) != std::wstring::npos)
      return static_cast<int>(i);
  }
  return -1;
}

int CComponent::Flash() {
  std::string command = "./vantorqlafwupdate";
  if (options().silent) command += " /s";
  if (options().force) command += " /f";
  // The tool is also passed apart from its command, because RunFlashEngine makes that path
  // executable before the command runs.
  return QLogicFlashResult(
      RunFlashEngine(&log, "./vantorqlafwupdate", command, flashLock.descriptor()));
}

// A code of 5 falls in the row 2 to 10 and gives kStatusFailed; 12 has no row and comes back as
// 12.
int QLogicFlashResult(int exitCode) { return MapFlashResult(kFlashResults, exitCode).result; }

}  // namespace QLogicComp
