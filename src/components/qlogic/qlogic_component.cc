#include "components/qlogic/qlogic_component.h"

#include "components/boot_rom_evaluation.h"
#include "components/flash_engine.h"
#include "model/exit_status.h"

namespace QLogicComp {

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
  return QLogicFlashResult(
      RunFlashEngine(&log, "./vantorqlafwupdate", command, flashLock.descriptor()));
}

int QLogicFlashResult(int exitCode) {
  switch (exitCode) {
    case 0:
      return kStatusFlashed;
    case 1:
      return kStatusNothingFlashed;
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
    case 14: case 16: case 17:
      return kStatusFailed;
    default:
      return exitCode;
  }
}

}  // namespace QLogicComp
