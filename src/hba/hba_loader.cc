#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "text/text.h"
#include "hba/hba_library.h"
#include "hba/hba_slots.h"

const char kHbaConfigPath[] = "/etc/hba.conf";

HbaSlot g_hbaSlots[kHbaSlotCount];
HbaAdapterEntry g_hbaAdapters[kHbaAdapterCount];
HBA_UINT32 g_hbaAdapterCount;

namespace {

// The file every load reads; tests point it elsewhere.
std::string g_configPath = kHbaConfigPath;

HbaLoadObserver g_loadObserver;

void TellLoaded(HBA_UINT32 slot, HbaLoadStage stage, HBA_STATUS registerStatus,
                HBA_ENTRYPOINTS* entries) {
  if (g_loadObserver.loaded) g_loadObserver.loaded(slot, stage, registerStatus, entries);
}

// Distributions install libraries in directories such as x86_64-linux-gnu
// and vendors name them libqlsdm-x86_64.so, so a path keeps every character
// up to its first blank or control character (a carriage return, a comment
// after blanks). Cutting it anywhere else could name another file.
bool EndsPath(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte == 0x7F;
}

// Splits one line of the configuration file into its name and path.
// False for a line that names no library.
bool ParseConfigLine(char* line, std::string* name, std::string* path) {
  if (line[0] == '#' || line[0] == '\n') return false;
  char* lineBreak = strchr(line, '\n');
  if (lineBreak) *lineBreak = '\0';
  // A tab separates even when the name holds a space.
  char* separator = strchr(line, '\t');
  if (!separator) separator = strchr(line, ' ');
  if (!separator) return false;
  *separator = '\0';
  char* rest = separator + 1;
  while (*rest == ' ' || *rest == '\t') ++rest;
  if (line[0] == '\0' || rest[0] == '\0') return false;
  char* end = rest;
  while (*end != '\0' && !EndsPath(*end)) ++end;
  *end = '\0';
  *name = line;
  *path = rest;
  return true;
}

// False for a path that names anything but a regular file, after symbolic
// links: the loader would wait forever on a FIFO, or act on a device. A
// name without a slash is searched for by the loader, in the system's
// library directories, and is left to it.
bool MayNameLibrary(const std::string& path) {
  if (path.find('/') == std::string::npos) return true;
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Reads the next line into `line` (`size` bytes) as fgets would, line
// break included when it fits, and passes over the characters that do not
// fit. False at the end of the file.
bool ReadConfigLine(FILE* file, char* line, size_t size) {
  size_t length = 0;
  bool any = false;
  int c;
  while ((c = fgetc(file)) != EOF) {
    any = true;
    if (length + 1 < size) line[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[length] = '\0';
  return any;
}

void LoadSlot(HbaSlot* slot, const std::string& path) {
  HBA_UINT32 number = static_cast<HBA_UINT32>(slot - g_hbaSlots);
  // An empty path would make the loader hand back the program itself, and
  // a path cut to fit its field would name another file: neither is opened.
  if (path.empty() || path.size() >= sizeof(slot->path) || !MayNameLibrary(path)) {
    slot->library = nullptr;
    TellLoaded(number, kLoadNotOpened, HBA_STATUS_OK, nullptr);
    return;
  }
  slot->library = dlopen(slot->path, RTLD_LAZY);
  if (!slot->library) {
    TellLoaded(number, kLoadNotOpened, HBA_STATUS_OK, nullptr);
    return;
  }
  auto registerLibrary =
      reinterpret_cast<HBARegisterLibraryFunc>(dlsym(slot->library, "HBA_RegisterLibrary"));
  if (!registerLibrary) {
    TellLoaded(number, kLoadNoRegisterSymbol, HBA_STATUS_OK, nullptr);
    return;
  }
  // Handlers of an earlier load of this slot must not survive.
  memset(&slot->entryPoints, 0, sizeof(slot->entryPoints));
  HBA_STATUS registered = registerLibrary(&slot->entryPoints);
  TellLoaded(number, kLoadRegistered, registered, &slot->entryPoints);
  if (registered != HBA_STATUS_OK) {
    slot->state = kSlotFailedOrFreed;
    return;
  }
  const HBA_ENTRYPOINTS& entries = slot->entryPoints;
  if (!entries.GetVersionHandler) return;
  if (entries.GetVersionHandler() == 0) {
    slot->state = kSlotFailedOrFreed;
    return;
  }
  if (!entries.LoadLibraryHandler) return;
  slot->state = entries.LoadLibraryHandler() == HBA_STATUS_OK ? kSlotUsable : kSlotFailedOrFreed;
}

}  // namespace

HBA_STATUS HbaLoadLibraries() {
  FILE* file = fopen(g_configPath.c_str(), "r");
  if (!file) return HBA_STATUS_ERROR;
  HBA_UINT32 next = 0;
  char line[512];
  // A line longer than the buffer is read as its first 511 characters: the
  // rest is passed over, so that no part of a long comment reads as a line
  // of its own.
  while (ReadConfigLine(file, line, sizeof(line))) {
    std::string name;
    std::string path;
    if (!ParseConfigLine(line, &name, &path)) continue;
    // Lines past the last slot are ignored.
    if (next >= kHbaSlotCount) continue;
    HBA_UINT32 number = next++;
    HbaSlot* slot = &g_hbaSlots[number];
    CopyToField(name, slot->name, sizeof(slot->name));
    CopyToField(path, slot->path, sizeof(slot->path));
    if (g_loadObserver.admit && !g_loadObserver.admit(number, name.c_str(), path.c_str())) continue;
    LoadSlot(slot, path);
  }
  fclose(file);
  return HBA_STATUS_OK;
}

HBA_STATUS HbaFreeLibraries() {
  for (HbaSlot& slot : g_hbaSlots) {
    if (slot.state != kSlotUsable) continue;
    if (slot.entryPoints.FreeLibraryHandler) slot.entryPoints.FreeLibraryHandler();
    if (slot.library) dlclose(slot.library);
    slot.library = nullptr;
    slot.state = kSlotFailedOrFreed;
  }
  return HBA_STATUS_OK;
}

HBA_UINT32 HbaEnumerateAdapters() {
  g_hbaAdapterCount = 0;
  for (HBA_UINT32 number = 0; number < kHbaSlotCount; ++number) {
    const HbaSlot& slot = g_hbaSlots[number];
    if (slot.state != kSlotUsable || !slot.entryPoints.GetNumberOfAdaptersHandler) continue;
    HBA_INT32 count = static_cast<HBA_INT32>(slot.entryPoints.GetNumberOfAdaptersHandler());
    if (!slot.entryPoints.GetAdapterNameHandler) continue;
    for (HBA_INT32 j = 0; j < count; ++j) {
      // Adapters past the end of the table are ignored.
      if (g_hbaAdapterCount >= kHbaAdapterCount) return g_hbaAdapterCount;
      // The standard's name buffer; a failed query leaves an empty name.
      char name[256] = {};
      slot.entryPoints.GetAdapterNameHandler(static_cast<HBA_UINT32>(j), name);
      HbaAdapterEntry& entry = g_hbaAdapters[g_hbaAdapterCount++];
      CopyToField(BoundedText(name, sizeof(name)), entry.name, sizeof(entry.name));
      entry.slot = number;
    }
  }
  return g_hbaAdapterCount;
}

HBA_STATUS HbaGetAdapterName(HBA_UINT32 index, char* name) {
  if (index >= g_hbaAdapterCount) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
  memcpy(name, g_hbaAdapters[index].name, kHbaAdapterNameSize);
  return HBA_STATUS_OK;
}

void* HbaGetAdapterLibrary(HBA_UINT32 index, char* path) {
  if (index >= g_hbaAdapterCount) {
    memset(path, 0, kHbaSlotPathSize);
    return nullptr;
  }
  const HbaSlot& slot = g_hbaSlots[g_hbaAdapters[index].slot];
  memcpy(path, slot.path, kHbaSlotPathSize);
  return slot.library;
}

HBA_HANDLE HbaOpenAdapter(const char* name) {
  for (HBA_UINT32 index = 0; index < g_hbaAdapterCount; ++index) {
    const HbaAdapterEntry& entry = g_hbaAdapters[index];
    if (strncmp(entry.name, name, sizeof(entry.name)) != 0) continue;
    const HbaSlot& slot = g_hbaSlots[entry.slot];
    if (slot.state != kSlotUsable || !slot.entryPoints.OpenAdapterHandler) return 0;
    // The vendor's handler takes a writable buffer.
    char buffer[kHbaAdapterNameSize];
    memcpy(buffer, entry.name, sizeof(buffer));
    HBA_HANDLE vendorHandle = slot.entryPoints.OpenAdapterHandler(buffer) & 0xFFFF;
    // The vendor's 0 is a failure in every slot, not only in slot 0.
    if (vendorHandle == 0) return 0;
    return (entry.slot << 16) | vendorHandle;
  }
  return 0;
}

HBA_STATUS HbaDecodeHandle(HBA_HANDLE handle, HBA_UINT32* slot, HBA_HANDLE* vendorHandle) {
  *slot = handle >> 16;
  if (*slot >= kHbaSlotCount) return HBA_STATUS_ERROR_INVALID_HANDLE;
  if (g_hbaSlots[*slot].state != kSlotUsable) return HBA_STATUS_ERROR;
  *vendorHandle = handle & 0xFFFF;
  return HBA_STATUS_OK;
}

void HbaObserveLoading(const HbaLoadObserver* observer) {
  g_loadObserver = observer ? *observer : HbaLoadObserver{};
}

void HbaUseConfigFileForTesting(const char* path) { g_configPath = path; }

HBA_STATUS HbaLoadLibrariesFrom(const char* path) {
  HbaUseConfigFileForTesting(path);
  return HbaLoadLibraries();
}

void HbaResetForTesting() {
  HbaFreeLibraries();
  for (HbaSlot& slot : g_hbaSlots) {
    if (slot.library) dlclose(slot.library);
  }
  memset(g_hbaSlots, 0, sizeof(g_hbaSlots));
  memset(g_hbaAdapters, 0, sizeof(g_hbaAdapters));
  g_hbaAdapterCount = 0;
  g_configPath = kHbaConfigPath;
}

HbaSlotView HbaSlotForTesting(HBA_UINT32 slot) {
  const HbaSlot& entry = g_hbaSlots[slot];
  return HbaSlotView{entry.name, entry.path, entry.library, entry.state};
}

HBA_UINT32 HbaAdapterSlotForTesting(HBA_UINT32 index) { return g_hbaAdapters[index].slot; }
