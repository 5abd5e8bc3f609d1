// Anonymising a capture: world wide names, serial numbers and the host
// name are replaced throughout, one value by one replacement everywhere,
// so that a port still belongs to its adapter. Models, vendor and device
// identities, versions and PCI identities stay.
#ifndef FCHBA_CAPTURE_ANONYMISE_H_
#define FCHBA_CAPTURE_ANONYMISE_H_

#include "capture/capture_record.h"

void Anonymise(HostCapture* capture);

#endif  // FCHBA_CAPTURE_ANONYMISE_H_
