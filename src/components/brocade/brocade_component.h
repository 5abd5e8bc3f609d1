// The Brocade component: boot code of Brocade adapters, flashed with bcu.
#ifndef FCHBA_COMPONENTS_BROCADE_BROCADE_COMPONENT_H_
#define FCHBA_COMPONENTS_BROCADE_BROCADE_COMPONENT_H_

#include "model/base_cmp.h"

namespace BrocadeComp {

class CComponent : public CBaseCmp {
 public:
  using CBaseCmp::CBaseCmp;
};

}  // namespace BrocadeComp

#endif  // FCHBA_COMPONENTS_BROCADE_BROCADE_COMPONENT_H_
