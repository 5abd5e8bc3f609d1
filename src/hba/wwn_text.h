// World wide names as text.
#ifndef FCHBA_HBA_WWN_TEXT_H_
#define FCHBA_HBA_WWN_TEXT_H_

#include <string>

#include "hba/hbaapi.h"

// The eight bytes in stored order as upper-case hex pairs joined by ':'.
std::string WwnText(const HBA_WWN& wwn);

#endif  // FCHBA_HBA_WWN_TEXT_H_
