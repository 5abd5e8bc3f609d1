/*
 * Simulated HBA API vendor library with the vendor extension entry points.
 *
 * One shared object serves every role: copied under several names it is
 * both an HBA API library named in /etc/hba.conf and a separately loaded
 * extension library. Each copy reports what the text file
 * "<path of the loaded .so>.conf" says; without that file it has no
 * adapters. The file is read again by HBA_RegisterLibrary and by
 * TESKFC_LoadLibrary.
 *
 * Format: one key=value per line; blank lines and lines starting with '#'
 * are ignored; values are taken as written (trailing blanks stay). A line
 * "[adapter]" starts a new adapter, a line "[port]" a new port of the last
 * adapter. Keys before the first section apply to the library.
 *
 * Library keys:
 *   fail=    comma-separated injected failures: register (HBA_RegisterLibrary
 *            returns non-zero), getversion (GetVersion handler returns 0),
 *            loadlibrary (LoadLibrary handler non-zero), teskfc_load,
 *            teskfc_name, teskfc_open (TESKFC_OpenAdapter returns 0),
 *            teskfc_attributes (TESKFC_GetAdapterAttributes2 returns 0xc)
 *   record=  file to which one line per call is appended, e.g.
 *            "LoadLibrary", "FreeLibrary", "OpenAdapter <name>",
 *            "CloseAdapter <handle>", "TESKFC_LoadLibrary",
 *            "TESKFC_OpenAdapter <name>", "TESKFC_CloseAdapter <handle>",
 *            "TESKFC_FreeLibrary", and "<Handler> <handle>" for the other
 *            adapter handlers
 *   omit=    comma-separated handlers left out of the registered table, by
 *            the stem of their standard name (GetVersion, SendRNID, ...)
 *   replay=yes  answer every call from the answer= lines (a capture
 *            replayed, sim/host/README.md) instead of from the adapters
 *   answer=  <function> <arguments> <name> <status> <out>: what a call
 *            returns; arguments comma-separated decimal numbers, name and
 *            out hexadecimal bytes, "-" for none. The first answer whose
 *            function, arguments and name match is given; a call without
 *            one fails.
 *
 * Adapter keys (all optional): name, node_wwn (8 hex pairs joined by ':'),
 * manufacturer, serial_number, model, model_description,
 * node_symbolic_name, hardware_version, driver_version,
 * option_rom_version, firmware_version, driver_name, vendor_specific_id
 * (hex), number_of_ports (default: the number of [port] sections; ports
 * past those fail), fill_texts=yes (every text attribute of the adapter and
 * its ports fills its whole array with the given text repeated, no NUL),
 * fail=crash makes GetAdapterAttributes die of SIGSEGV, hang_until=<path>
 * makes it wait until <path> exists (two minutes at most);
 * fill_name=yes (GetAdapterName and TESKFC_GetAdapterName fill the whole
 * 256-byte name buffer with the name repeated, no NUL; OpenAdapter still
 * knows the adapter only by its name as given), fail= among name, open,
 * attributes; extension keys subsystem_vendor,
 * subsystem_device (hex 16-bit; the record's identity is
 * vendor | device << 16), pci_bus, pci_function, pci_domain (hex 8-bit),
 * extension=no (not listed by the TESKFC_ entry points).
 *
 * Port keys: port_wwn, fabric_name, port_fc_id (hex), port_type,
 * port_state, supported_speed, speed, max_frame_size (numbers, C notation),
 * port_symbolic_name, os_device_name, statistics (15 comma-separated signed
 * integers, -1 for an unsupported counter), fail= among attributes,
 * statistics.
 *
 * Adapter handles are the adapter's position in the file plus one, the
 * same for the HBA API and the extension entry points.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hba/hbaapi.h"

#define EXPORT __attribute__((visibility("default")))

enum { kMaxAdapters = 128, kMaxPorts = 8, kLineSize = 4096, kPathSize = 4096 };

typedef struct {
  HBA_PORTATTRIBUTES attributes;
  HBA_PORTSTATISTICS statistics;
  int failAttributes;
  int failStatistics;
} SimPort;

typedef struct {
  char name[256];
  HBA_ADAPTERATTRIBUTES attributes;
  int portsGiven;
  int numberOfPortsSet;
  SimPort ports[kMaxPorts];
  int failName;
  int failOpen;
  int failAttributes;
  int crashAttributes;
  char hangUntil[kPathSize];
  int fillTexts;
  int fillName;
  int extension;
  HBA_UINT32 subsystemVendor;
  HBA_UINT32 subsystemDevice;
  HBA_UINT8 pciBus;
  HBA_UINT8 pciFunction;
  HBA_UINT8 pciDomain;
} SimAdapter;

/* One answer= line of a replayed library. */
typedef struct {
  char function[64];
  char arguments[64];
  char* name;
  size_t nameLength;
  long long status;
  char* out;
  size_t outLength;
} SimAnswer;

typedef struct {
  int replay;
  SimAnswer* answers;
  size_t answerCount;
  int failRegister;
  int failGetVersion;
  int failLoadLibrary;
  int failTeskfcLoad;
  int failTeskfcName;
  int failTeskfcOpen;
  int failTeskfcAttributes;
  char record[kPathSize];
  char omit[kLineSize];
  int adapterCount;
  SimAdapter adapters[kMaxAdapters];
} SimLibrary;

static SimLibrary g_library;

/* ---- replayed answers ------------------------------------------------- */

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Decodes "-" or hexadecimal bytes into a fresh buffer; 0 when malformed. */
static int DecodeHex(const char* hex, char** bytes, size_t* length) {
  *bytes = NULL;
  *length = 0;
  if (strcmp(hex, "-") == 0) return 1;
  size_t digits = strlen(hex);
  if (digits % 2 != 0) return 0;
  *bytes = malloc(digits / 2 + 1);
  if (!*bytes) return 0;
  for (size_t i = 0; i < digits; i += 2) {
    int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) {
      free(*bytes);
      *bytes = NULL;
      return 0;
    }
    (*bytes)[i / 2] = (char)(high << 4 | low);
  }
  *length = digits / 2;
  return 1;
}

static void FreeAnswers(void) {
  for (size_t i = 0; i < g_library.answerCount; ++i) {
    free(g_library.answers[i].name);
    free(g_library.answers[i].out);
  }
  free(g_library.answers);
  g_library.answers = NULL;
  g_library.answerCount = 0;
}

/* Unloading the library releases its answers: the loader frees and loads
 * it again many times in one run. */
__attribute__((destructor)) static void ReleaseAnswers(void) { FreeAnswers(); }

/* "<function> <arguments> <name> <status> <out>"; a malformed line is
 * passed over. */
static void AddAnswer(char* line) {
  char* fields[5];
  char* save = NULL;
  for (int i = 0; i < 5; ++i) {
    fields[i] = strtok_r(i == 0 ? line : NULL, " ", &save);
    if (!fields[i]) return;
  }
  SimAnswer answer;
  memset(&answer, 0, sizeof(answer));
  if (strlen(fields[0]) >= sizeof(answer.function) || strlen(fields[1]) >= sizeof(answer.arguments))
    return;
  strcpy(answer.function, fields[0]);
  strcpy(answer.arguments, fields[1]);
  answer.status = strtoll(fields[3], NULL, 10);
  if (!DecodeHex(fields[2], &answer.name, &answer.nameLength)) return;
  if (!DecodeHex(fields[4], &answer.out, &answer.outLength)) {
    free(answer.name);
    return;
  }
  SimAnswer* grown = realloc(g_library.answers, (g_library.answerCount + 1) * sizeof(SimAnswer));
  if (!grown) {
    free(answer.name);
    free(answer.out);
    return;
  }
  g_library.answers = grown;
  g_library.answers[g_library.answerCount++] = answer;
}

/* The answer to `function` with `arguments` ("-" for none) and the name
 * `name` (NULL for none), or NULL. */
static const SimAnswer* FindAnswer(const char* function, const char* arguments, const char* name) {
  for (size_t i = 0; i < g_library.answerCount; ++i) {
    const SimAnswer* answer = &g_library.answers[i];
    if (strcmp(answer->function, function) != 0 || strcmp(answer->arguments, arguments) != 0)
      continue;
    if (name) {
      if (!answer->name || answer->nameLength != strlen(name) ||
          memcmp(answer->name, name, answer->nameLength) != 0)
        continue;
    } else if (answer->name) {
      continue;
    }
    return answer;
  }
  return NULL;
}

/* Copies an answer's bytes into a buffer of `size` bytes, never past it. */
static void CopyAnswerOut(const SimAnswer* answer, void* buffer, size_t size) {
  size_t length = answer->outLength < size ? answer->outLength : size;
  if (length) memcpy(buffer, answer->out, length);
}

/* ---- configuration ---------------------------------------------------- */

static void CopyText(char* field, size_t size, const char* text) {
  snprintf(field, size, "%s", text);
}

static int InList(const char* list, const char* word) {
  size_t length = strlen(word);
  const char* at = list;
  while ((at = strstr(at, word)) != NULL) {
    int starts = at == list || at[-1] == ',';
    int ends = at[length] == '\0' || at[length] == ',';
    if (starts && ends) return 1;
    at += length;
  }
  return 0;
}

static void ParseWwn(const char* text, HBA_WWN* wwn) {
  unsigned int bytes[8] = {0};
  sscanf(text, "%x:%x:%x:%x:%x:%x:%x:%x", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
         &bytes[4], &bytes[5], &bytes[6], &bytes[7]);
  for (int i = 0; i < 8; ++i) wwn->wwn[i] = (HBA_UINT8)bytes[i];
}

static void ParseStatistics(const char* text, HBA_PORTSTATISTICS* statistics) {
  HBA_INT64 counters[HBA_PORTSTATISTICS_COUNTERS] = {0};
  const char* at = text;
  for (int i = 0; i < HBA_PORTSTATISTICS_COUNTERS && *at; ++i) {
    char* end = NULL;
    counters[i] = strtoll(at, &end, 0);
    at = *end == ',' ? end + 1 : end;
  }
  memcpy(statistics, counters, sizeof(counters));
}

static unsigned long Hex(const char* text) { return strtoul(text, NULL, 16); }
static unsigned long Number(const char* text) { return strtoul(text, NULL, 0); }

static void SetLibraryKey(const char* key, const char* value) {
  if (strcmp(key, "fail") == 0) {
    g_library.failRegister = InList(value, "register");
    g_library.failGetVersion = InList(value, "getversion");
    g_library.failLoadLibrary = InList(value, "loadlibrary");
    g_library.failTeskfcLoad = InList(value, "teskfc_load");
    g_library.failTeskfcName = InList(value, "teskfc_name");
    g_library.failTeskfcOpen = InList(value, "teskfc_open");
    g_library.failTeskfcAttributes = InList(value, "teskfc_attributes");
  } else if (strcmp(key, "record") == 0) {
    CopyText(g_library.record, sizeof(g_library.record), value);
  } else if (strcmp(key, "omit") == 0) {
    CopyText(g_library.omit, sizeof(g_library.omit), value);
  } else if (strcmp(key, "replay") == 0) {
    g_library.replay = strcmp(value, "yes") == 0;
  } else if (strcmp(key, "answer") == 0) {
    char* line = strdup(value);
    if (line) AddAnswer(line);
    free(line);
  }
}

static void SetAdapterKey(SimAdapter* adapter, const char* key, const char* value) {
  HBA_ADAPTERATTRIBUTES* a = &adapter->attributes;
  if (strcmp(key, "name") == 0) CopyText(adapter->name, sizeof(adapter->name), value);
  else if (strcmp(key, "node_wwn") == 0) ParseWwn(value, &a->NodeWWN);
  else if (strcmp(key, "manufacturer") == 0) CopyText(a->Manufacturer, sizeof(a->Manufacturer), value);
  else if (strcmp(key, "serial_number") == 0) CopyText(a->SerialNumber, sizeof(a->SerialNumber), value);
  else if (strcmp(key, "model") == 0) CopyText(a->Model, sizeof(a->Model), value);
  else if (strcmp(key, "model_description") == 0)
    CopyText(a->ModelDescription, sizeof(a->ModelDescription), value);
  else if (strcmp(key, "node_symbolic_name") == 0)
    CopyText(a->NodeSymbolicName, sizeof(a->NodeSymbolicName), value);
  else if (strcmp(key, "hardware_version") == 0)
    CopyText(a->HardwareVersion, sizeof(a->HardwareVersion), value);
  else if (strcmp(key, "driver_version") == 0)
    CopyText(a->DriverVersion, sizeof(a->DriverVersion), value);
  else if (strcmp(key, "option_rom_version") == 0)
    CopyText(a->OptionROMVersion, sizeof(a->OptionROMVersion), value);
  else if (strcmp(key, "firmware_version") == 0)
    CopyText(a->FirmwareVersion, sizeof(a->FirmwareVersion), value);
  else if (strcmp(key, "driver_name") == 0) CopyText(a->DriverName, sizeof(a->DriverName), value);
  else if (strcmp(key, "vendor_specific_id") == 0) a->VendorSpecificID = (HBA_UINT32)Hex(value);
  else if (strcmp(key, "number_of_ports") == 0) {
    a->NumberOfPorts = (HBA_UINT32)Number(value);
    adapter->numberOfPortsSet = 1;
  } else if (strcmp(key, "fill_texts") == 0) adapter->fillTexts = strcmp(value, "yes") == 0;
  else if (strcmp(key, "fill_name") == 0) adapter->fillName = strcmp(value, "yes") == 0;
  else if (strcmp(key, "fail") == 0) {
    adapter->failName = InList(value, "name");
    adapter->failOpen = InList(value, "open");
    adapter->failAttributes = InList(value, "attributes");
    adapter->crashAttributes = InList(value, "crash");
  } else if (strcmp(key, "hang_until") == 0) CopyText(adapter->hangUntil, sizeof(adapter->hangUntil), value);
  else if (strcmp(key, "subsystem_vendor") == 0) adapter->subsystemVendor = (HBA_UINT32)(Hex(value) & 0xFFFF);
  else if (strcmp(key, "subsystem_device") == 0) adapter->subsystemDevice = (HBA_UINT32)(Hex(value) & 0xFFFF);
  else if (strcmp(key, "pci_bus") == 0) adapter->pciBus = (HBA_UINT8)Hex(value);
  else if (strcmp(key, "pci_function") == 0) adapter->pciFunction = (HBA_UINT8)Hex(value);
  else if (strcmp(key, "pci_domain") == 0) adapter->pciDomain = (HBA_UINT8)Hex(value);
  else if (strcmp(key, "extension") == 0) adapter->extension = strcmp(value, "no") != 0;
}

static void SetPortKey(SimPort* port, const char* key, const char* value) {
  HBA_PORTATTRIBUTES* p = &port->attributes;
  if (strcmp(key, "port_wwn") == 0) ParseWwn(value, &p->PortWWN);
  else if (strcmp(key, "fabric_name") == 0) ParseWwn(value, &p->FabricName);
  else if (strcmp(key, "port_fc_id") == 0) p->PortFcId = (HBA_UINT32)Hex(value);
  else if (strcmp(key, "port_type") == 0) p->PortType = (HBA_UINT32)Number(value);
  else if (strcmp(key, "port_state") == 0) p->PortState = (HBA_UINT32)Number(value);
  else if (strcmp(key, "port_symbolic_name") == 0)
    CopyText(p->PortSymbolicName, sizeof(p->PortSymbolicName), value);
  else if (strcmp(key, "os_device_name") == 0)
    CopyText(p->OSDeviceName, sizeof(p->OSDeviceName), value);
  else if (strcmp(key, "supported_speed") == 0) p->PortSupportedSpeed = (HBA_UINT32)Number(value);
  else if (strcmp(key, "speed") == 0) p->PortSpeed = (HBA_UINT32)Number(value);
  else if (strcmp(key, "max_frame_size") == 0) p->PortMaxFrameSize = (HBA_UINT32)Number(value);
  else if (strcmp(key, "statistics") == 0) ParseStatistics(value, &port->statistics);
  else if (strcmp(key, "fail") == 0) {
    port->failAttributes = InList(value, "attributes");
    port->failStatistics = InList(value, "statistics");
  }
}

/* Repeats the field's text over the whole field, with no NUL. */
static void FillField(char* field, size_t size) {
  char text[kLineSize];
  CopyText(text, sizeof(text), field[0] ? field : "X");
  size_t length = strlen(text);
  for (size_t i = 0; i < size; ++i) field[i] = text[i % length];
}

/* The name as the name queries hand it out: the callers' buffers are 256
 * bytes. */
static void CopyName(char* name, const SimAdapter* adapter) {
  if (!adapter->fillName) {
    CopyText(name, 256, adapter->name);
    return;
  }
  size_t length = strlen(adapter->name);
  for (size_t i = 0; i < 256; ++i) name[i] = length ? adapter->name[i % length] : 'X';
}

static void FillTexts(SimAdapter* adapter) {
  HBA_ADAPTERATTRIBUTES* a = &adapter->attributes;
  FillField(a->Manufacturer, sizeof(a->Manufacturer));
  FillField(a->SerialNumber, sizeof(a->SerialNumber));
  FillField(a->Model, sizeof(a->Model));
  FillField(a->ModelDescription, sizeof(a->ModelDescription));
  FillField(a->NodeSymbolicName, sizeof(a->NodeSymbolicName));
  FillField(a->HardwareVersion, sizeof(a->HardwareVersion));
  FillField(a->DriverVersion, sizeof(a->DriverVersion));
  FillField(a->OptionROMVersion, sizeof(a->OptionROMVersion));
  FillField(a->FirmwareVersion, sizeof(a->FirmwareVersion));
  FillField(a->DriverName, sizeof(a->DriverName));
  for (int i = 0; i < adapter->portsGiven; ++i) {
    HBA_PORTATTRIBUTES* p = &adapter->ports[i].attributes;
    FillField(p->PortSymbolicName, sizeof(p->PortSymbolicName));
    FillField(p->OSDeviceName, sizeof(p->OSDeviceName));
  }
}

static void StartAdapter(void) {
  if (g_library.adapterCount >= kMaxAdapters) return;
  SimAdapter* adapter = &g_library.adapters[g_library.adapterCount++];
  memset(adapter, 0, sizeof(*adapter));
  snprintf(adapter->name, sizeof(adapter->name), "sim-%d", g_library.adapterCount - 1);
  adapter->extension = 1;
}

static SimPort* StartPort(SimAdapter* adapter) {
  if (!adapter || adapter->portsGiven >= kMaxPorts) return NULL;
  SimPort* port = &adapter->ports[adapter->portsGiven++];
  memset(port, 0, sizeof(*port));
  port->attributes.PortType = HBA_PORTTYPE_NPORT;
  port->attributes.PortState = HBA_PORTSTATE_ONLINE;
  port->attributes.NodeWWN = adapter->attributes.NodeWWN;
  return port;
}

static void FinishAdapters(void) {
  for (int i = 0; i < g_library.adapterCount; ++i) {
    SimAdapter* adapter = &g_library.adapters[i];
    if (!adapter->numberOfPortsSet) adapter->attributes.NumberOfPorts = (HBA_UINT32)adapter->portsGiven;
    if (adapter->fillTexts) FillTexts(adapter);
  }
}

static int ConfigPath(char* path, size_t size) {
  Dl_info info;
  if (!dladdr((void*)&ConfigPath, &info) || !info.dli_fname) return 0;
  return snprintf(path, size, "%s.conf", info.dli_fname) < (int)size;
}

static void LoadConfig(void) {
  /* Each adapter is cleared when it is started; leaving the table's pages
     untouched keeps a load as cheap as a real library's. */
  FreeAnswers();
  memset(&g_library, 0, offsetof(SimLibrary, adapters));
  char path[kPathSize];
  if (!ConfigPath(path, sizeof(path))) return;
  FILE* file = fopen(path, "r");
  if (!file) return;
  enum { kInLibrary, kInAdapter, kInPort } section = kInLibrary;
  SimPort* port = NULL;
  /* Answer lines hold whole records in hexadecimal: no fixed length. */
  char* line = NULL;
  size_t capacity = 0;
  while (getline(&line, &capacity, file) >= 0) {
    line[strcspn(line, "\n")] = '\0';
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
    if (line[0] == '#' || strspn(line, " \t") == length) continue;
    if (strcmp(line, "[adapter]") == 0) {
      StartAdapter();
      section = kInAdapter;
      continue;
    }
    SimAdapter* adapter = g_library.adapterCount ? &g_library.adapters[g_library.adapterCount - 1] : NULL;
    if (strcmp(line, "[port]") == 0) {
      port = StartPort(adapter);
      section = kInPort;
      continue;
    }
    char* equals = strchr(line, '=');
    if (!equals) continue;
    *equals = '\0';
    const char* value = equals + 1;
    if (section == kInLibrary) SetLibraryKey(line, value);
    else if (section == kInAdapter && adapter) SetAdapterKey(adapter, line, value);
    else if (section == kInPort && port) SetPortKey(port, line, value);
  }
  free(line);
  fclose(file);
  FinishAdapters();
}

__attribute__((format(printf, 1, 2))) static void Record(const char* format, ...) {
  if (!g_library.record[0]) return;
  FILE* file = fopen(g_library.record, "a");
  if (!file) return;
  va_list arguments;
  va_start(arguments, format);
  vfprintf(file, format, arguments);
  va_end(arguments);
  fputc('\n', file);
  fclose(file);
}

static SimAdapter* ByHandle(HBA_UINT32 handle) {
  if (handle == 0 || handle > (HBA_UINT32)g_library.adapterCount) return NULL;
  return &g_library.adapters[handle - 1];
}

static SimAdapter* ByName(const char* name) {
  for (int i = 0; i < g_library.adapterCount; ++i) {
    if (strcmp(g_library.adapters[i].name, name) == 0) return &g_library.adapters[i];
  }
  return NULL;
}

static HBA_UINT32 HandleOf(const SimAdapter* adapter) {
  return (HBA_UINT32)(adapter - g_library.adapters) + 1;
}

/* The extension lists only adapters with extension not "no". */
static SimAdapter* ExtensionAdapter(HBA_UINT32 index) {
  HBA_UINT32 seen = 0;
  for (int i = 0; i < g_library.adapterCount; ++i) {
    if (!g_library.adapters[i].extension) continue;
    if (seen++ == index) return &g_library.adapters[i];
  }
  return NULL;
}

/* ---- HBA API handlers ------------------------------------------------- */

static HBA_UINT32 SimGetVersion(void) {
  Record("GetVersion");
  return g_library.failGetVersion ? 0 : HBA_VERSION;
}

static HBA_STATUS SimLoadLibrary(void) {
  Record("LoadLibrary");
  return g_library.failLoadLibrary ? HBA_STATUS_ERROR : HBA_STATUS_OK;
}

static HBA_STATUS SimFreeLibrary(void) {
  Record("FreeLibrary");
  return HBA_STATUS_OK;
}

static HBA_UINT32 SimGetNumberOfAdapters(void) { return (HBA_UINT32)g_library.adapterCount; }

static HBA_STATUS SimGetAdapterName(HBA_UINT32 index, char* name) {
  if (index >= (HBA_UINT32)g_library.adapterCount) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
  const SimAdapter* adapter = &g_library.adapters[index];
  if (adapter->failName) return HBA_STATUS_ERROR;
  CopyName(name, adapter);
  return HBA_STATUS_OK;
}

static HBA_HANDLE SimOpenAdapter(char* name) {
  Record("OpenAdapter %s", name);
  SimAdapter* adapter = ByName(name);
  if (!adapter || adapter->failOpen) return 0;
  return HandleOf(adapter);
}

static void SimCloseAdapter(HBA_HANDLE handle) { Record("CloseAdapter %u", handle); }

static HBA_STATUS SimGetAdapterAttributes(HBA_HANDLE handle, PHBA_ADAPTERATTRIBUTES attributes) {
  Record("GetAdapterAttributes %u", handle);
  SimAdapter* adapter = ByHandle(handle);
  if (!adapter) return HBA_STATUS_ERROR_INVALID_HANDLE;
  if (adapter->crashAttributes) raise(SIGSEGV);
  if (adapter->hangUntil[0]) {
    struct stat marker;
    for (int tenths = 0; tenths < 1200 && stat(adapter->hangUntil, &marker) != 0; ++tenths)
      usleep(100 * 1000);
  }
  if (adapter->failAttributes) return HBA_STATUS_ERROR;
  *attributes = adapter->attributes;
  return HBA_STATUS_OK;
}

static SimPort* PortOf(HBA_HANDLE handle, HBA_UINT32 portIndex) {
  SimAdapter* adapter = ByHandle(handle);
  if (!adapter || portIndex >= (HBA_UINT32)adapter->portsGiven) return NULL;
  return &adapter->ports[portIndex];
}

static HBA_STATUS SimGetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                              PHBA_PORTATTRIBUTES attributes) {
  Record("GetAdapterPortAttributes %u %u", handle, portIndex);
  SimPort* port = PortOf(handle, portIndex);
  if (!port || port->failAttributes) return HBA_STATUS_ERROR;
  *attributes = port->attributes;
  return HBA_STATUS_OK;
}

static HBA_STATUS SimGetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                       PHBA_PORTSTATISTICS statistics) {
  Record("GetPortStatistics %u %u", handle, portIndex);
  SimPort* port = PortOf(handle, portIndex);
  if (!port || port->failStatistics) return HBA_STATUS_ERROR;
  *statistics = port->statistics;
  return HBA_STATUS_OK;
}

/* The handlers nothing in the component calls: they record their handle
 * and report "not supported". */
static HBA_STATUS SimGetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                                 HBA_UINT32 discovered, PHBA_PORTATTRIBUTES out) {
  (void)portIndex, (void)discovered, (void)out;
  Record("GetDiscoveredPortAttributes %u", handle);
  return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

static HBA_STATUS SimGetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN wwn, PHBA_PORTATTRIBUTES out) {
  (void)wwn, (void)out;
  Record("GetPortAttributesByWWN %u", handle);
  return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

static HBA_STATUS SimSendCTPassThru(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize,
                                    void* response, HBA_UINT32 responseSize) {
  (void)request, (void)requestSize, (void)response, (void)responseSize;
  Record("SendCTPassThru %u", handle);
  return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

static void SimRefreshInformation(HBA_HANDLE handle) { Record("RefreshInformation %u", handle); }

static void SimResetStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex) {
  Record("ResetStatistics %u %u", handle, portIndex);
}

static HBA_STATUS SimGetFcpTargetMapping(HBA_HANDLE handle, PHBA_FCPTARGETMAPPING mapping) {
  (void)mapping;
  Record("GetFcpTargetMapping %u", handle);
  return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

static HBA_STATUS SimGetFcpPersistentBinding(HBA_HANDLE handle, PHBA_FCPBINDING binding) {
  (void)binding;
  Record("GetFcpPersistentBinding %u", handle);
  return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

static HBA_STATUS SimGetEventBuffer(HBA_HANDLE handle, PHBA_EVENTINFO events, HBA_UINT32* count) {
  (void)events, (void)count;
  Record("GetEventBuffer %u", handle);
  return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

static HBA_STATUS SimSetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO info) {
  (void)info;
  Record("SetRNIDMgmtInfo %u", handle);
  return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

static HBA_STATUS SimGetRNIDMgmtInfo(HBA_HANDLE handle, PHBA_MGMTINFO info) {
  (void)info;
  Record("GetRNIDMgmtInfo %u", handle);
  return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

static HBA_STATUS SimSendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE type, void* response,
                              HBA_UINT32* responseSize) {
  (void)wwn, (void)type, (void)response, (void)responseSize;
  Record("SendRNID %u", handle);
  return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

static HBA_STATUS SimSendScsiInquiry(HBA_HANDLE handle, HBA_WWN wwn, HBA_UINT64 lun, HBA_UINT8 evpd,
                                     HBA_UINT32 pageCode, void* response, HBA_UINT32 responseSize,
                                     void* sense, HBA_UINT32 senseSize) {
  (void)wwn, (void)lun, (void)evpd, (void)pageCode, (void)response, (void)responseSize;
  (void)sense, (void)senseSize;
  Record("SendScsiInquiry %u", handle);
  return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

static HBA_STATUS SimSendReportLUNs(HBA_HANDLE handle, HBA_WWN wwn, void* response,
                                    HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize) {
  (void)wwn, (void)response, (void)responseSize, (void)sense, (void)senseSize;
  Record("SendReportLUNs %u", handle);
  return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

static HBA_STATUS SimSendReadCapacity(HBA_HANDLE handle, HBA_WWN wwn, HBA_UINT64 lun,
                                      void* response, HBA_UINT32 responseSize, void* sense,
                                      HBA_UINT32 senseSize) {
  (void)wwn, (void)lun, (void)response, (void)responseSize, (void)sense, (void)senseSize;
  Record("SendReadCapacity %u", handle);
  return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

#define SIM_HANDLER(stem, field, function) \
  if (!InList(g_library.omit, stem)) entrypoints->field = function

/* Unused only in the variant without the registration symbol. */
__attribute__((unused)) static void FillEntryPoints(PHBA_ENTRYPOINTS entrypoints) {
  SIM_HANDLER("GetVersion", GetVersionHandler, SimGetVersion);
  SIM_HANDLER("LoadLibrary", LoadLibraryHandler, SimLoadLibrary);
  SIM_HANDLER("FreeLibrary", FreeLibraryHandler, SimFreeLibrary);
  SIM_HANDLER("GetNumberOfAdapters", GetNumberOfAdaptersHandler, SimGetNumberOfAdapters);
  SIM_HANDLER("GetAdapterName", GetAdapterNameHandler, SimGetAdapterName);
  SIM_HANDLER("OpenAdapter", OpenAdapterHandler, SimOpenAdapter);
  SIM_HANDLER("CloseAdapter", CloseAdapterHandler, SimCloseAdapter);
  SIM_HANDLER("GetAdapterAttributes", GetAdapterAttributesHandler, SimGetAdapterAttributes);
  SIM_HANDLER("GetAdapterPortAttributes", GetAdapterPortAttributesHandler,
              SimGetAdapterPortAttributes);
  SIM_HANDLER("GetPortStatistics", GetPortStatisticsHandler, SimGetPortStatistics);
  SIM_HANDLER("GetDiscoveredPortAttributes", GetDiscoveredPortAttributesHandler,
              SimGetDiscoveredPortAttributes);
  SIM_HANDLER("GetPortAttributesByWWN", GetPortAttributesByWWNHandler, SimGetPortAttributesByWWN);
  SIM_HANDLER("SendCTPassThru", SendCTPassThruHandler, SimSendCTPassThru);
  SIM_HANDLER("RefreshInformation", RefreshInformationHandler, SimRefreshInformation);
  SIM_HANDLER("ResetStatistics", ResetStatisticsHandler, SimResetStatistics);
  SIM_HANDLER("GetFcpTargetMapping", GetFcpTargetMappingHandler, SimGetFcpTargetMapping);
  SIM_HANDLER("GetFcpPersistentBinding", GetFcpPersistentBindingHandler,
              SimGetFcpPersistentBinding);
  SIM_HANDLER("GetEventBuffer", GetEventBufferHandler, SimGetEventBuffer);
  SIM_HANDLER("SetRNIDMgmtInfo", SetRNIDMgmtInfoHandler, SimSetRNIDMgmtInfo);
  SIM_HANDLER("GetRNIDMgmtInfo", GetRNIDMgmtInfoHandler, SimGetRNIDMgmtInfo);
  SIM_HANDLER("SendRNID", SendRNIDHandler, SimSendRNID);
  SIM_HANDLER("SendScsiInquiry", ScsiInquiryHandler, SimSendScsiInquiry);
  SIM_HANDLER("SendReportLUNs", ReportLUNsHandler, SimSendReportLUNs);
  SIM_HANDLER("SendReadCapacity", ReadCapacityHandler, SimSendReadCapacity);
}

/* ---- replayed HBA API handlers ---------------------------------------- */

/* The status of the answer to a call, or `unanswered`. */
static long long Replay(const char* function, const char* arguments, const char* name,
                        long long unanswered, void* out, size_t size) {
  const SimAnswer* answer = FindAnswer(function, arguments, name);
  if (!answer) return unanswered;
  if (out) CopyAnswerOut(answer, out, size);
  return answer->status;
}

static const char* Numbers(char* text, size_t size, int count, HBA_UINT32 first, HBA_UINT32 second) {
  if (count == 1) snprintf(text, size, "%u", first);
  else snprintf(text, size, "%u,%u", first, second);
  return text;
}

static HBA_UINT32 ReplayGetVersion(void) {
  return (HBA_UINT32)Replay("GetVersion", "-", NULL, 0, NULL, 0);
}

static HBA_STATUS ReplayLoadLibrary(void) {
  return (HBA_STATUS)Replay("LoadLibrary", "-", NULL, HBA_STATUS_ERROR, NULL, 0);
}

static HBA_STATUS ReplayFreeLibrary(void) {
  return (HBA_STATUS)Replay("FreeLibrary", "-", NULL, HBA_STATUS_OK, NULL, 0);
}

static HBA_UINT32 ReplayGetNumberOfAdapters(void) {
  return (HBA_UINT32)Replay("GetNumberOfAdapters", "-", NULL, 0, NULL, 0);
}

static HBA_STATUS ReplayGetAdapterName(HBA_UINT32 index, char* name) {
  char key[32];
  return (HBA_STATUS)Replay("GetAdapterName", Numbers(key, sizeof(key), 1, index, 0), NULL,
                            HBA_STATUS_ERROR, name, 256);
}

static HBA_HANDLE ReplayOpenAdapter(char* name) {
  return (HBA_HANDLE)Replay("OpenAdapter", "-", name, 0, NULL, 0);
}

static void ReplayCloseAdapter(HBA_HANDLE handle) { (void)handle; }

static HBA_STATUS ReplayGetAdapterAttributes(HBA_HANDLE handle, PHBA_ADAPTERATTRIBUTES attributes) {
  char key[32];
  return (HBA_STATUS)Replay("GetAdapterAttributes", Numbers(key, sizeof(key), 1, handle, 0), NULL,
                            HBA_STATUS_ERROR, attributes, sizeof(*attributes));
}

static HBA_STATUS ReplayGetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port,
                                                 PHBA_PORTATTRIBUTES attributes) {
  char key[32];
  return (HBA_STATUS)Replay("GetAdapterPortAttributes", Numbers(key, sizeof(key), 2, handle, port),
                            NULL, HBA_STATUS_ERROR, attributes, sizeof(*attributes));
}

static HBA_STATUS ReplayGetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port,
                                          PHBA_PORTSTATISTICS statistics) {
  char key[32];
  return (HBA_STATUS)Replay("GetPortStatistics", Numbers(key, sizeof(key), 2, handle, port), NULL,
                            HBA_STATUS_ERROR, statistics, sizeof(*statistics));
}

/* The handlers the discovery calls answer from the capture; the others
 * are those of the simulated library, which report "not supported". */
__attribute__((unused)) static void FillReplayEntryPoints(PHBA_ENTRYPOINTS entrypoints) {
  FillEntryPoints(entrypoints);
  SIM_HANDLER("GetVersion", GetVersionHandler, ReplayGetVersion);
  SIM_HANDLER("LoadLibrary", LoadLibraryHandler, ReplayLoadLibrary);
  SIM_HANDLER("FreeLibrary", FreeLibraryHandler, ReplayFreeLibrary);
  SIM_HANDLER("GetNumberOfAdapters", GetNumberOfAdaptersHandler, ReplayGetNumberOfAdapters);
  SIM_HANDLER("GetAdapterName", GetAdapterNameHandler, ReplayGetAdapterName);
  SIM_HANDLER("OpenAdapter", OpenAdapterHandler, ReplayOpenAdapter);
  SIM_HANDLER("CloseAdapter", CloseAdapterHandler, ReplayCloseAdapter);
  SIM_HANDLER("GetAdapterAttributes", GetAdapterAttributesHandler, ReplayGetAdapterAttributes);
  SIM_HANDLER("GetAdapterPortAttributes", GetAdapterPortAttributesHandler,
              ReplayGetAdapterPortAttributes);
  SIM_HANDLER("GetPortStatistics", GetPortStatisticsHandler, ReplayGetPortStatistics);
}

#ifndef SIMHBA_WITHOUT_REGISTER
EXPORT HBA_STATUS HBA_RegisterLibrary(PHBA_ENTRYPOINTS entrypoints) {
  LoadConfig();
  Record("RegisterLibrary");
  if (g_library.replay) {
    const SimAnswer* answer = FindAnswer("RegisterLibrary", "-", NULL);
    if (answer && answer->status != HBA_STATUS_OK) return (HBA_STATUS)answer->status;
    FillReplayEntryPoints(entrypoints);
    return HBA_STATUS_OK;
  }
  if (g_library.failRegister) return HBA_STATUS_ERROR;
  FillEntryPoints(entrypoints);
  return HBA_STATUS_OK;
}
#endif

/* ---- vendor extension ------------------------------------------------- */

#ifndef SIMHBA_WITHOUT_TESKFC_LoadLibrary
EXPORT HBA_INT32 TESKFC_LoadLibrary(void) {
  LoadConfig();
  Record("TESKFC_LoadLibrary");
  if (g_library.replay) return (HBA_INT32)Replay("TESKFC_LoadLibrary", "-", NULL, 1, NULL, 0);
  return g_library.failTeskfcLoad ? 1 : 0;
}
#endif

#ifndef SIMHBA_WITHOUT_TESKFC_GetNumberOfAdapters
EXPORT HBA_INT32 TESKFC_GetNumberOfAdapters(void) {
  if (g_library.replay) return (HBA_INT32)Replay("TESKFC_GetNumberOfAdapters", "-", NULL, 0, NULL, 0);
  HBA_INT32 count = 0;
  while (ExtensionAdapter((HBA_UINT32)count)) ++count;
  return count;
}
#endif

#ifndef SIMHBA_WITHOUT_TESKFC_GetAdapterName
EXPORT HBA_INT32 TESKFC_GetAdapterName(HBA_UINT32 index, char* name) {
  Record("TESKFC_GetAdapterName %u", index);
  if (g_library.replay) {
    char key[32];
    /* The caller's buffer is the extension's 1024 bytes. */
    return (HBA_INT32)Replay("TESKFC_GetAdapterName", Numbers(key, sizeof(key), 1, index, 0), NULL,
                             1, name, 1024);
  }
  SimAdapter* adapter = ExtensionAdapter(index);
  if (g_library.failTeskfcName || !adapter) return 1;
  CopyName(name, adapter);
  return 0;
}
#endif

#ifndef SIMHBA_WITHOUT_TESKFC_OpenAdapter
EXPORT HBA_UINT32 TESKFC_OpenAdapter(char* name) {
  Record("TESKFC_OpenAdapter %s", name);
  if (g_library.replay) return (HBA_UINT32)Replay("TESKFC_OpenAdapter", "-", name, 0, NULL, 0);
  SimAdapter* adapter = ByName(name);
  if (g_library.failTeskfcOpen || !adapter || !adapter->extension) return 0;
  return HandleOf(adapter);
}
#endif

#ifndef SIMHBA_WITHOUT_TESKFC_GetAdapterAttributes2
EXPORT HBA_UINT32 TESKFC_GetAdapterAttributes2(HBA_UINT32 handle,
                                               ExtendedAdapterAttributes* attributes) {
  Record("TESKFC_GetAdapterAttributes2 %u", handle);
  if (g_library.replay) {
    char key[32];
    return (HBA_UINT32)Replay("TESKFC_GetAdapterAttributes2", Numbers(key, sizeof(key), 1, handle, 0),
                              NULL, HBA_STATUS_ERROR, attributes, sizeof(*attributes));
  }
  if (g_library.failTeskfcAttributes) return HBA_STATUS_ERROR_UNAVAILABLE;
  SimAdapter* adapter = ByHandle(handle);
  if (!adapter || !adapter->extension) return HBA_STATUS_ERROR_INVALID_HANDLE;
  memset(attributes, 0, sizeof(*attributes));
  attributes->attributes = adapter->attributes;
  attributes->subsystemIdentity = adapter->subsystemVendor | adapter->subsystemDevice << 16;
  attributes->pciBus = adapter->pciBus;
  attributes->pciFunction = adapter->pciFunction;
  attributes->pciDomain = adapter->pciDomain;
  return 0;
}
#endif

#ifndef SIMHBA_WITHOUT_TESKFC_CloseAdapter
EXPORT HBA_INT32 TESKFC_CloseAdapter(HBA_UINT32 handle) {
  Record("TESKFC_CloseAdapter %u", handle);
  if (g_library.replay) return 0;
  return 0;
}
#endif

#ifndef SIMHBA_WITHOUT_TESKFC_FreeLibrary
EXPORT HBA_INT32 TESKFC_FreeLibrary(void) {
  Record("TESKFC_FreeLibrary");
  if (g_library.replay) return 0;
  return 0;
}
#endif
