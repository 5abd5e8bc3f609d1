// The Emulex component: adapters are listed, and their firmware and boot
// code updated, by the script of the maker's standalone flash kit, which
// the package ships as an archive.
#ifndef FCHBA_COMPONENTS_EMULEX_EMULEX_COMPONENT_H_
#define FCHBA_COMPONENTS_EMULEX_EMULEX_COMPONENT_H_

#include <string>

#include "base/base_cmp.h"
#include "components/flash_engine.h"

namespace EmulexComp {

class CComponent : public CBaseCmp {
 public:
  using CBaseCmp::CBaseCmp;

  // Takes the flash lock (false when another run holds it), then reads the
  // kit's listing instead of the HBA API. The adapter list and the
  // document's header texts stay empty.
  bool DiscoverDevices() override;
  // The text up to its first blank.
  std::wstring NormalizeVersion(const std::wstring& raw) override;
  // Unpacks the kit into the package directory and makes its script
  // executable; kFlashKitReady unless the package is then unsafe.
  int PrepareFlashKit() override;
  // Updates every listed adapter with the kit's script.
  int Flash() override;

 private:
  void AddListedDevice(const std::string& line);
};

// The kit's own discovery, in the working directory: UnpackKit unzips
// the package's kit archive and makes its script executable; ReadKitListing
// is the script's adapter listing, every byte of it.
void UnpackKit();
std::string ReadKitListing();

// The maker's web site, where the offline update tool is found.
extern const char kMakerWebHost[];

// What an exit code of the kit's update run means for the component. Exit
// codes 11 to 16 come with a result message, which Flash follows by
// OfflineToolMessage(); no other code has a message.
FlashOutcome MapFlashExitCode(int exitCode);

// Points the user at the offline tool for the adapters the kit skips.
std::string OfflineToolMessage();

}  // namespace EmulexComp

#endif  // FCHBA_COMPONENTS_EMULEX_EMULEX_COMPONENT_H_
