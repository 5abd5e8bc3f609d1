// Arbitrary bytes as the reference catalogue: the reader must either fail
// and leave the record untouched, or fill it consistently.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <libxml/xmlerror.h>

#include "input_file.h"
#include "model/catalogue_reader.h"

namespace {

// Parse errors of malformed input are expected; they would only flood the
// fuzzer's output.
void Quiet(void*, const char*, ...) {}

// Catalogue texts are widened byte by byte, so they go back unchanged.
bool AllWidenedBytes(const std::wstring& text) {
  for (wchar_t c : text) {
    if (c < -128 || c > 127) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::InputFilePath("fchba_fuzz_catalogue");
  if (!fuzz_input::WriteInputFile(path, data, size)) abort();
  xmlSetGenericErrorFunc(nullptr, Quiet);

  ReferenceCatalogue catalogue;
  if (!ReadCatalogueFile(path.c_str(), &catalogue)) {
    if (!catalogue.devices.empty() || !catalogue.discovery_app_path.empty() ||
        !catalogue.installer_app_path.empty())
      abort();
    return 0;
  }
  for (const ReferenceDevice& device : catalogue.devices) {
    // 2 unless a bios element gave an empty value, which leaves bios empty.
    if (device.biosFlag != 0 && device.biosFlag != 2) abort();
    if (device.biosFlag == 0 && !device.bios.empty()) abort();
    for (const std::wstring* text : {&device.type, &device.device_id, &device.model,
                                     &device.firmware, &device.bios, &device.boot,
                                     &device.duration}) {
      if (!AllWidenedBytes(*text)) abort();
    }
  }
  if (!AllWidenedBytes(catalogue.discovery_app_path) ||
      !AllWidenedBytes(catalogue.installer_app_path))
    abort();
  return 0;
}
