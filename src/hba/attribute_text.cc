/*
 * Cleans a fixed-size text in place, cutting its tail first and then squeezing spaces front to
 * back.
 */
#include "hba/attribute_text.h"

#include <cstring>

namespace {

bool IsTrailingJunk(char c) {
  signed char value = static_cast<signed char>(c);
  return value < '!' || value > '}';
}

}  // namespace

void TidyAttributeText(char* text, size_t size) {
  size_t length = strnlen(text, size);
  while (length > 1 && IsTrailingJunk(text[length - 1])) text[--length] = '\0';
  size_t out = 0;
  for (size_t in = 0; in < length; ++in) {
    if (text[in] == ' ' && out > 0 && text[out - 1] == ' ') continue;
    text[out++] = text[in];
  }
  // Otherwise leftover bytes of the longer text would follow the shortened one.
  memset(text + out, 0, length - out);
}
