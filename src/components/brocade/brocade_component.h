// The Brocade component: boot code of Brocade adapters, flashed with bcu.
#ifndef FCHBA_COMPONENTS_BROCADE_BROCADE_COMPONENT_H_
#define FCHBA_COMPONENTS_BROCADE_BROCADE_COMPONENT_H_

#include <string>

#include "base/base_cmp.h"

namespace BrocadeComp {

// Matched in dot-all mode; group 1 is the normalised version.
extern const wchar_t kRomVersionPattern[];

class CComponent : public CBaseCmp {
 public:
  using CBaseCmp::CBaseCmp;

  // The last run of four dot-separated numbers in the text, else the text.
  std::wstring NormalizeVersion(const std::wstring& raw) override;
  void EvaluateUpdates() override;
  // 1 when bcu succeeded, else 7.
  int Flash() override;

 private:
  // True when the running kernel takes the bcu build without ioctl.
  bool CheckKernelVersion();
};

}  // namespace BrocadeComp

#endif  // FCHBA_COMPONENTS_BROCADE_BROCADE_COMPONENT_H_
