#include "history/flash_history.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "history/tool_exit_file.h"
#include "os/flash_lock.h"
#include "package/file_digest.h"
#include "text/text.h"

namespace {

std::string UtcTime(const char* format) {
  time_t now = time(nullptr);
  struct tm utc;
  char text[32] = {};
  if (gmtime_r(&now, &utc) == nullptr || strftime(text, sizeof(text), format, &utc) == 0)
    return "unknown";
  return text;
}

std::string NewRunId() {
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) {
    // Unique enough on one host: the time and the process.
    return UtcTime("%Y%m%dT%H%M%SZ") + "-" + std::to_string(getpid());
  }
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char byte : bytes) {
    id += kHex[byte >> 4];
    id += kHex[byte & 0xf];
  }
  return id;
}

// True when nobody holds the flash lock now. Probed with a shared lock
// that is let go at once: a flash starting meanwhile is not kept from it.
bool NoFlashHoldsTheLock(const std::string& lockPath) {
  int fd = open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  bool free = flock(fd, LOCK_SH | LOCK_NB) == 0;
  close(fd);
  return free;
}

std::string ExecutableName() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(path)) return "unknown";
  std::string full(path, static_cast<size_t>(length));
  return full.substr(full.rfind('/') + 1);
}

std::string WorkingDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof(path)) == nullptr ? std::string() : std::string(path);
}

// The package's identity: its manifest's digest, else its catalogue's.
std::string PackageDigest() {
  std::string digest;
  if (Sha256OfRegularFile("SHA256SUMS", &digest) == kDigestDone) return digest;
  if (Sha256OfRegularFile("reference.xml", &digest) == kDigestDone) return digest;
  return std::string();
}

void AddItems(const DiscoveryInfo& info, const std::vector<AdapterRecord>& adapters,
              HistoryRun* run) {
  // Discovery makes one device per adapter, in order, when every adapter
  // is known to the package; only then is the adapter's WWN its own.
  bool oneToOne = info.devices.size() == adapters.size();
  for (size_t d = 0; d < info.devices.size(); ++d) {
    const DeviceRecord& device = info.devices[d];
    std::string wwn;
    if (oneToOne) {
      const AdapterRecord& adapter = adapters[d];
      wwn = BoundedText(adapter.portWwn, sizeof(adapter.portWwn));
    }
    std::string pci;
    if (!device.busnumber.empty() || !device.funcnumber.empty())
      pci = NarrowBytes(device.busnumber) + ":" + NarrowBytes(device.funcnumber);
    for (const FirmwareItem& firmware : device.fw_items) {
      HistoryItem item;
      item.wwn = wwn;
      item.pci = pci;
      item.adapter = wwn.empty() ? NarrowBytes(device.device_id) : wwn;
      item.model = NarrowBytes(device.product_id);
      item.itemType = NarrowBytes(firmware.type);
      item.activeVersion = NarrowBytes(firmware.active_version);
      item.packageVersion = NarrowBytes(firmware.version);
      item.action = NarrowBytes(firmware.action);
      run->items.push_back(item);
    }
  }
}

std::string CannotBeUsed(const std::string& reason) {
  return "WARNING! : The update history cannot be used: " + reason + "; flashing without it.\n";
}

// Moves a damaged history and its journal aside; the next flash starts anew.
std::string MoveAside(const std::string& path) {
  std::string aside = path + ".corrupt-" + UtcTime("%Y%m%dT%H%M%SZ");
  if (rename(path.c_str(), aside.c_str()) != 0) return "history.db is damaged";
  rename((path + "-journal").c_str(), (aside + "-journal").c_str());
  return "history.db is damaged (moved aside to " + aside.substr(aside.rfind('/') + 1) + ")";
}

}  // namespace

void WarnOfInterruptedFlashes(CComponentLog* log) {
  std::string path = HistoryPath(log->path());
  if (access(path.c_str(), F_OK) != 0) return;
  // A flash holding the lock may be the one whose tool has not ended.
  if (!NoFlashHoldsTheLock(FlashLockPath(log->path()))) return;
  HistoryStore store;
  if (store.Open(path, HistoryAccess::kWrite) != HistoryStatus::kOpened) return;

  std::vector<HistoryRun> unfinished;
  if (!store.Unfinished(&unfinished)) return;
  for (const HistoryRun& run : unfinished) {
    std::string exitFile = ToolExitFilePath(path, run.runId);
    int code = ReadToolExitFile(exitFile);
    if (code >= 0 && store.RecordLaterOutcome(run.id, code) == HistoryStatus::kOpened)
      unlink(exitFile.c_str());
  }
  std::vector<HistoryRun> interrupted;
  if (!store.UncoveredInterrupted(&interrupted)) return;
  for (const HistoryRun& run : interrupted) {
    *log << "WARNING! : An earlier flash did not finish (started " + run.started + ", package " +
                PackageName(run) +
                "); the adapters may not hold the firmware it was writing.\n";
  }
}

void FlashRecording::Begin(CComponentLog* log, const DiscoveryInfo& info,
                           const std::vector<AdapterRecord>& adapters, bool force, bool silent) {
  std::string path = HistoryPath(log->path());
  HistoryStatus status = store_.Open(path, HistoryAccess::kCreate);
  // Without a log directory nothing can be kept, and every piece of the
  // log says so already.
  if (status == HistoryStatus::kNoDirectory) return;
  if (status == HistoryStatus::kDamaged) {
    *log << CannotBeUsed(MoveAside(path));
    return;
  }
  HistoryRun run;
  if (status == HistoryStatus::kOpened) {
    run.runId = NewRunId();
    run.started = UtcTime("%Y-%m-%dT%H:%M:%SZ");
    run.executable = ExecutableName();
    run.packageDir = WorkingDirectory();
    run.packageSha256 = PackageDigest();
    run.force = force;
    run.silent = silent;
    AddItems(info, adapters, &run);
    status = store_.Add(&run);
  }
  if (status != HistoryStatus::kOpened) {
    *log << CannotBeUsed(HistoryStatusReason(status));
    return;
  }
  id_ = run.id;
  exitFile_ = ToolExitFilePath(path, run.runId);
  unlink(exitFile_.c_str());
  ArmToolExitFile(exitFile_);
  active_ = true;
}

void FlashRecording::End(int componentStatus) {
  if (!active_) return;
  DisarmToolExitFile();
  active_ = false;
  int toolExit = ReadToolExitFile(exitFile_);
  // Kept when the end cannot be written: the next run records it then.
  if (store_.End(id_, UtcTime("%Y-%m-%dT%H:%M:%SZ"), toolExit, componentStatus) ==
      HistoryStatus::kOpened)
    unlink(exitFile_.c_str());
}
