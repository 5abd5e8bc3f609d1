// The QLogic component: boot code of QLogic adapters, flashed with the
// package's vantorqlafwupdate.
#ifndef FCHBA_COMPONENTS_QLOGIC_QLOGIC_COMPONENT_H_
#define FCHBA_COMPONENTS_QLOGIC_QLOGIC_COMPONENT_H_

#include <string>

#include "base/base_cmp.h"

namespace QLogicComp {

class CComponent : public CBaseCmp {
 public:
  using CBaseCmp::CBaseCmp;

  // The text up to its first blank, without its first "v.".
  std::wstring NormalizeVersion(const std::wstring& raw) override;
  void EvaluateUpdates() override;
  // The tool's exit code mapped to the component's result.
  int Flash() override;
  // The exact match first; else the first catalogue device_id that contains
  // the key, both upper-cased.
  int FindModelIndex(const std::wstring& key) override;
};

// The component's result for an exit code of vantorqlafwupdate.
int QLogicFlashResult(int exitCode);

}  // namespace QLogicComp

#endif  // FCHBA_COMPONENTS_QLOGIC_QLOGIC_COMPONENT_H_
