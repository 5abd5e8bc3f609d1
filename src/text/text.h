// Conversions between narrow (byte) and wide (32-bit) text, and splitting.
#ifndef FCHBA_TEXT_TEXT_H_
#define FCHBA_TEXT_TEXT_H_

#include <string>
#include <vector>

// Multibyte conversion under the process locale; stops at the first byte
// it cannot convert.
std::wstring ToWide(const char* text);
std::wstring ToWide(const std::string& text);

// One byte to one character, the byte read as a signed 8-bit value.
std::wstring WidenBytes(const std::string& text);

// The converse of WidenBytes: the low 8 bits of every character.
std::string NarrowBytes(const std::wstring& text);

// Fields between separators; empty inner fields stay, a trailing
// separator adds none, the empty text gives no field.
std::vector<std::wstring> SplitText(const std::wstring& text, wchar_t separator);

// The lines of a command's output, without their line breaks; a last line
// without a break counts, an empty text has no line.
std::vector<std::string> SplitLines(const std::string& text);

// Copies at most `size` bytes of a vendor character array that need not be
// NUL-terminated.
std::string BoundedText(const char* chars, size_t size);

// Copies `text` into a fixed-size field, truncating so that the field
// always ends in a NUL.
void CopyToField(const std::string& text, char* field, size_t size);

#endif  // FCHBA_TEXT_TEXT_H_
