// Updating every listed adapter with the kit's script.
#include "components/emulex/emulex_component.h"

#include "components/emulex/flash_outcome.h"
#include "components/flash_engine.h"

namespace EmulexComp {

int CComponent::Flash() {
  // The script was unpacked and made executable by this run's discovery.
  std::string command = "./elxflashStandalone*/lx/elxflash.sh ";
  command += options().force ? " /f " : " /update ";
  command += LogRedirections(log);
  log << "Executing flash engine: " << command << "\n";
  int exitCode = ShellExitCode(command, flashLock.descriptor());
  log << "Flash Engine exit code: " << exitCode << "\n";

  FlashOutcome outcome = MapFlashExitCode(exitCode);
  if (outcome.message != nullptr) {
    log << outcome.message;
    log << OfflineToolMessage();
  }
  return outcome.result;
}

}  // namespace EmulexComp
