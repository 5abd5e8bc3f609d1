// The fixed sequence of one run and its exit statuses.
#include "base/base_cmp.h"
#include "history/flash_history.h"
#include "model/catalogue_reader.h"
#include "model/discovery_writer.h"
#include "model/exit_status.h"
#include "os/log_directory.h"
#include "os/signal_shield.h"
#include "package/package_safety.h"
#include "package/verify_package.h"
#include "text/printable_bytes.h"

int CBaseCmp::Run(const RunOptions& options) {
  UseOptions(options);
  log << "---------------------------------------------------\n";
  WarnOfInterruptedFlashes(&log);
  if (log.directoryTrust() == kLogDirectoryMadePrivate) log << MadePrivateWarning(log.directory());
  // Before anything of the package is read or run.
  if (!VerifyPackageSafety(&log)) return kStatusFailed;
  if (!VerifyPackage(&log)) return kStatusFailed;
  // Writing into a FIFO would wait for a reader, into a device would do
  // harm: neither is a place for a document.
  if (options_.discover && !IsDocumentTarget(options_.discoveryPath)) {
    log << "ERROR! : Discovery document " << PrintableBytes(options_.discoveryPath)
        << " is not a regular file.\n";
    return kStatusFailed;
  }
  log << "Loading references...";
  if (!ReadCatalogue(&catalogue)) {
    log << "FAILED!\n";
    return kStatusFailed;
  }
  log << "done.\n" << "Performing discovery...\n";
  if (!DiscoverDevices()) return kStatusFailed;

  if (options_.discover) {
    log << "Generating self-discovery XML...";
    if (!WriteDiscoveryXml()) log << "FAILED!\n";
    log << "done.\n";
    return kStatusNothingFlashed;
  }
  if (SummarizeActions() != kSummaryUpgrade && !options_.force) {
    log << "NOTICE : No operation was done.\n";
    return kStatusNothingFlashed;
  }
  if (!HasDevices()) {
    log << "ERROR! : No supported hardware was found.\n";
    return kStatusNothingFlashed;
  }
  // Held until the run ends.
  if (!TakeFlashLock()) return kStatusFailed;
  SignalShield shield;
  FlashRecording recording;
  recording.Begin(&log, discoveryInfo, adapters, options_.force, options_.silent);
  log << "Performing flash -- DO NOT INTERRUPT!\n";
  int result = Flash();
  log << "Flash complete [" << result << "]\n";
  recording.End(result);
  return result;
}
