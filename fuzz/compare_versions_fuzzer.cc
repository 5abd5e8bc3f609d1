// Two arbitrary versions: the order must be total and antisymmetric.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/text.h"
#include "driver/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string::size_type split = input.find('\n');
  std::string a = input.substr(0, split);
  std::string b = split == std::string::npos ? "" : input.substr(split + 1);
  std::vector<std::wstring> fa = SplitText(WidenBytes(a), L'.');
  std::vector<std::wstring> fb = SplitText(WidenBytes(b), L'.');
  int ab = CompareVersionParts(fa, fb);
  int ba = CompareVersionParts(fb, fa);
  if (ab < -1 || ab > 1 || ab != -ba) abort();
  if (CompareVersionParts(fa, fa) != 0) abort();
  return 0;
}
