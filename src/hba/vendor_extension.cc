/*
 * Reads an adapter's PCI location and subsystem identity by one of two routes, both of which
 * recognise the adapter by its node WWN. FindLibraryExtension resolves the attributes call in a
 * library the caller already holds and keeps it in g_libraryAttributes; ReadLibraryExtension then
 * uses it, so the two must run in that order while that library stays loaded.
 * SearchExtensionLibrary keeps nothing: it opens a library, walks its adapters and closes it
 * again. The kept pointer, loader hooks and test paths are process-wide, so changing them must not
 * overlap with a read or search.
 */
#include "hba/vendor_extension.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "text/text.h"

namespace {

struct FamilyLibrary {
  const char* libraryMarker;  // in the path of the family's own library
  const char* systemPaths[3];
  const char* loadMessage;
};

// Indexed by VendorFamily, so the rows must stay in the order of that enum: QLogic 0, Emulex 1,
// Bfa 2. The g_testPaths array follows the same order.
const FamilyLibrary kFamilies[] = {
    {"libqlsdm",
     {"/usr/lib/libqlsdm.so", "/usr/lib64/libqlsdm-x86_64.so", "/lib/cim/libqlsdm.so"},
     "unable to load qlsdm"},
    {"libemsdm",
     {"/usr/lib/libemsdm.so", "/usr/lib64/libemsdm.so", "/lib/cim/libemsdm.so"},
     "unable to load emsdm"},
    {"bfahbaapi",
     {"/usr/lib/bfahbaapi.so", "/usr/lib64/bfahbaapi.so", "/lib/cim/bfahbaapi.so"},
     "unable to load bfahbaapi"},
};

// Set by tests only; empty means the system paths.
std::vector<std::string> g_testPaths[3];

// Valid only until the next HbaFreeLibraries; used by the
// ReadLibraryExtension that follows FindLibraryExtension.
TeskfcGetAdapterAttributes2Func g_libraryAttributes = nullptr;

// Static storage starts this out with null members, which selects dlopen and dlsym until hooks are
// set.
ExtensionLoaderHooks g_loaderHooks;

void* OpenExtension(const char* path) {
  return g_loaderHooks.open ? g_loaderHooks.open(path) : dlopen(path, RTLD_LAZY);
}

void* FindSymbol(void* library, const char* name) {
  return g_loaderHooks.symbol ? g_loaderHooks.symbol(library, name) : dlsym(library, name);
}

// Test paths replace the system paths rather than precede them, so a test never falls through to a
// library installed on the host.
std::vector<std::string> FamilyPaths(VendorFamily family) {
  if (!g_testPaths[family].empty()) return g_testPaths[family];
  const FamilyLibrary& entry = kFamilies[family];
  return std::vector<std::string>(std::begin(entry.systemPaths), std::end(entry.systemPaths));
}

// Every message buffer must have kExtensionMessageSize bytes; longer text is cut to 255 characters
// and still terminated.
void SetMessage(char* message, const char* text) {
  snprintf(message, kExtensionMessageSize, "%s", text);
}

bool SameWwn(const HBA_WWN& a, const HBA_WWN& b) { return memcmp(a.wwn, b.wwn, 8) == 0; }

void CopyIdentity(const ExtendedAdapterAttributes& record, uint32_t* vendorSpecificId,
                  uint8_t* pciBus, uint8_t* pciFunction, uint8_t* pciDomain) {
  *vendorSpecificId = record.subsystemIdentity;
  *pciBus = record.pciBus;
  *pciFunction = record.pciFunction;
  *pciDomain = record.pciDomain;
}

// The entry points of a separately loaded extension library.
struct ExtensionEntries {
  TeskfcLoadLibraryFunc loadLibrary;
  TeskfcGetNumberOfAdaptersFunc getNumberOfAdapters;
  TeskfcGetAdapterNameFunc getAdapterName;
  TeskfcOpenAdapterFunc openAdapter;
  TeskfcGetAdapterAttributes2Func getAdapterAttributes2;
  TeskfcCloseAdapterFunc closeAdapter;
  TeskfcFreeLibraryFunc freeLibrary;
};

// Frees the vendor library once it was loaded, then closes it, on every way
// out of a search.
class ExtensionLibraryScope {
 public:
  explicit ExtensionLibraryScope(void* library) : library_(library) {}
  // The free function lives inside the library, so it has to run before dlclose may unmap its
  // code.
  ~ExtensionLibraryScope() {
    if (freeLibrary_ != nullptr) freeLibrary_();
    dlclose(library_);
  }
  void FreeWith(TeskfcFreeLibraryFunc freeLibrary) { freeLibrary_ = freeLibrary; }

  // A copy would free and close the same library a second time.
  ExtensionLibraryScope(const ExtensionLibraryScope&) = delete;
  ExtensionLibraryScope& operator=(const ExtensionLibraryScope&) = delete;

 private:
  void* library_;
  TeskfcFreeLibraryFunc freeLibrary_ = nullptr;
};

template <typename Function>
bool LookUp(void* library, const char* symbol, Function* function, char* message) {
  *function = reinterpret_cast<Function>(FindSymbol(library, symbol));
  if (*function) return true;
  snprintf(message, kExtensionMessageSize, "unable to dlsym for %s", symbol);
  return false;
}

bool LookUpEntries(void* library, ExtensionEntries* entries, char* message) {
  // The chain stops at the first missing symbol, so the message names that one and the later
  // members stay unset. The entries may be used only when this returns true.
  return LookUp(library, "TESKFC_LoadLibrary", &entries->loadLibrary, message) &&
         LookUp(library, "TESKFC_GetNumberOfAdapters", &entries->getNumberOfAdapters, message) &&
         LookUp(library, "TESKFC_GetAdapterName", &entries->getAdapterName, message) &&
         LookUp(library, "TESKFC_OpenAdapter", &entries->openAdapter, message) &&
         LookUp(library, "TESKFC_GetAdapterAttributes2", &entries->getAdapterAttributes2,
                message) &&
         LookUp(library, "TESKFC_CloseAdapter", &entries->closeAdapter, message) &&
         LookUp(library, "TESKFC_FreeLibrary", &entries->freeLibrary, message);
}

}  // namespace

// The qlogic test comes first, and a name with neither marker, even an empty one, falls to
// kFamilyBfa. Case matters: "QLogic" would not match "qlogic".
VendorFamily ChooseVendorFamily(const char* adapterName) {
  if (strstr(adapterName, "qlogic")) return kFamilyQLogic;
  if (strstr(adapterName, "Emulex")) return kFamilyEmulex;
  return kFamilyBfa;
}

int FindLibraryExtension(const char* adapterName, const char* libraryPath, void* library,
                         char* message, int32_t* status) {
  const FamilyLibrary& family = kFamilies[ChooseVendorFamily(adapterName)];
  if (!strstr(libraryPath, family.libraryMarker)) return 0;
  if (!library) {
    *status = 1;
    SetMessage(message, "libHandle is NULL; cannot dlsym");
    return 1;
  }
  // The result is stored even when it is null, so a failed lookup also drops an entry point kept
  // from an earlier adapter.
  g_libraryAttributes = reinterpret_cast<TeskfcGetAdapterAttributes2Func>(
      FindSymbol(library, "TESKFC_GetAdapterAttributes2"));
  if (!g_libraryAttributes) {
    *status = 1;
    SetMessage(message, "unable to dlsym for TESKFC_GetAdapterAttributes2");
    return 1;
  }
  *status = 0;
  SetMessage(message, "dlsym for TESKFC_GetAdapterAttributes2 success!");
  return 1;
}

int32_t ReadLibraryExtension(const HBA_WWN& nodeWwn, uint32_t* vendorSpecificId, uint8_t* pciBus,
                             uint8_t* pciFunction, uint8_t* pciDomain, char* message,
                             HBA_HANDLE handle) {
  // The vendor's own handle is the low half: 0x00020001 is passed on as 0x1.
  HBA_UINT32 vendorHandle = handle & 0xFFFF;
  if (!g_libraryAttributes) {
    SetMessage(message, "unable to dlsym for TESKFC_GetAdapterAttributes2");
    return kExtensionReadFailed;
  }
  ExtendedAdapterAttributes record;
  // Fields that the library leaves unwritten then read as zero instead of stack contents.
  memset(&record, 0, sizeof(record));
  HBA_UINT32 result = g_libraryAttributes(vendorHandle, &record);
  if (result != 0) {
    snprintf(message, kExtensionMessageSize,
             "fail to read adapter attribs: handle used is 0x%x: retStatus is 0x%x", vendorHandle,
             result);
    return kExtensionReadFailed;
  }
  if (SameWwn(record.attributes.NodeWWN, nodeWwn)) {
    CopyIdentity(record, vendorSpecificId, pciBus, pciFunction, pciDomain);
    snprintf(message, kExtensionMessageSize, "read adapter attribs Success! handle used is 0x%x",
             vendorHandle);
  }
  return kExtensionFound;
}

int32_t SearchExtensionLibrary(const HBA_WWN& nodeWwn, char* nameBuffer,
                               uint32_t* vendorSpecificId, uint8_t* pciBus, uint8_t* pciFunction,
                               uint8_t* pciDomain, char* message) {
  // This text remains in place when the adapter is found; each failing exit below replaces it.
  SetMessage(message, "pass");
  // The family has to be chosen before the loop, because the extension's adapter names overwrite
  // nameBuffer.
  VendorFamily family =
      ChooseVendorFamily(BoundedText(nameBuffer, kExtensionNameBufferSize).c_str());
  void* library = nullptr;
  for (const std::string& path : FamilyPaths(family)) {
    library = OpenExtension(path.c_str());
    if (library) break;
  }
  if (!library) {
    SetMessage(message, kFamilies[family].loadMessage);
    return kExtensionNotLoaded;
  }
  // Created before the entry points are looked up, so that a missing symbol closes the library
  // too.
  ExtensionLibraryScope scope(library);
  ExtensionEntries entries;
  if (!LookUpEntries(library, &entries, message)) return kExtensionEntryMissing;
  if (entries.loadLibrary() != 0) {
    SetMessage(message, "fail to load library");
    return kExtensionLoadFailed;
  }
  // Set only after a successful load; the earlier returns close the library without calling its
  // free function.
  scope.FreeWith(entries.freeLibrary);
  // A count of zero or below skips the loop and ends as kExtensionNoMatch.
  HBA_INT32 count = entries.getNumberOfAdapters();
  for (HBA_INT32 i = 0; i < count; ++i) {
    if (entries.getAdapterName(static_cast<HBA_UINT32>(i), nameBuffer) != 0) {
      SetMessage(message, "fail to get adapter number");
      return kExtensionNameFailed;
    }
    // The vendor's name need not end inside the buffer.
    nameBuffer[kExtensionNameBufferSize - 1] = '\0';
    HBA_UINT32 handle = entries.openAdapter(nameBuffer);
    if (handle == 0) {
      SetMessage(message, "fail to open adapter");
      return kExtensionOpenFailed;
    }
    ExtendedAdapterAttributes record;
    memset(&record, 0, sizeof(record));
    HBA_UINT32 result = entries.getAdapterAttributes2(handle, &record);
    bool match = result == 0 && SameWwn(record.attributes.NodeWWN, nodeWwn);
    if (match) CopyIdentity(record, vendorSpecificId, pciBus, pciFunction, pciDomain);
    // Closing comes before the result is examined, so a failed read does not leave the adapter
    // open.
    entries.closeAdapter(handle);
    // One unreadable adapter ends the search, even if a later one would carry the wanted WWN.
    if (result != 0) {
      snprintf(message, kExtensionMessageSize,
               "fail to read adapter attribs, adapterHandle 0x%x, retStatus 0x%x", handle, result);
      return kExtensionReadFailed;
    }
    if (match) return kExtensionFound;
  }
  SetMessage(message, "could not find WWNN match");
  return kExtensionNoMatch;
}

void SetExtensionLoaderHooks(const ExtensionLoaderHooks* hooks) {
  // The structure is copied, so the caller's need not outlive this call, but the functions it
  // points to must.
  g_loaderHooks = hooks ? *hooks : ExtensionLoaderHooks{};
}

void SetExtensionPathsForTesting(VendorFamily family, const std::vector<std::string>& paths) {
  g_testPaths[family] = paths;
}

// Loader hooks are left as they are; clearing those takes SetExtensionLoaderHooks with a null
// pointer.
void ResetExtensionForTesting() {
  for (std::vector<std::string>& paths : g_testPaths) paths.clear();
  g_libraryAttributes = nullptr;
}
