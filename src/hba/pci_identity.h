// The PCI vendor and device id of an adapter, found in sysfs by the PCI
// location and subsystem ids that the vendor extension reported.
#ifndef FCHBA_HBA_PCI_IDENTITY_H_
#define FCHBA_HBA_PCI_IDENTITY_H_

#include <cstdint>
#include <string>

// Eight lower-case hexadecimal digits, vendor id first, or "N/A" when no
// device directory of /sys matches.
std::string LookUpPciIdentity(uint8_t domain, uint8_t bus, uint8_t function,
                              uint16_t subsystemVendor, uint16_t subsystemDevice);

// The same search below another directory than /sys (tests).
std::string LookUpPciIdentityUnder(const std::string& root, uint8_t domain, uint8_t bus,
                                   uint8_t function, uint16_t subsystemVendor,
                                   uint16_t subsystemDevice);

#endif  // FCHBA_HBA_PCI_IDENTITY_H_
