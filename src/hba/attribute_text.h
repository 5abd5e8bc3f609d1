// Tidying of the adapter attribute texts vendor libraries report.
#ifndef FCHBA_HBA_ATTRIBUTE_TEXT_H_
#define FCHBA_HBA_ATTRIBUTE_TEXT_H_

#include <cstddef>

// Drops trailing characters outside '!'..'}' (read as signed bytes; the
// first character always stays) and reduces every run of spaces to one.
// Works in place on an array of `size` bytes that need not hold a NUL; the
// text only gets shorter.
void TidyAttributeText(char* text, size_t size);

#endif  // FCHBA_HBA_ATTRIBUTE_TEXT_H_
