/*
 * Builds the description text of one simulated adapter with one port, fixed except for the single
 * value the caller passes, which goes in as it stands.
 */
#include "sample_adapters.h"

std::string BrocadeAdapter(const std::string& optionRomVersion) {
  // The vendor-specific id repeats the subsystem ids, device in the high half: 0022 and 1657 give
  // 0x00221657.
  return "[adapter]\n"
         "name=brocade-sim-0b\n"
         "node_wwn=20:00:00:05:1e:0a:1b:0b\n"
         "option_rom_version=" + optionRomVersion + "\n"
         "vendor_specific_id=0x00221657\n"
         "subsystem_vendor=1657\n"
         "subsystem_device=0022\n"
         "pci_bus=0b\n"
         "pci_function=0\n"
         "[port]\n"
         "port_wwn=10:00:00:05:1e:0a:1b:0b\n";
}

// `pciBus` is bare hexadecimal digits, e.g. "0c" for the function at 0000:0c:00.0.
std::string QLogicAdapter(const std::string& pciBus) {
  return "[adapter]\n"
         "name=qlogic-sim-0\n"
         "node_wwn=20:00:00:e0:8b:0a:1b:2c\n"
         "option_rom_version=v.3.20 (x86)\n"
         "vendor_specific_id=0x015d1077\n"
         "subsystem_vendor=1077\n"
         "subsystem_device=015d\n"
         "pci_bus=" + pciBus + "\n"
         "pci_function=0\n"
         "[port]\n"
         "port_wwn=21:00:00:e0:8b:0a:1b:2c\n";
}
