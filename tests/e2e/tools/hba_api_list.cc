// Lists the adapters of one HBA API library as the library itself reports
// them, in its own order, without the component's loader: a second opinion
// for the end-to-end tests. One line per adapter:
//
//   <name> <node WWN> <WWN of port 0> <driver version>
//
// WWNs as 16 lower-case hexadecimal digits. Exits 1 with a message on
// standard error when the library cannot be loaded or an adapter not read.
//
//   hba-api-list <library path>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hba/hbaapi.h"

namespace {

std::string WwnDigits(const HBA_WWN& wwn) {
  char digits[17];
  for (int i = 0; i < 8; ++i) snprintf(digits + 2 * i, 3, "%02x", wwn.wwn[i]);
  return digits;
}

// A text field of the library, which need not end within its array.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

int Fail(const char* what) {
  fprintf(stderr, "hba-api-list: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: hba-api-list <library path>");
  void* library = dlopen(argv[1], RTLD_LAZY);
  if (!library) return Fail(dlerror());
  auto registerLibrary =
      reinterpret_cast<HBARegisterLibraryFunc>(dlsym(library, "HBA_RegisterLibrary"));
  HBA_ENTRYPOINTS entries = {};
  if (!registerLibrary || registerLibrary(&entries) != HBA_STATUS_OK)
    return Fail("registration failed");
  if (!entries.GetVersionHandler || !entries.LoadLibraryHandler || !entries.FreeLibraryHandler ||
      !entries.GetNumberOfAdaptersHandler || !entries.GetAdapterNameHandler ||
      !entries.OpenAdapterHandler || !entries.CloseAdapterHandler ||
      !entries.GetAdapterAttributesHandler || !entries.GetAdapterPortAttributesHandler)
    return Fail("a handler is missing");
  if (entries.GetVersionHandler() == 0 || entries.LoadLibraryHandler() != HBA_STATUS_OK)
    return Fail("the library did not start");

  int status = 0;
  HBA_UINT32 count = entries.GetNumberOfAdaptersHandler();
  for (HBA_UINT32 index = 0; index < count && status == 0; ++index) {
    char name[256] = {};
    if (entries.GetAdapterNameHandler(index, name) != HBA_STATUS_OK) {
      status = Fail("no adapter name");
      break;
    }
    HBA_HANDLE handle = entries.OpenAdapterHandler(name);
    if (handle == 0) {
      status = Fail("cannot open an adapter");
      break;
    }
    HBA_ADAPTERATTRIBUTES adapter = {};
    HBA_PORTATTRIBUTES port = {};
    if (entries.GetAdapterAttributesHandler(handle, &adapter) != HBA_STATUS_OK ||
        entries.GetAdapterPortAttributesHandler(handle, 0, &port) != HBA_STATUS_OK) {
      status = Fail("cannot read an adapter");
    } else {
      printf("%s %s %s %s\n", Field(name, sizeof(name)).c_str(), WwnDigits(adapter.NodeWWN).c_str(),
             WwnDigits(port.PortWWN).c_str(),
             Field(adapter.DriverVersion, sizeof(adapter.DriverVersion)).c_str());
    }
    entries.CloseAdapterHandler(handle);
  }
  entries.FreeLibraryHandler();
  dlclose(library);
  return status;
}
