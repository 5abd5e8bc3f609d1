// The common layer over the HBA API vendor libraries: loads the libraries
// named in /etc/hba.conf into fixed slots, lists all their adapters in one
// name table, and forwards adapter operations by combined handle (slot in
// the high 16 bits, the vendor's own handle in the low 16).
#ifndef FCHBA_HBA_HBA_LIBRARY_H_
#define FCHBA_HBA_HBA_LIBRARY_H_

#include <cstdint>

#include "hba/hbaapi.h"

extern const char kHbaConfigPath[];  // "/etc/hba.conf"

enum {
  kHbaSlotCount = 32,
  kHbaSlotNameSize = 64,
  kHbaSlotPathSize = 256,
  kHbaAdapterCount = 64,
  kHbaAdapterNameSize = 64,
};

// 1 when the configuration file cannot be opened, else 0 whatever became
// of the single libraries.
HBA_STATUS HbaLoadLibraries();
// Frees every usable library; always 0.
HBA_STATUS HbaFreeLibraries();
// Rebuilds the adapter name table and returns its count.
HBA_UINT32 HbaEnumerateAdapters();
// Copies the name of adapter `index` into `name` (kHbaAdapterNameSize
// bytes); 6 when the index is not below the count.
HBA_STATUS HbaGetAdapterName(HBA_UINT32 index, char* name);
// Copies the library path of adapter `index` into `path` (kHbaSlotPathSize
// bytes) and returns the library's loader handle; null with an empty path
// when the index is not below the count.
void* HbaGetAdapterLibrary(HBA_UINT32 index, char* path);
// Combined handle of the adapter with this exact name, or 0 (also when
// its library could not open it).
HBA_HANDLE HbaOpenAdapter(const char* name);
// 0 with the slot and the vendor handle, 3 for a slot number past the
// table, 1 for a slot that is not usable.
HBA_STATUS HbaDecodeHandle(HBA_HANDLE handle, HBA_UINT32* slot, HBA_HANDLE* vendorHandle);

// Forwarding: the slot's handler with the vendor handle. A handler the
// library did not register is not called, and the result is 0.
void HbaCloseAdapter(HBA_HANDLE handle);
HBA_STATUS HbaGetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes);
HBA_STATUS HbaGetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                       HBA_PORTATTRIBUTES* attributes);
HBA_STATUS HbaGetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                HBA_PORTSTATISTICS* statistics);
HBA_STATUS HbaGetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                          HBA_UINT32 discoveredPortIndex,
                                          HBA_PORTATTRIBUTES* attributes);
HBA_STATUS HbaGetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN portWwn,
                                     HBA_PORTATTRIBUTES* attributes);
HBA_STATUS HbaSendCTPassThru(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize,
                             void* response, HBA_UINT32 responseSize);
void HbaRefreshInformation(HBA_HANDLE handle);
void HbaResetStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex);
HBA_STATUS HbaGetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping);
HBA_STATUS HbaGetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING* binding);
HBA_STATUS HbaGetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* events, HBA_UINT32* eventCount);
HBA_STATUS HbaSetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO info);
HBA_STATUS HbaGetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info);
HBA_STATUS HbaSendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwnType, void* response,
                       HBA_UINT32* responseSize);
HBA_STATUS HbaSendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWwn, HBA_UINT64 fcLun,
                              HBA_UINT8 evpd, HBA_UINT32 pageCode, void* response,
                              HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
HBA_STATUS HbaSendReportLUNs(HBA_HANDLE handle, HBA_WWN portWwn, void* response,
                             HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
HBA_STATUS HbaSendReadCapacity(HBA_HANDLE handle, HBA_WWN portWwn, HBA_UINT64 fcLun,
                               void* response, HBA_UINT32 responseSize, void* sense,
                               HBA_UINT32 senseSize);

// Test entry points. HbaUseConfigFileForTesting makes every later
// HbaLoadLibraries (also the reload around the vendor extension) read
// `path` instead of the system file, until HbaResetForTesting;
// HbaLoadLibrariesFrom does that and loads. The reset frees the libraries
// and clears every table.
void HbaUseConfigFileForTesting(const char* path);
HBA_STATUS HbaLoadLibrariesFrom(const char* path);
void HbaResetForTesting();

// What becomes of each library line of the configuration file, for a
// program that records a host (the capture command). `admit` is asked for
// every line that names a library, with its slot, before anything is
// loaded: false leaves the slot unloaded. `loaded` is told how far the
// load came; once HBA_RegisterLibrary has returned it sees its status and
// the table it filled, whose handlers it may replace before the loader
// calls them. Null members are not called; a null observer ends observing.
enum HbaLoadStage {
  kLoadNotOpened = 0,
  kLoadNoRegisterSymbol = 1,
  kLoadRegistered = 2,
};
struct HbaLoadObserver {
  bool (*admit)(HBA_UINT32 slot, const char* name, const char* path);
  void (*loaded)(HBA_UINT32 slot, HbaLoadStage stage, HBA_STATUS registerStatus,
                 HBA_ENTRYPOINTS* entries);
};
void HbaObserveLoading(const HbaLoadObserver* observer);

// Read-only views of the tables, for tests.
struct HbaSlotView {
  const char* name;
  const char* path;
  void* library;
  int32_t state;
};
HbaSlotView HbaSlotForTesting(HBA_UINT32 slot);
HBA_UINT32 HbaAdapterSlotForTesting(HBA_UINT32 index);

#endif  // FCHBA_HBA_HBA_LIBRARY_H_
