/*
 * Escapes control bytes one by one; bytes from 0x80 up pass unchanged, so UTF-8 text stays
 * readable.
 */
#include "text/printable_bytes.h"

std::string PrintableBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    // Compared as unsigned, since a signed char from 0x80 up would be negative and fall below
    // 0x20.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      text += c;
      continue;
    }
    text += "\\x";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}
