/*
 * Formats a name's eight bytes through a fixed local buffer.
 */
#include "hba/wwn_text.h"

#include <cstdio>

std::string WwnText(const HBA_WWN& wwn) {
  // Sixteen hex digits, seven colons and the NUL take exactly 24.
  char text[24];
  snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", wwn.wwn[0], wwn.wwn[1],
           wwn.wwn[2], wwn.wwn[3], wwn.wwn[4], wwn.wwn[5], wwn.wwn[6], wwn.wwn[7]);
  return text;
}
