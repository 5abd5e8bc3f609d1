// Which bcu build suits a kernel: the one without ioctl from 2.6.32 on.
#ifndef FCHBA_COMPONENTS_BROCADE_KERNEL_RELEASE_H_
#define FCHBA_COMPONENTS_BROCADE_KERNEL_RELEASE_H_

#include <string>

#include "os/component_log.h"

namespace BrocadeComp {

// Matched in dot-all mode; group 1 is "major.minor.patch".
extern const wchar_t kKernelReleasePattern[];

// Reads "major.minor.patch" from the start of a kernel release text (as
// `uname -r` prints it) and logs it. True from 2.6.32 on; false for older
// kernels and for a release it cannot read, which it logs.
bool KernelReleaseTakesNoIoctl(CComponentLog* log, const std::string& release);

// The running kernel's release as uname(2) gives it; false when it cannot
// be read.
bool ReadKernelRelease(std::string* release);

}  // namespace BrocadeComp

#endif  // FCHBA_COMPONENTS_BROCADE_KERNEL_RELEASE_H_
