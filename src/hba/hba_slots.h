// The process-wide tables behind the HBA API layer. Zero at program start
// and never released.
#ifndef FCHBA_HBA_HBA_SLOTS_H_
#define FCHBA_HBA_HBA_SLOTS_H_

#include <cstdint>

#include "hba/hba_library.h"
#include "hba/hbaapi.h"

enum HbaSlotState : int32_t {
  kSlotNeverLoaded = 0,
  kSlotUsable = 1,
  kSlotFailedOrFreed = 2,
};

struct HbaSlot {
  char name[kHbaSlotNameSize];
  char path[kHbaSlotPathSize];
  void* library;
  HBA_ENTRYPOINTS entryPoints;
  int32_t state;
};

struct HbaAdapterEntry {
  char name[kHbaAdapterNameSize];
  HBA_UINT32 slot;
};

extern HbaSlot g_hbaSlots[kHbaSlotCount];
extern HbaAdapterEntry g_hbaAdapters[kHbaAdapterCount];
extern HBA_UINT32 g_hbaAdapterCount;

#endif  // FCHBA_HBA_HBA_SLOTS_H_
