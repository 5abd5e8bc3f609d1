// What the command line asks of one run. Read once, then handed to the
// component as a value; no operation changes it.
#ifndef FCHBA_BASE_RUN_OPTIONS_H_
#define FCHBA_BASE_RUN_OPTIONS_H_

#include <string>

struct RunOptions {
  // No log piece reaches the console; QLogic passes it on to its tool.
  bool silent = false;
  // Write the self-discovery document to `discoveryPath` instead of flashing.
  bool discover = false;
  // Flash also when no item needs an upgrade.
  bool force = false;
  std::string discoveryPath;
};

#endif  // FCHBA_BASE_RUN_OPTIONS_H_
