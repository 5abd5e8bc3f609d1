// The SHA-256 digest of a package file, read with plain file I/O.
#ifndef FCHBA_PACKAGE_FILE_DIGEST_H_
#define FCHBA_PACKAGE_FILE_DIGEST_H_

#include <string>

enum FileDigestStatus {
  kDigestDone = 0,
  kDigestNoRegularFile = 1,  // cannot be opened, or not a regular file
  kDigestReadError = 2,      // opened, but reading or hashing failed
};

// Sets `hexDigest` to the 64 lower-case hexadecimal digits of the SHA-256
// of the regular file at `path` (symbolic links followed).
FileDigestStatus Sha256OfRegularFile(const std::string& path, std::string* hexDigest);

#endif  // FCHBA_PACKAGE_FILE_DIGEST_H_
