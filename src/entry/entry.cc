#include "entry/entry.h"

#include <cstdio>

#include "base/base_cmp.h"
#include "model/exit_status.h"
#include "os/log_directory.h"
#include "os/signal_shield.h"

int RunComponent(CBaseCmp* component, int argc, char** argv) {
  // A console that went away must neither end the run nor change its status.
  CatchBrokenPipe();
  // Not a log piece: the log's directory is exactly what cannot be used.
  LogDirectoryTrust trust = component->log.directoryTrust();
  if (IsForeign(trust)) {
    fputs(ForeignLogDirectoryError(component->log.directory(), trust).c_str(), stdout);
    return kStatusFailed;
  }
  RunOptions options;
  switch (CBaseCmp::ParseCommandLine(argc, argv, &options)) {
    case kCommandLineUnusable:
      // Not a log piece: the command line could not be used at all.
      fputs("ERROR! : Failed to parse command line\n", stdout);
      return kStatusFailed;
    case kCommandLineUsageShown:
      return kStatusNothingFlashed;
    default:
      return component->Run(options);
  }
}
