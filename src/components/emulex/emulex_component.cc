#include "components/emulex/emulex_component.h"

#include <cstdlib>

#include "components/emulex/listing_line.h"
#include "model/actions.h"
#include "model/exit_status.h"
#include "os/run_command.h"
#include "package/package_safety.h"
#include "text/text.h"

namespace EmulexComp {

namespace {

const wchar_t kFirmwareType[] = L"Firmware";
const wchar_t kBootCodeType[] = L"Boot BIOS ROM";

// A catalogue that writes its firmware version without dots (282A4) is
// compared against the listed version (2.82A4) written the same way.
std::wstring WithoutDots(const std::wstring& text) {
  std::wstring kept;
  for (wchar_t c : text) {
    if (c != L'.') kept += c;
  }
  return kept;
}

}  // namespace

int CComponent::PrepareFlashKit() {
  log << "Preparing the Emulex Kit...";
  // -o: a kit left by an earlier run is replaced without asking on the
  // console, which would stall an unattended run. The output is not wanted
  // in the log.
  RunCommand("unzip -o elxflashStandalone*.zip");
  log << "done\n";
  // The script runs as root, so nobody else may write it.
  int ignored = system("chmod 755 ./elxflashStandalone*/lx/elxflash.sh");
  (void)ignored;
  // unzip restores the modes stored in the archive, group and world write
  // included, whatever the umask.
  return VerifyPackageSafety(&log) ? kFlashKitReady : kFlashKitUnusable;
}

bool CComponent::DiscoverDevices() {
  // Unpacking replaces the kit's files: never while another run, of any
  // vendor, may be flashing, and the kit stays as unpacked to the end of
  // this run, also for a discovery run.
  if (!TakeFlashLock()) return false;
  if (PrepareFlashKit() != kFlashKitReady) return false;
  std::string listing = RunCommand("./elxflashStandalone*/lx/elxflash.sh /q");
  for (const std::string& line : SplitLines(listing)) AddListedDevice(line);
  // No listed adapter is no failure: the run then finds nothing to do.
  return true;
}

void CComponent::AddListedDevice(const std::string& line) {
  ListedAdapter listed;
  if (!ParseListingLine(line, &listed)) return;
  std::wstring key = ToWide(ListedDeviceKey(listed));
  int index = FindModelIndex(key);
  if (index < 0 || static_cast<size_t>(index) >= catalogue.devices.size()) return;
  const ReferenceDevice& device = catalogue.devices[index];

  DeviceRecord record;
  record.device_id = key;
  record.product_id = device.model;

  FirmwareItem firmware;
  firmware.type = kFirmwareType;
  firmware.version = device.firmware;
  firmware.active_version = ToWide(ActiveFirmwareText(listed));
  if (device.firmware.find(L'.') == std::wstring::npos)
    firmware.active_version = WithoutDots(firmware.active_version);
  firmware.action = ActionForComparison(CompareVersions(firmware.version, firmware.active_version));
  firmware.duration = device.duration;
  firmware.shared = L"no";
  record.fw_items.push_back(firmware);

  if (device.biosFlag != 0) {
    FirmwareItem bootCode;
    bootCode.type = kBootCodeType;
    bootCode.version = device.bios;
    bootCode.active_version = ToWide(ActiveBootCodeText(listed));
    bootCode.action = ActionForComparison(CompareVersions(bootCode.version, bootCode.active_version));
    bootCode.duration = device.duration;
    record.fw_items.push_back(bootCode);
  }
  discoveryInfo.devices.push_back(record);
}

std::wstring CComponent::NormalizeVersion(const std::wstring& raw) {
  return raw.substr(0, raw.find(L' '));
}

}  // namespace EmulexComp
