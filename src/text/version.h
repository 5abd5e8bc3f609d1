// Firmware version order: fields split at ".", numeric fields compare by
// value, others as text; with equal common fields more fields is newer.
#ifndef FCHBA_TEXT_VERSION_H_
#define FCHBA_TEXT_VERSION_H_

#include <string>
#include <vector>

// A field that compares by value (matched without flags).
extern const wchar_t kNumericFieldPattern[];

int CompareVersionParts(const std::vector<std::wstring>& a,
                        const std::vector<std::wstring>& b);

#endif  // FCHBA_TEXT_VERSION_H_
