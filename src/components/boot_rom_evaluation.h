// The boot code evaluation shared by the components that judge one "Boot
// BIOS ROM" item per adapter found by the base discovery.
#ifndef FCHBA_COMPONENTS_BOOT_ROM_EVALUATION_H_
#define FCHBA_COMPONENTS_BOOT_ROM_EVALUATION_H_

#include "base/base_cmp.h"

// How a device record names its adapter.
enum class RecordIdentity {
  kAdapterKey,        // the adapter's own device key
  kCatalogueDeviceId  // the matching catalogue device's device_id
};

// For every adapter, in list order, that the component's FindModelIndex
// places in the catalogue, appends a device record with one "Boot BIOS ROM"
// item: the catalogue's bios version against the adapter's option ROM
// version as the component's NormalizeVersion reads it.
void EvaluateBootRomUpdates(CBaseCmp* component, RecordIdentity identity);

#endif  // FCHBA_COMPONENTS_BOOT_ROM_EVALUATION_H_
