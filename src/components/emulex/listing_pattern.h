// The pattern of one line of the kit's adapter listing.
#ifndef FCHBA_COMPONENTS_EMULEX_LISTING_PATTERN_H_
#define FCHBA_COMPONENTS_EMULEX_LISTING_PATTERN_H_

#include <string>

namespace EmulexComp {

// Matched as a whole line in dot-all mode. Groups 1 to 7: the adapter
// text, the PCI device id, vendor id, subsystem id, subsystem vendor id,
// the firmware text and the boot code text, as the line has them.
std::string ListingLinePattern();

}  // namespace EmulexComp

#endif  // FCHBA_COMPONENTS_EMULEX_LISTING_PATTERN_H_
