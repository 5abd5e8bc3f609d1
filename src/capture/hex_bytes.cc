/*
 * Converts bytes to lowercase hexadecimal, high half first, and back from either case.
 */
#include "capture/hex_bytes.h"

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string HexBytes(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  // Unsigned, so that the shift below yields an index from 0 to 15.
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

std::string HexBytes(const std::string& bytes) { return HexBytes(bytes.data(), bytes.size()); }

// An odd length fails before `bytes` is touched, but a bad digit leaves what was decoded so far:
// "41zz" leaves one byte. Empty text succeeds with no bytes.
bool BytesFromHex(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes->clear();
  bytes->reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = DigitValue(hex[i]);
    int low = DigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    *bytes += static_cast<char>(high << 4 | low);
  }
  return true;
}
