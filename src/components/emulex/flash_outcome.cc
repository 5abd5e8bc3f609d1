#include "components/emulex/flash_outcome.h"

#include "model/exit_status.h"

namespace EmulexComp {

const char kMakerWebHost[] = "www.emulex.com";

namespace {

// Codes 11 to 16, in order. The kit skips the two converged adapter models
// in every one of them, so even "all successful" is not a full success.
const char* const kResultMessages[] = {
    "All updates were successful.  Skipped any QM730TRX or VK2400B CNAs.\n",
    "No updates needed.  Skipped any QM730TRX or VK2400B CNAs.\n",
    "All updates failed.  Skipped any QM730TRX or VK2400B CNAs.\n",
    "Some updates failed.  Skipped any QM730TRX or VK2400B CNAs.\n",
    "No supported hardware found.  Skipped any QM730TRX or VK2400B CNAs.\n",
    "No updates available.  Skipped any QM730TRX or VK2400B CNAs.\n",
};

}  // namespace

FlashOutcome MapFlashExitCode(int exitCode) {
  if (exitCode == 0) return {kStatusFlashed, nullptr};
  if (exitCode == 1) return {kStatusNothingFlashed, nullptr};
  if (exitCode >= 2 && exitCode <= 6) return {kStatusFailed, nullptr};
  if (exitCode >= 11 && exitCode <= 16) return {kStatusFailed, kResultMessages[exitCode - 11]};
  return {exitCode, nullptr};
}

std::string OfflineToolMessage() {
  return std::string(
             "For QM730TRX or VK2400B CNAs, please use the \"Firmware image for offline "
             "update\" (OneConnect ISO) tool available on ") +
         kMakerWebHost + "\n";
}

}  // namespace EmulexComp
