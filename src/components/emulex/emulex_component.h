// The Emulex component: adapters are listed, and their firmware and boot
// code updated, by the script of the maker's standalone flash kit, which
// the package ships as an archive.
#ifndef FCHBA_COMPONENTS_EMULEX_EMULEX_COMPONENT_H_
#define FCHBA_COMPONENTS_EMULEX_EMULEX_COMPONENT_H_

#include <string>

#include "base/base_cmp.h"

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
  // Unpacks the kit into the package directory; always 0.
  int PrepareFlashKit() override;
  int Flash() override;

 private:
  void AddListedDevice(const std::string& line);
};

}  // namespace EmulexComp

#endif  // FCHBA_COMPONENTS_EMULEX_EMULEX_COMPONENT_H_
