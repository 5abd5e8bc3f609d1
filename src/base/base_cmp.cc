/*
 * Supplies the default behaviour of a component and the helpers its overrides can share.
 * DiscoverDevices fills the adapter list and the head of discoveryInfo, then hands over to the
 * virtual EvaluateUpdates. Run later reads the same discoveryInfo through SummarizeActions and
 * HasDevices to decide whether Flash is reached. The catalogue has to be loaded before discovery,
 * since the document type comes from it.
 */
#include "base/base_cmp.h"

#include <strings.h>

#include <cwchar>
#include <cwctype>

#include "hba/base_discovery.h"
#include "model/actions.h"
#include "model/discovery_writer.h"
#include "model/exit_status.h"
#include "text/text.h"
#include "text/version.h"

CBaseCmp::CBaseCmp() {}

CBaseCmp::CBaseCmp(const std::string& logPath) : log(logPath) {}

CBaseCmp::~CBaseCmp() {}

void CBaseCmp::UseOptions(const RunOptions& options) {
  options_ = options;
  // Never switched back on: the log stays silent once /s was read.
  if (options.silent) log.set_silent(true);
}

std::wstring CBaseCmp::NormalizeVersion(const std::wstring& raw) { return raw; }

void CBaseCmp::EvaluateUpdates() {}

bool CBaseCmp::DiscoverDevices() {
  FillAdapterList(&adapters);
  // Stops before EvaluateUpdates; Run turns this false into kStatusFailed.
  if (adapters.empty()) {
    log << "WARNING! : No supported adapters found.\n";
    return false;
  }
  discoveryInfo.type = catalogue.devices.empty() ? std::wstring() : catalogue.devices.front().type;
  // Cleared before EvaluateUpdates, so an override can fill these texts without losing them again.
  discoveryInfo.alt_name.clear();
  discoveryInfo.version.clear();
  discoveryInfo.takes_effect.clear();
  EvaluateUpdates();
  return true;
}

bool CBaseCmp::WriteDiscoveryXml() { return WriteDiscoveryDocument(discoveryInfo, options_.discoveryPath); }

bool CBaseCmp::TakeFlashLock() {
  // Must be read before Take, which is itself the attempt; asked afterwards, neither message would
  // appear.
  bool firstTry = !flashLock.tried();
  FlashLock::Outcome outcome = flashLock.Take(FlashLockPath(log.path()));
  if (firstTry && outcome == FlashLock::kBusy) log << "ERROR! : Another flash is in progress.\n";
  // Today's rule: a lock that cannot be had for any other reason than
  // another flash does not stop this one, but the log says so.
  if (firstTry && outcome == FlashLock::kUnavailable)
    log << "WARNING! : The flash lock cannot be used; flashing without it.\n";
  return outcome != FlashLock::kBusy;
}

int CBaseCmp::PrepareFlashKit() { return kFlashKitReady; }

// Run returns this value as the exit status, so an override's result reaches the caller unchanged.
int CBaseCmp::Flash() { return 0; }

// Ignores case, and the first of several equal ids wins. Check for -1 before using the result as
// an index.
int CBaseCmp::FindModelIndex(const std::wstring& key) {
  for (size_t i = 0; i < catalogue.devices.size(); ++i) {
    if (wcscasecmp(catalogue.devices[i].device_id.c_str(), key.c_str()) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// Counts evaluated devices, not adapters: adapters alone do not let Run go on to flash.
bool CBaseCmp::HasDevices() const { return !discoveryInfo.devices.empty(); }

int CBaseCmp::CompareVersions(const std::wstring& a, const std::wstring& b) const {
  return CompareVersionParts(SplitText(a, L'.'), SplitText(b, L'.'));
}

FirmwareItem CBaseCmp::JudgeFirmwareItem(const std::wstring& type, const std::wstring& version,
                                         const std::wstring& active,
                                         const std::wstring& duration) const {
  FirmwareItem item;
  item.type = type;
  item.version = version;
  item.active_version = active;
  // The order of arguments matters: a positive result means the offered version is newer than the
  // active one.
  item.action = ActionForComparison(CompareVersions(version, active));
  item.duration = duration;
  return item;
}

// Needs an index below adapters.size(). The dot loop steps by five, four characters plus the dot
// just inserted: AAAABBBBCCCC gets dots at 4 and 9, giving AAAA.BBBB.CCCC.
std::wstring CBaseCmp::BuildDeviceKey(size_t index) const {
  const AdapterRecord& record = adapters[index];
  std::string pci = BoundedText(record.pciIdentity, sizeof(record.pciIdentity));
  std::string subsystem = BoundedText(record.subsystemIdentity, sizeof(record.subsystemIdentity));
  std::string key;
  if (strcasecmp(pci.c_str(), "N/A") != 0) key += pci;
  if (strcasecmp(subsystem.c_str(), "N/A") != 0) key += subsystem;
  // A dot after every complete group of four that has more behind it.
  for (size_t at = 4; at < key.size(); at += 5) key.insert(at, ".");
  return WidenBytes(key);
}

int CBaseCmp::SummarizeActions() const {
  bool upgrade = false, downgrade = false, rewrite = false;
  for (const DeviceRecord& device : discoveryInfo.devices) {
    for (const FirmwareItem& item : device.fw_items) {
      if (item.action == kActionUpgrade) upgrade = true;
      if (item.action == kActionDowngrade) downgrade = true;
      if (item.action == kActionRewrite) rewrite = true;
    }
  }
  // One upgrade outranks everything else, so a mix of upgrade and downgrade items flashes even
  // without /f.
  if (upgrade) return kSummaryUpgrade;
  if (downgrade) return kSummaryDowngrade;
  if (rewrite) return kSummaryRewrite;
  return kSummaryNoAction;
}

std::wstring CBaseCmp::UpperCaseCopy(const std::wstring& text) const {
  std::wstring upper = text;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(static_cast<wint_t>(c)));
  return upper;
}
