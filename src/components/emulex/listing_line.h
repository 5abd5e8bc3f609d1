// One line of the kit's adapter listing ("elxflash.sh /q") and the rules
// that turn it into an adapter's key and active version texts.
#ifndef FCHBA_COMPONENTS_EMULEX_LISTING_LINE_H_
#define FCHBA_COMPONENTS_EMULEX_LISTING_LINE_H_

#include <string>

namespace EmulexComp {

// What one listing line says about an adapter. The four ids are padded on
// the left with "0" to four characters and keep the listing's letter case.
struct ListedAdapter {
  std::string adapter;
  std::string deviceId;
  std::string vendorId;
  std::string subsystemId;
  std::string subsystemVendorId;
  std::string firmware;
  std::string bootCode;
};

// False when the whole line does not have the listing's form.
bool ParseListingLine(const std::string& line, ListedAdapter* listed);

// vendor.device.subsystem vendor.subsystem
std::string ListedDeviceKey(const ListedAdapter& listed);

// The running versions as the adapter kind reports them: some kinds prefix
// their version texts with two characters that are not part of the version.
std::string ActiveFirmwareText(const ListedAdapter& listed);
std::string ActiveBootCodeText(const ListedAdapter& listed);

}  // namespace EmulexComp

#endif  // FCHBA_COMPONENTS_EMULEX_LISTING_LINE_H_
