// TidyAttributeText on a fixed-size array, once exactly as the bytes came
// (a NUL inside or none at all) and once with a NUL appended. Each array is
// a heap block of its own size, so a read or write past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hba/attribute_text.h"

namespace {

bool IsTrailingJunk(char c) {
  signed char value = static_cast<signed char>(c);
  return value < '!' || value > '}';
}

void CheckTidy(const uint8_t* data, size_t size, size_t arraySize) {
  // malloc(0) gives a valid, empty block.
  char* text = static_cast<char*>(malloc(arraySize));
  memset(text, 0, arraySize);
  memcpy(text, data, size);
  size_t before = strnlen(text, arraySize);
  TidyAttributeText(text, arraySize);
  size_t after = strnlen(text, arraySize);

  if (after > before) abort();
  // The first character always stays.
  if (before > 0 && text[0] != static_cast<char>(data[0])) abort();
  if (after > 1 && IsTrailingJunk(text[after - 1])) abort();
  for (size_t i = 1; i < after; ++i) {
    if (text[i] == ' ' && text[i - 1] == ' ') abort();
  }
  // What the text gave up is cleared; past its old end nothing changes.
  for (size_t i = after; i < before; ++i) {
    if (text[i] != '\0') abort();
  }
  if (memcmp(text + before, data + before, size - before) != 0) abort();

  // A tidy text stays as it is.
  char* again = static_cast<char*>(malloc(arraySize));
  memcpy(again, text, arraySize);
  TidyAttributeText(again, arraySize);
  if (memcmp(again, text, arraySize) != 0) abort();
  free(again);
  free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckTidy(data, size, size);
  CheckTidy(data, size, size + 1);
  return 0;
}
