/*
 * Converts text between bytes and wide characters, splits it, and moves it in and out of
 * fixed-size character arrays. ToWide decodes by the process locale, while WidenBytes and
 * NarrowBytes map unit by unit, so a round trip through them restores every byte whatever the
 * locale.
 */
#include "text/text.h"

#include <cstdlib>
#include <cstring>

std::wstring ToWide(const char* text) {
  size_t length = strlen(text);
  // A multibyte text never has more characters than bytes, so one extra element always leaves a
  // terminator.
  std::vector<wchar_t> buffer(length + 1, L'\0');
  // Where a byte cannot be converted the buffer keeps what came before it.
  (void)mbstowcs(buffer.data(), text, length);
  return std::wstring(buffer.data());
}

// Text after an embedded NUL is dropped, as the other overload reads a C string.
std::wstring ToWide(const std::string& text) { return ToWide(text.c_str()); }

std::wstring WidenBytes(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  // 0xE9 becomes -23, which NarrowBytes masks back to 0xE9.
  for (char c : text) wide += static_cast<wchar_t>(static_cast<signed char>(c));
  return wide;
}

std::string NarrowBytes(const std::wstring& text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (wchar_t c : text)
    narrow += static_cast<char>(static_cast<unsigned char>(static_cast<unsigned int>(c) & 0xFF));
  return narrow;
}

std::vector<std::wstring> SplitText(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> fields;
  std::wstring::size_type start = 0;
  std::wstring::size_type found;
  while ((found = text.find(separator, start)) != std::wstring::npos) {
    fields.push_back(text.substr(start, found - start));
    start = found + 1;
  }
  // After "a,b," start equals the size, so no empty last field is added.
  if (start < text.size()) fields.push_back(text.substr(start));
  return fields;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string BoundedText(const char* chars, size_t size) {
  const void* nul = memchr(chars, '\0', size);
  size_t length = nul ? static_cast<const char*>(nul) - chars : size;
  return std::string(chars, length);
}

void CopyToField(const std::string& text, char* field, size_t size) {
  if (size == 0) return;
  // One byte is kept for the NUL: a field of 4 takes "abc" from "abcde".
  size_t length = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(field, text.data(), length);
  // Clears the whole rest of the field, so no older content remains behind the text.
  memset(field + length, 0, size - length);
}
