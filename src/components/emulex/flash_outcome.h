// What an exit code of the kit's update run means for the component.
#ifndef FCHBA_COMPONENTS_EMULEX_FLASH_OUTCOME_H_
#define FCHBA_COMPONENTS_EMULEX_FLASH_OUTCOME_H_

#include <string>

namespace EmulexComp {

// The maker's web site, where the offline update tool is found.
extern const char kMakerWebHost[];

struct FlashOutcome {
  int result;           // the component's exit code
  const char* message;  // the kit's result message, or nullptr
};

// Exit codes 11 to 16 come with a result message, which is always followed
// by OfflineToolMessage(); no other code has a message.
FlashOutcome MapFlashExitCode(int exitCode);

// Points the user at the offline tool for the adapters the kit skips.
std::string OfflineToolMessage();

}  // namespace EmulexComp

#endif  // FCHBA_COMPONENTS_EMULEX_FLASH_OUTCOME_H_
