// The vendor extension: the TESKFC_ entry points of the vendors' management
// libraries, which give an adapter's PCI location and subsystem identity.
// They are read either through the adapter's own HBA API library, when
// that is its family's extension library, or through a separately loaded
// extension library searched for the adapter's node WWN.
#ifndef FCHBA_HBA_VENDOR_EXTENSION_H_
#define FCHBA_HBA_VENDOR_EXTENSION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "hba/hbaapi.h"

enum {
  kExtensionMessageSize = 256,
  kExtensionNameBufferSize = 1024,
};

enum VendorFamily { kFamilyQLogic = 0, kFamilyEmulex = 1, kFamilyBfa = 2 };

// By case-sensitive substrings of the adapter's HBA API name.
VendorFamily ChooseVendorFamily(const char* adapterName);

// 1 when the adapter's own HBA API library (`libraryPath`) is its family's
// extension library; then `status` is 0 when TESKFC_GetAdapterAttributes2
// was found there and kept for ReadLibraryExtension, else 1, and `message`
// (kExtensionMessageSize bytes) says which. 0 otherwise, nothing set.
int FindLibraryExtension(const char* adapterName, const char* libraryPath, void* library,
                         char* message, int32_t* status);

// What reading an adapter's extension record came to. The values are the
// extension interface's own codes.
enum ExtensionStatus : int32_t {
  kExtensionFound = 0,
  kExtensionNotLoaded = -1,      // no library of the family could be opened
  kExtensionEntryMissing = -2,   // a TESKFC_ entry point is missing
  kExtensionReadFailed = -3,     // the attributes could not be read
  kExtensionOpenFailed = -4,
  kExtensionNameFailed = -5,
  kExtensionNoMatch = -6,        // no adapter carries the node WWN
  kExtensionLoadFailed = -7,     // TESKFC_LoadLibrary failed
};

// Reads the extension record through the kept entry point with the vendor
// handle inside `handle`; the outputs change only when the record carries
// `nodeWwn`. kExtensionFound, or kExtensionReadFailed.
int32_t ReadLibraryExtension(const HBA_WWN& nodeWwn, uint32_t* vendorSpecificId, uint8_t* pciBus,
                             uint8_t* pciFunction, uint8_t* pciDomain, char* message,
                             HBA_HANDLE handle);

// Loads the family's separate extension library (the family is chosen from
// `nameBuffer`, kExtensionNameBufferSize bytes, which then receives the
// extension's adapter names) and reads the adapter that carries `nodeWwn`.
// kExtensionFound when found, else another ExtensionStatus; the library is
// closed again.
int32_t SearchExtensionLibrary(const HBA_WWN& nodeWwn, char* nameBuffer,
                               uint32_t* vendorSpecificId, uint8_t* pciBus, uint8_t* pciFunction,
                               uint8_t* pciDomain, char* message);

// How the extension's libraries are opened and their entry points found,
// for a program that records a host (the capture command): `open` stands
// for dlopen(path, RTLD_LAZY) and `symbol` for dlsym, also for the
// TESKFC_GetAdapterAttributes2 of an adapter's own HBA API library. Null
// members, or a null hooks pointer, mean the loader's own.
struct ExtensionLoaderHooks {
  void* (*open)(const char* path);
  void* (*symbol)(void* library, const char* name);
};
void SetExtensionLoaderHooks(const ExtensionLoaderHooks* hooks);

// Test entry points: other paths for a family's separate library, and
// back to the system paths.
void SetExtensionPathsForTesting(VendorFamily family, const std::vector<std::string>& paths);
void ResetExtensionForTesting();

#endif  // FCHBA_HBA_VENDOR_EXTENSION_H_
