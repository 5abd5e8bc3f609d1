#include "components/emulex/emulex_component.h"

#include "components/emulex/listing_line.h"
#include "model/exit_status.h"
#include "os/run_command.h"
#include "package/package_safety.h"
#include "text/text.h"

namespace EmulexComp {

const char kMakerWebHost[] = "www.emulex.com";

namespace {

// The kit's script, as unpacked into the package directory.
const char kKitScript[] = "./elxflashStandalone*/lx/elxflash.sh";

// The update run's exit codes; the others pass through. The kit skips the
// two converged adapter models in every run that ends with 11 to 16, so
// even "all successful" is not a full success.
const FlashResultRule kFlashResults[] = {
    {0, 0, kStatusFlashed, nullptr},
    {1, 1, kStatusNothingFlashed, nullptr},
    {2, 6, kStatusFailed, nullptr},
    {11, 11, kStatusFailed, "All updates were successful.  Skipped any QM730TRX or VK2400B CNAs.\n"},
    {12, 12, kStatusFailed, "No updates needed.  Skipped any QM730TRX or VK2400B CNAs.\n"},
    {13, 13, kStatusFailed, "All updates failed.  Skipped any QM730TRX or VK2400B CNAs.\n"},
    {14, 14, kStatusFailed, "Some updates failed.  Skipped any QM730TRX or VK2400B CNAs.\n"},
    {15, 15, kStatusFailed, "No supported hardware found.  Skipped any QM730TRX or VK2400B CNAs.\n"},
    {16, 16, kStatusFailed, "No updates available.  Skipped any QM730TRX or VK2400B CNAs.\n"},
};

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

void UnpackKit() {
  // -o: a kit left by an earlier run is replaced without asking on the
  // console, which would stall an unattended run. The output is not wanted
  // in the log.
  RunCommand("unzip -o elxflashStandalone*.zip");
  MakeToolExecutable(kKitScript);
}

std::string ReadKitListing() { return RunCommand(std::string(kKitScript) + " /q"); }

int CComponent::PrepareFlashKit() {
  log << "Preparing the Emulex Kit...";
  UnpackKit();
  log << "done\n";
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
  for (const std::string& line : SplitLines(ReadKitListing())) AddListedDevice(line);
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

  std::wstring activeFirmware = ToWide(ActiveFirmwareText(listed));
  if (device.firmware.find(L'.') == std::wstring::npos)
    activeFirmware = WithoutDots(activeFirmware);
  FirmwareItem firmware =
      JudgeFirmwareItem(kFirmwareType, device.firmware, activeFirmware, device.duration);
  firmware.shared = L"no";
  record.fw_items.push_back(firmware);

  // The boot code item has always left "shared" empty.
  if (device.biosFlag != 0)
    record.fw_items.push_back(JudgeFirmwareItem(
        kBootCodeType, device.bios, ToWide(ActiveBootCodeText(listed)), device.duration));
  discoveryInfo.devices.push_back(record);
}

std::wstring CComponent::NormalizeVersion(const std::wstring& raw) {
  return raw.substr(0, raw.find(L' '));
}

int CComponent::Flash() {
  // The script was unpacked and made executable by this run's discovery.
  FlashEngineRun run;
  // Two blanks before the option: the log has always shown the command so.
  run.command = std::string(kKitScript) + "  " + (options().force ? "/f" : "/update");
  run.logsRedirections = true;
  FlashOutcome outcome = MapFlashExitCode(RunFlashEngine(&log, run, flashLock.descriptor()));
  if (outcome.message != nullptr) {
    log << outcome.message;
    log << OfflineToolMessage();
  }
  return outcome.result;
}

FlashOutcome MapFlashExitCode(int exitCode) { return MapFlashResult(kFlashResults, exitCode); }

std::string OfflineToolMessage() {
  return std::string(
             "For QM730TRX or VK2400B CNAs, please use the \"Firmware image for offline "
             "update\" (OneConnect ISO) tool available on ") +
         kMakerWebHost + "\n";
}

}  // namespace EmulexComp
