// The fixed sequence of one run and its exit statuses.
#include "history/flash_history.h"
#include "model/base_cmp.h"
#include "model/catalogue_reader.h"
#include "model/discovery_writer.h"
#include "os/flash_lock.h"
#include "os/log_directory.h"
#include "os/signal_shield.h"
#include "package/package_safety.h"
#include "package/verify_package.h"
#include "text/printable_bytes.h"

bool CBaseCmp::TakeFlashLock() {
  bool firstTry = !flashLock.tried();
  FlashLock::Outcome outcome = flashLock.Take(FlashLockPath(log.path()));
  if (firstTry && outcome == FlashLock::kBusy) log << "ERROR! : Another flash is in progress.\n";
  // Today's rule: a lock that cannot be had for any other reason than
  // another flash does not stop this one, but the log says so.
  if (firstTry && outcome == FlashLock::kUnavailable)
    log << "WARNING! : The flash lock cannot be used; flashing without it.\n";
  return outcome != FlashLock::kBusy;
}

int CBaseCmp::Run() {
  log << "---------------------------------------------------\n";
  WarnOfInterruptedFlashes(&log);
  if (log.directoryTrust() == kLogDirectoryMadePrivate) log << MadePrivateWarning(log.directory());
  // Before anything of the package is read or run.
  if (!VerifyPackageSafety(&log)) return 7;
  if (!VerifyPackage(&log)) return 7;
  // Writing into a FIFO would wait for a reader, into a device would do
  // harm: neither is a place for a document.
  if (discover && !IsDocumentTarget(discoveryPath)) {
    log << "ERROR! : Discovery document " << PrintableBytes(discoveryPath)
        << " is not a regular file.\n";
    return 7;
  }
  log << "Loading references...";
  if (!ReadCatalogue(&catalogue)) {
    log << "FAILED!\n";
    return 7;
  }
  log << "done.\n" << "Performing discovery...\n";
  if (!DiscoverDevices()) return 7;

  if (discover) {
    log << "Generating self-discovery XML...";
    if (!WriteDiscoveryXml()) log << "FAILED!\n";
    log << "done.\n";
    return 3;
  }
  if (SummarizeActions() != 1 && !force) {
    log << "NOTICE : No operation was done.\n";
    return 3;
  }
  if (!HasDevices()) {
    log << "ERROR! : No supported hardware was found.\n";
    return 3;
  }
  // Held until the run ends.
  if (!TakeFlashLock()) return 7;
  SignalShield shield;
  FlashRecording recording;
  recording.Begin(this);
  log << "Performing flash -- DO NOT INTERRUPT!\n";
  int result = Flash();
  log << "Flash complete [" << result << "]\n";
  recording.End(result);
  return result;
}
