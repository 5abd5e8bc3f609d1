// The three vendors' version rules on arbitrary text: the bytes widened one
// to one, converted under the locale, and read as raw 32-bit characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "components/brocade/brocade_component.h"
#include "components/emulex/emulex_component.h"
#include "components/qlogic/qlogic_component.h"
#include "text/text.h"

namespace {

const char kLogPath[] = "/tmp/fchba_fuzz_log/Component.log";

// Option ROM versions come from a 256-byte attribute field. Up to this
// length the pattern engine's match limit must never cut a match short.
const size_t kExactLength = 1024;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The end of the digit run at `at`, or `at` when there is none.
size_t DigitsEnd(const std::wstring& text, size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// The four dotted numbers that start at `at`, or the empty text.
std::wstring FourNumbersAt(const std::wstring& text, size_t at) {
  size_t end = at;
  for (int number = 0; number < 4; ++number) {
    if (number > 0) {
      if (end >= text.size() || text[end] != L'.') return L"";
      ++end;
    }
    size_t digitsEnd = DigitsEnd(text, end);
    if (digitsEnd == end) return L"";
    end = digitsEnd;
  }
  return text.substr(at, end - at);
}

// What the Brocade rule must give. The greedy lead leaves the group the
// last start from which four dotted numbers follow, so its first number is
// a single digit.
std::wstring ExpectedBrocade(const std::wstring& raw) {
  for (size_t at = raw.size(); at-- > 0;) {
    if (!IsDigit(raw[at]) || at + 1 >= raw.size() || raw[at + 1] != L'.') continue;
    std::wstring found = FourNumbersAt(raw, at);
    if (!found.empty()) return found;
  }
  return raw;
}

void CheckBrocade(CBaseCmp* component, const std::wstring& raw) {
  std::wstring result = component->NormalizeVersion(raw);
  std::wstring expected = ExpectedBrocade(raw);
  if (result == expected) return;
  // Past the attribute field's size the engine may give up; then the raw
  // text comes back unchanged.
  if (raw.size() > kExactLength && result == raw) return;
  abort();
}

// QLogic: the text before the first blank, less its first "v.".
void CheckQLogic(CBaseCmp* component, const std::wstring& raw) {
  std::wstring result = component->NormalizeVersion(raw);
  std::wstring cut = raw.substr(0, raw.find(L' '));
  if (result.find(L' ') != std::wstring::npos) abort();
  if (result == cut) {
    if (cut.find(L"v.") != std::wstring::npos) abort();
    return;
  }
  std::wstring::size_type prefix = cut.find(L"v.");
  if (prefix == std::wstring::npos || result != cut.substr(0, prefix) + cut.substr(prefix + 2))
    abort();
}

// Emulex: the text before the first blank.
void CheckEmulex(CBaseCmp* component, const std::wstring& raw) {
  std::wstring result = component->NormalizeVersion(raw);
  if (result.find(L' ') != std::wstring::npos) abort();
  if (raw.compare(0, result.size(), result) != 0) abort();
  if (result.size() < raw.size() && raw[result.size()] != L' ') abort();
}

void CheckAll(const std::wstring& raw) {
  static CBaseCmp* brocade = new BrocadeComp::CComponent(kLogPath);
  static CBaseCmp* qlogic = new QLogicComp::CComponent(kLogPath);
  static CBaseCmp* emulex = new EmulexComp::CComponent(kLogPath);
  CheckBrocade(brocade, raw);
  CheckQLogic(qlogic, raw);
  CheckEmulex(emulex, raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckAll(WidenBytes(bytes));
  CheckAll(ToWide(bytes));
  // Characters beyond one byte, as a library could hand them over.
  std::wstring wide(size / sizeof(wchar_t), L'\0');
  if (!wide.empty()) memcpy(&wide[0], data, wide.size() * sizeof(wchar_t));
  CheckAll(wide);
  return 0;
}
