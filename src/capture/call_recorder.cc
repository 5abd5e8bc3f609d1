/*
 * Sits between the discovery code and the vendor libraries and writes one text line for each event
 * it sees. StartRecording registers callbacks for library loading, extension lookup and commands;
 * Loaded then swaps handlers inside the entry point table, and FindExtensionSymbol hands out
 * wrappers in place of the symbols found. Each wrapper forwards to the function kept in g_original
 * or g_extension and writes its record after that function returns, so a call that never returns
 * leaves no line. The handlers carry no context argument, so the state is global and serves one
 * recording at a time.
 */
#include "capture/call_recorder.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/hex_bytes.h"
#include "hba/hba_library.h"
#include "hba/vendor_extension.h"
#include "os/run_command.h"

namespace {

// Null while nothing is being recorded. The stream belongs to the caller: StopRecording only
// forgets the pointer.
FILE* g_records = nullptr;
// The one slot AdmitLine lets through. kNoLibrarySlot serves both as the idle value and as the
// request to list lines without loading.
uint32_t g_slot = kNoLibrarySlot;
// The library's own handlers, behind the recording ones of the table.
HBA_ENTRYPOINTS g_original;

// The handlers of the entry point table in its order, by the stem of
// their standard name.
const char* const kHandlerStems[] = {
    "GetVersion",          "LoadLibrary",
    "FreeLibrary",         "GetNumberOfAdapters",
    "GetAdapterName",      "OpenAdapter",
    "CloseAdapter",        "GetAdapterAttributes",
    "GetAdapterPortAttributes", "GetPortStatistics",
    "GetDiscoveredPortAttributes", "GetPortAttributesByWWN",
    "SendCTPassThru",      "RefreshInformation",
    "ResetStatistics",     "GetFcpTargetMapping",
    "GetFcpPersistentBinding", "GetEventBuffer",
    "SetRNIDMgmtInfo",     "GetRNIDMgmtInfo",
    "SendRNID",            "SendScsiInquiry",
    "SendReportLUNs",      "SendReadCapacity",
};
// MissingHandlers reads the table as a plain array of function pointers and pairs it with the
// stems by index. This checks the count only; the order has to be kept by hand.
static_assert(sizeof(kHandlerStems) / sizeof(kHandlerStems[0]) ==
                  sizeof(HBA_ENTRYPOINTS) / sizeof(void (*)(void)),
              "one stem per handler");

// Keeps every field non-empty for a reader that splits on tabs. The dash cannot be mistaken for
// data, since it is not a hexadecimal digit.
std::string OrNone(const std::string& text) { return text.empty() ? "-" : text; }

// Writes one record line at once.
void WriteRecord(const std::string& line) {
  // Wrappers already placed in a table may still be called after StopRecording; their lines are
  // dropped here while the calls go on working.
  if (!g_records) return;
  fwrite(line.data(), 1, line.size(), g_records);
  fputc('\n', g_records);
  // Without the flush the line would stay in this process's stdio buffer and be lost if a signal
  // ended the process.
  fflush(g_records);
}

// The bytes a call left in a buffer its caller had cleared: trailing NULs
// carry nothing.
std::string ClearedBufferBytes(const void* buffer, size_t size) {
  // Only NULs at the end go, so 41 00 42 00 becomes the three bytes 41 00 42, and an all-zero
  // buffer becomes empty. The whole size is read, whatever the call returned.
  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  while (size > 0 && bytes[size - 1] == 0) --size;
  return std::string(static_cast<const char*>(buffer), size);
}

// Builds the five fields shared by "call" and "ext-call" lines. Arguments 1 and 0 with no name,
// status 0 and no output give "1,0", "-", "0" and "-" after the function. A null name and an empty
// one both come out as "-".
std::string CallFields(const char* function, const std::vector<uint32_t>& arguments,
                       const char* name, int64_t status, const std::string& out) {
  std::string numbers;
  for (uint32_t argument : arguments) {
    if (!numbers.empty()) numbers += ',';
    numbers += std::to_string(argument);
  }
  return std::string(function) + "\t" + OrNone(numbers) + "\t" +
         (name ? OrNone(HexBytes(name, strlen(name))) : "-") + "\t" + std::to_string(status) +
         "\t" + OrNone(HexBytes(out));
}

void RecordCall(const char* function, const std::vector<uint32_t>& arguments, const char* name,
                int64_t status, const std::string& out = std::string()) {
  WriteRecord("call\t" + CallFields(function, arguments, name, status, out));
}

// ---- the HBA API handlers, recorded

HBA_UINT32 RecordGetVersion() {
  // Goes through the saved copy: the live table entry now points at this very function, and
  // calling that would recurse without end.
  HBA_UINT32 version = g_original.GetVersionHandler();
  // The status field holds whatever the function returned, here a version and elsewhere a count or
  // a handle. Widening to 64 bits keeps large unsigned values positive.
  RecordCall("GetVersion", {}, nullptr, version);
  return version;
}

HBA_STATUS RecordLoadLibrary() {
  HBA_STATUS status = g_original.LoadLibraryHandler();
  RecordCall("LoadLibrary", {}, nullptr, status);
  return status;
}

HBA_STATUS RecordFreeLibrary() {
  // The pointer in g_original leads into the library, so it has to stay mapped until this call has
  // returned.
  HBA_STATUS status = g_original.FreeLibraryHandler();
  RecordCall("FreeLibrary", {}, nullptr, status);
  return status;
}

HBA_UINT32 RecordGetNumberOfAdapters() {
  HBA_UINT32 count = g_original.GetNumberOfAdaptersHandler();
  RecordCall("GetNumberOfAdapters", {}, nullptr, count);
  return count;
}

HBA_STATUS RecordGetAdapterName(HBA_UINT32 index, char* name) {
  HBA_STATUS status = g_original.GetAdapterNameHandler(index, name);
  // The loader's buffer is the standard's 256 bytes, cleared.
  RecordCall("GetAdapterName", {index}, nullptr, status, ClearedBufferBytes(name, 256));
  return status;
}

// The handle goes into the status field. The bounded length keeps the copy inside the name buffer
// even when no NUL ends it.
HBA_HANDLE RecordOpenAdapter(char* name) {
  // The name as asked for: the library may write into its buffer.
  std::string asked(name, strnlen(name, kHbaAdapterNameSize));
  HBA_HANDLE handle = g_original.OpenAdapterHandler(name);
  RecordCall("OpenAdapter", {}, asked.c_str(), handle);
  return handle;
}

void RecordCloseAdapter(HBA_HANDLE handle) {
  g_original.CloseAdapterHandler(handle);
  // The handler returns nothing, so the 0 is a filler and says nothing about success.
  RecordCall("CloseAdapter", {handle}, nullptr, 0);
}

HBA_STATUS RecordGetAdapterAttributes(HBA_HANDLE handle, PHBA_ADAPTERATTRIBUTES attributes) {
  HBA_STATUS status = g_original.GetAdapterAttributesHandler(handle, attributes);
  // The structure is recorded as raw memory even when the status is an error, so its layout,
  // padding and byte order are those of this build.
  RecordCall("GetAdapterAttributes", {handle}, nullptr, status,
             ClearedBufferBytes(attributes, sizeof(*attributes)));
  return status;
}

HBA_STATUS RecordGetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port,
                                          PHBA_PORTATTRIBUTES attributes) {
  HBA_STATUS status = g_original.GetAdapterPortAttributesHandler(handle, port, attributes);
  // Argument order is handle, then port, matching the call; a reader tells them apart by position
  // alone.
  RecordCall("GetAdapterPortAttributes", {handle, port}, nullptr, status,
             ClearedBufferBytes(attributes, sizeof(*attributes)));
  return status;
}

HBA_STATUS RecordGetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port,
                                   PHBA_PORTSTATISTICS statistics) {
  HBA_STATUS status = g_original.GetPortStatisticsHandler(handle, port, statistics);
  // The trimming can cut into the last non-zero counter: on a little-endian host a final 64-bit
  // value of 5 keeps only its first byte. A reader has to pad with zeros back to the structure's
  // size.
  RecordCall("GetPortStatistics", {handle, port}, nullptr, status,
             ClearedBufferBytes(statistics, sizeof(*statistics)));
  return status;
}

// Puts the recording handler in place of each handler the library gave.
template <typename Handler>
void Wrap(Handler* handler, Handler recording) {
  // A null entry stays null, so the discovery still sees the handler as missing instead of
  // reaching a wrapper with nothing behind it.
  if (*handler) *handler = recording;
}

// Copies the table into an array so it can be walked by index. With entries 2 and 5 null the
// result is "FreeLibrary,OpenAdapter"; a full table gives an empty string.
std::string MissingHandlers(const HBA_ENTRYPOINTS& entries) {
  void (*handlers[sizeof(kHandlerStems) / sizeof(kHandlerStems[0])])(void);
  memcpy(handlers, &entries, sizeof(handlers));
  std::string missing;
  for (size_t i = 0; i < sizeof(handlers) / sizeof(handlers[0]); ++i) {
    if (handlers[i]) continue;
    if (!missing.empty()) missing += ',';
    missing += kHandlerStems[i];
  }
  return missing;
}

// Decides whether the loader may go on with a line. With g_slot 2, slot 1 is refused and slot 2
// admitted. In listing mode each line is written out and refused, so no library code runs.
bool AdmitLine(HBA_UINT32 slot, const char* name, const char* path) {
  if (g_slot == kNoLibrarySlot) {
    WriteRecord("line\t" + std::to_string(slot) + "\t" + OrNone(HexBytes(name, strlen(name))) +
                "\t" + OrNone(HexBytes(path, strlen(path))));
    return false;
  }
  return slot == g_slot;
}

// Writes the outcome first, then wraps the table in place. A null table and a complete one both
// show "-" for missing handlers, so the stage and status are needed to tell them apart.
void Loaded(HBA_UINT32 slot, HbaLoadStage stage, HBA_STATUS registerStatus,
            HBA_ENTRYPOINTS* entries) {
  std::string missing = entries ? MissingHandlers(*entries) : std::string();
  // The stage is written as its enumerator's number, so renumbering HbaLoadStage changes what the
  // record means to its reader.
  WriteRecord("load\t" + std::to_string(slot) + "\t" + std::to_string(stage) + "\t" +
              std::to_string(registerStatus) + "\t" + OrNone(missing));
  if (!entries || registerStatus != HBA_STATUS_OK) return;
  // Must come before the first Wrap: a later copy would pick up the recorders themselves, and each
  // would then call itself.
  g_original = *entries;
  // Handlers not listed from here on keep the library's own pointer, so calls to them go straight
  // through and leave no record.
  Wrap(&entries->GetVersionHandler, &RecordGetVersion);
  Wrap(&entries->LoadLibraryHandler, &RecordLoadLibrary);
  Wrap(&entries->FreeLibraryHandler, &RecordFreeLibrary);
  Wrap(&entries->GetNumberOfAdaptersHandler, &RecordGetNumberOfAdapters);
  Wrap(&entries->GetAdapterNameHandler, &RecordGetAdapterName);
  Wrap(&entries->OpenAdapterHandler, &RecordOpenAdapter);
  Wrap(&entries->CloseAdapterHandler, &RecordCloseAdapter);
  Wrap(&entries->GetAdapterAttributesHandler, &RecordGetAdapterAttributes);
  Wrap(&entries->GetAdapterPortAttributesHandler, &RecordGetAdapterPortAttributes);
  Wrap(&entries->GetPortStatisticsHandler, &RecordGetPortStatistics);
}

// ---- the vendor extension, recorded

// The path a library was opened by.
std::string LibraryPath(void* library) {
  // Asks the dynamic linker for the handle's link map. Any failure gives an empty path, which is
  // recorded as "-".
  struct link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return std::string();
  return map->l_name;
}

// Each extension entry point in use, with the path of its library. A
// lookup replaces the one before, as the extension keeps only the last.
struct ExtensionFunctions {
  // Indexed by ExtensionEntry, so a new enumerator needs a larger array here.
  std::string path[7];
  TeskfcLoadLibraryFunc loadLibrary;
  TeskfcGetNumberOfAdaptersFunc getNumberOfAdapters;
  TeskfcGetAdapterNameFunc getAdapterName;
  TeskfcOpenAdapterFunc openAdapter;
  TeskfcGetAdapterAttributes2Func getAdapterAttributes2;
  TeskfcCloseAdapterFunc closeAdapter;
  TeskfcFreeLibraryFunc freeLibrary;
};
ExtensionFunctions g_extension;

enum ExtensionEntry {
  kEntryLoadLibrary,
  kEntryGetNumberOfAdapters,
  kEntryGetAdapterName,
  kEntryOpenAdapter,
  kEntryGetAdapterAttributes2,
  kEntryCloseAdapter,
  kEntryFreeLibrary,
};

// The path leads the record because the same function name can be looked up in more than one
// library.
void RecordExtensionCall(ExtensionEntry entry, const char* function,
                         const std::vector<uint32_t>& arguments, const char* name,
                         int64_t status, const std::string& out = std::string()) {
  WriteRecord("ext-call\t" + OrNone(HexBytes(g_extension.path[entry])) + "\t" +
              CallFields(function, arguments, name, status, out));
}

HBA_INT32 RecordTeskfcLoadLibrary() {
  HBA_INT32 status = g_extension.loadLibrary();
  RecordExtensionCall(kEntryLoadLibrary, "TESKFC_LoadLibrary", {}, nullptr, status);
  return status;
}

HBA_INT32 RecordTeskfcGetNumberOfAdapters() {
  HBA_INT32 count = g_extension.getNumberOfAdapters();
  RecordExtensionCall(kEntryGetNumberOfAdapters, "TESKFC_GetNumberOfAdapters", {}, nullptr, count);
  return count;
}

// Exactly kExtensionNameBufferSize bytes are read from `name`, past any NUL, so the caller's
// buffer must be at least that large.
HBA_INT32 RecordTeskfcGetAdapterName(HBA_UINT32 index, char* name) {
  HBA_INT32 status = g_extension.getAdapterName(index, name);
  // The extension's name buffer is not cleared before the call: all of it.
  RecordExtensionCall(kEntryGetAdapterName, "TESKFC_GetAdapterName", {index}, nullptr, status,
                      std::string(name, kExtensionNameBufferSize));
  return status;
}

HBA_UINT32 RecordTeskfcOpenAdapter(char* name) {
  // Copied before the call, so the record shows the name passed in even if the extension changes
  // the buffer.
  std::string asked(name, strnlen(name, kExtensionNameBufferSize));
  HBA_UINT32 handle = g_extension.openAdapter(name);
  RecordExtensionCall(kEntryOpenAdapter, "TESKFC_OpenAdapter", {}, asked.c_str(), handle);
  return handle;
}

HBA_UINT32 RecordTeskfcGetAdapterAttributes2(HBA_UINT32 handle,
                                             ExtendedAdapterAttributes* attributes) {
  HBA_UINT32 status = g_extension.getAdapterAttributes2(handle, attributes);
  // Trimming trailing zeros relies on the caller having cleared the structure; otherwise stale
  // bytes would be recorded as output.
  RecordExtensionCall(kEntryGetAdapterAttributes2, "TESKFC_GetAdapterAttributes2", {handle},
                      nullptr, status, ClearedBufferBytes(attributes, sizeof(*attributes)));
  return status;
}

HBA_INT32 RecordTeskfcCloseAdapter(HBA_UINT32 handle) {
  HBA_INT32 status = g_extension.closeAdapter(handle);
  RecordExtensionCall(kEntryCloseAdapter, "TESKFC_CloseAdapter", {handle}, nullptr, status);
  return status;
}

HBA_INT32 RecordTeskfcFreeLibrary() {
  HBA_INT32 status = g_extension.freeLibrary();
  RecordExtensionCall(kEntryFreeLibrary, "TESKFC_FreeLibrary", {}, nullptr, status);
  return status;
}

// The line is written once dlopen has returned, so a crash in the library's initialisers leaves no
// "ext-open" record. A null result is passed on unchanged.
void* OpenExtension(const char* path) {
  void* library = dlopen(path, RTLD_LAZY);
  WriteRecord("ext-open\t" + OrNone(HexBytes(path, strlen(path))) + "\t" + (library ? "1" : "0"));
  return library;
}

// Stores the real function and its path before giving out the wrapper, which would otherwise have
// nothing to call. A failed lookup returns null and leaves the earlier entry in place.
template <typename Function>
void* Keep(void* found, ExtensionEntry entry, const std::string& path, Function* kept,
           Function recording) {
  if (!found) return nullptr;
  *kept = reinterpret_cast<Function>(found);
  g_extension.path[entry] = path;
  return reinterpret_cast<void*>(recording);
}

// Records each lookup, found or not, then matches the name to its wrapper. The caller casts the
// result as if it came from dlsym, so wrapper and real function must share a signature.
void* FindExtensionSymbol(void* library, const char* name) {
  void* found = dlsym(library, name);
  std::string path = LibraryPath(library);
  WriteRecord("ext-symbol\t" + OrNone(HexBytes(path)) + "\t" + name + "\t" + (found ? "1" : "0"));
  const std::string symbol = name;
  if (symbol == "TESKFC_LoadLibrary")
    return Keep(found, kEntryLoadLibrary, path, &g_extension.loadLibrary, &RecordTeskfcLoadLibrary);
  if (symbol == "TESKFC_GetNumberOfAdapters")
    return Keep(found, kEntryGetNumberOfAdapters, path, &g_extension.getNumberOfAdapters,
                &RecordTeskfcGetNumberOfAdapters);
  if (symbol == "TESKFC_GetAdapterName")
    return Keep(found, kEntryGetAdapterName, path, &g_extension.getAdapterName,
                &RecordTeskfcGetAdapterName);
  if (symbol == "TESKFC_OpenAdapter")
    return Keep(found, kEntryOpenAdapter, path, &g_extension.openAdapter, &RecordTeskfcOpenAdapter);
  if (symbol == "TESKFC_GetAdapterAttributes2")
    return Keep(found, kEntryGetAdapterAttributes2, path, &g_extension.getAdapterAttributes2,
                &RecordTeskfcGetAdapterAttributes2);
  if (symbol == "TESKFC_CloseAdapter")
    return Keep(found, kEntryCloseAdapter, path, &g_extension.closeAdapter,
                &RecordTeskfcCloseAdapter);
  if (symbol == "TESKFC_FreeLibrary")
    return Keep(found, kEntryFreeLibrary, path, &g_extension.freeLibrary, &RecordTeskfcFreeLibrary);
  // Any other symbol is handed back as found: its lookup is on record, but calls through it are
  // not.
  return found;
}

// Command and output are written as hexadecimal because either may contain the tabs and newlines
// that separate fields and records.
void RecordCommand(const std::string& command, const std::string& output) {
  WriteRecord("command\t" + OrNone(HexBytes(command)) + "\t" + OrNone(HexBytes(output)));
}

}  // namespace

// The stream and slot are set before the callbacks are registered, since those read both. The two
// tables are static so that their addresses stay valid after this function returns.
void StartRecording(FILE* records, uint32_t slot) {
  g_records = records;
  g_slot = slot;
  static const HbaLoadObserver kObserver = {&AdmitLine, &Loaded};
  HbaObserveLoading(&kObserver);
  static const ExtensionLoaderHooks kHooks = {&OpenExtension, &FindExtensionSymbol};
  SetExtensionLoaderHooks(&kHooks);
  ObserveCommands(&RecordCommand);
}

// Detaches the callbacks before clearing the state they use. g_original and g_extension are left
// alone, so wrappers still held elsewhere keep forwarding.
void StopRecording() {
  HbaObserveLoading(nullptr);
  SetExtensionLoaderHooks(nullptr);
  ObserveCommands(nullptr);
  g_records = nullptr;
  g_slot = kNoLibrarySlot;
}
