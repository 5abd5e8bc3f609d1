// Arbitrary bytes as the HBA API configuration file. The slot table must
// stay within its fields, and only whole paths (no blank or control
// character, never empty) may reach the loader.
//
// This target provides its own dlopen, which records the path and refuses:
// a real loader would run the constructors of whatever system library a
// fuzzed line happens to name inside the fuzzing process, and keep it
// loaded across inputs. Loading and registering real libraries is covered
// by the loader's tests with the simulated vendor libraries.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hba/hba_library.h"
#include "input_file.h"

namespace {

std::vector<std::string> g_opened;

// A path ends at its first blank or control character.
bool EndsPath(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte == 0x7F;
}

// A slot path: NUL-terminated within its field, without a blank or control
// character.
bool IsWholePath(const char* path) {
  const void* nul = memchr(path, '\0', kHbaSlotPathSize);
  if (nul == nullptr) return false;
  for (const char* c = path; c != nul; ++c) {
    if (EndsPath(*c)) return false;
  }
  return true;
}

struct SlotText {
  std::string name;
  std::string path;
};

// Checks every slot and returns the texts of the filled ones, which come
// first and in a row.
std::vector<SlotText> CheckSlots() {
  std::vector<SlotText> filled;
  for (HBA_UINT32 number = 0; number < kHbaSlotCount; ++number) {
    HbaSlotView slot = HbaSlotForTesting(number);
    if (memchr(slot.name, '\0', kHbaSlotNameSize) == nullptr) abort();
    if (!IsWholePath(slot.path)) abort();
    // Nothing could be loaded, so nothing is usable.
    if (slot.library != nullptr || slot.state != 0) abort();
    if (slot.name[0] == '\0') {
      if (slot.path[0] != '\0') abort();
      continue;
    }
    if (filled.size() != number) abort();
    // The line break is gone, and the name ends at the first tab.
    if (strpbrk(slot.name, "\n\t") != nullptr) abort();
    filled.push_back(SlotText{slot.name, slot.path});
  }
  return filled;
}

}  // namespace

extern "C" void* dlopen(const char* file, int mode) noexcept {
  (void)mode;
  if (file == nullptr || file[0] == '\0' || !IsWholePath(file)) abort();
  g_opened.push_back(file);
  return nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz_input::InputFilePath("fchba_fuzz_hba_conf");
  if (!fuzz_input::WriteInputFile(path, data, size)) abort();

  HbaResetForTesting();
  g_opened.clear();
  if (HbaLoadLibrariesFrom(path.c_str()) != HBA_STATUS_OK) abort();
  std::vector<SlotText> first = CheckSlots();

  // Only slot paths are opened, in slot order, one slot at most once.
  size_t next = 0;
  for (const std::string& opened : g_opened) {
    while (next < first.size() && first[next].path != opened) ++next;
    if (next == first.size()) abort();
    ++next;
  }

  // A reload rereads the file into the same slots; the adapter name table
  // relies on that.
  if (HbaLoadLibraries() != HBA_STATUS_OK) abort();
  std::vector<SlotText> second = CheckSlots();
  if (second.size() != first.size()) abort();
  for (size_t i = 0; i < first.size(); ++i) {
    if (second[i].name != first[i].name || second[i].path != first[i].path) abort();
  }
  HbaResetForTesting();
  return 0;
}
