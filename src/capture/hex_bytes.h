// Bytes as lower-case hexadecimal digits, two per byte: how the capture
// file and the capture's own record lines hold any text a host gave.
#ifndef FCHBA_CAPTURE_HEX_BYTES_H_
#define FCHBA_CAPTURE_HEX_BYTES_H_

#include <cstddef>
#include <string>

std::string HexBytes(const void* data, size_t size);
std::string HexBytes(const std::string& bytes);
// False for an odd count or a character that is no hexadecimal digit.
bool BytesFromHex(const std::string& hex, std::string* bytes);

#endif  // FCHBA_CAPTURE_HEX_BYTES_H_
