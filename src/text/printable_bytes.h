// Text from the file system or a tool may hold any byte; on a console a
// control byte can move the cursor or repaint a line.
#ifndef FCHBA_TEXT_PRINTABLE_BYTES_H_
#define FCHBA_TEXT_PRINTABLE_BYTES_H_

#include <string>

// `bytes` with each byte below 0x20, and 0x7F, written as \x and two
// lower-case hexadecimal digits; every other byte as it is.
std::string PrintableBytes(const std::string& bytes);

#endif  // FCHBA_TEXT_PRINTABLE_BYTES_H_
