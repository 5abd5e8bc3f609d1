// Reading the command line and the usage text.
#include <cstdio>
#include <cstring>

#include "base/base_cmp.h"
#include "model/exit_status.h"

namespace {

bool IsOption(const char* arg, const char* slashForm) {
  // Every option is accepted with "/" or "-", compared exactly.
  return strcmp(arg, slashForm) == 0 ||
         (arg[0] == '-' && strcmp(arg + 1, slashForm + 1) == 0);
}

}  // namespace

void CBaseCmp::PrintUsage() {
  fputs("CPXXXXXX.rvpak [options]\n", stdout);
  fputs("    options\n", stdout);
  fputs("    --------------------------\n", stdout);
  fputs("    /f = Force the installation\n", stdout);
  fputs("    /s = Execute silently\n", stdout);
  fputs("    /d [path] = Perform self-discovery and output to [path]\n", stdout);
}

int CBaseCmp::ParseCommandLine(int argc, char** argv, RunOptions* options) {
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (IsOption(arg, "/s")) {
      options->silent = true;
    } else if (IsOption(arg, "/f") || IsOption(arg, "/e") || IsOption(arg, "/g")) {
      options->force = true;
    } else if (IsOption(arg, "/h")) {
      PrintUsage();
      return kCommandLineUsageShown;
    } else if (IsOption(arg, "/d")) {
      options->discover = true;
      if (i + 1 >= argc) {
        PrintUsage();
        return kCommandLineUnusable;
      }
      // The path is not skipped: it is looked at as an option in its own
      // right on the next step.
      options->discoveryPath = argv[i + 1];
    }
  }
  return kCommandLineGoOn;
}
