// The base discovery: every adapter the HBA API libraries report becomes
// an AdapterRecord with its sysfs PCI identity.
#ifndef FCHBA_HBA_BASE_DISCOVERY_H_
#define FCHBA_HBA_BASE_DISCOVERY_H_

#include <vector>

#include "model/records.h"

// Appends one record per adapter, in the order the libraries report them.
// Always 1.
int FillAdapterList(std::vector<AdapterRecord>* adapters);

#endif  // FCHBA_HBA_BASE_DISCOVERY_H_
