// Adapter configurations of the simulated vendor library that several
// end-to-end tests share: the lines that follow a `library` or `extension`
// directive of a host description.
#ifndef FCHBA_TESTS_E2E_SAMPLE_ADAPTERS_H_
#define FCHBA_TESTS_E2E_SAMPLE_ADAPTERS_H_

#include <string>

// A Brocade 825 (subsystem 1657:0022) at PCI bus 0b, function 0, with the
// given option ROM version.
std::string BrocadeAdapter(const std::string& optionRomVersion);

// A QLogic adapter (subsystem 1077:015d) with boot code v.3.20, at the
// given PCI bus ("0b"), function 0.
std::string QLogicAdapter(const std::string& pciBus);

#endif  // FCHBA_TESTS_E2E_SAMPLE_ADAPTERS_H_
