/*
 * Reads the running kernel's release and compares its first three numbers with 2.6.32 to choose
 * between the two bcu builds.
 */
#include "components/brocade/kernel_release.h"

#include <sys/utsname.h>

#include <cwchar>
#include <vector>

#include "text/regex.h"
#include "text/text.h"

namespace BrocadeComp {

namespace {

// Digits only, as the pattern guarantees; an overlong number saturates.
unsigned long ReadUnsigned(const std::wstring& digits) {
  return std::wcstoul(digits.c_str(), nullptr, 10);
}

}  // namespace

// "2.6.32-754.el6" gives "2.6.32"; a release with only two numbers, such as "5.10-rc1", does not
// match.
const wchar_t kKernelReleasePattern[] = L"(\\d+\\.\\d+\\.\\d+).*";

bool KernelReleaseTakesNoIoctl(CComponentLog* log, const std::string& release) {
  static const WidePattern pattern(kKernelReleasePattern, true);
  std::wstring text = ToWide(release);
  std::vector<std::wstring> groups;
  if (pattern.Match(text, &groups) != MatchResult::kMatched) {
    *log << "uname -r: " << text << " is not in a proper format.\n";
    return false;
  }
  // The match guarantees three parts, so the indexes 0 to 2 below exist.
  std::vector<std::wstring> numbers = SplitText(groups[1], L'.');
  unsigned long major = ReadUnsigned(numbers[0]);
  unsigned long minor = ReadUnsigned(numbers[1]);
  unsigned long patch = ReadUnsigned(numbers[2]);
  // Each label follows the number it names; readers of the log expect
  // exactly this line.
  *log << "Kernel : " << std::to_string(major) << "  " << "major : "
       << std::to_string(minor) << "  " << "minor : " << std::to_string(patch) << "\n";
  // The first number that differs from 2.6 decides: 3.0.0 is true by its major, 2.4.40 false by
  // its minor. Within 2.6 the patch decides, 31 false and 32 true.
  if (major != 2) return major > 2;
  if (minor != 6) return minor > 6;
  return patch > 31;
}

bool ReadKernelRelease(std::string* release) {
  struct utsname system;
  if (uname(&system) != 0) return false;
  *release = BoundedText(system.release, sizeof(system.release));
  return true;
}

}  // namespace BrocadeComp
