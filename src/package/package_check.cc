#include "package/package_check.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "package/file_digest.h"
#include "package/manifest_line.h"
#include "package/manifest_reader.h"

const char kManifestName[] = "SHA256SUMS";

namespace {

std::string PathIn(const std::string& directory, const std::string& name) {
  return directory + "/" + name;
}

// A descriptor for the manifest, or -1 when it is not a regular file.
int OpenManifest(const std::string& path) {
  // Opened only when regular, as the package files are (file_digest.cc).
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

PackageCheck Finding(PackageCheckStatus status, int lineNumber, const std::string& name) {
  PackageCheck check;
  check.status = status;
  check.lineNumber = lineNumber;
  check.name = name;
  return check;
}

// The finding for one usable entry, or kPackageVerified.
PackageCheck CheckEntry(const std::string& directory, const ManifestEntry& entry) {
  std::string digest;
  switch (Sha256OfRegularFile(PathIn(directory, entry.name), &digest)) {
    case kDigestNoRegularFile:
      return Finding(kPackageFileMissing, 0, entry.name);
    case kDigestReadError:
      return Finding(kPackageFileMismatch, 0, entry.name);
    case kDigestDone:
      break;
  }
  if (digest != entry.digest) return Finding(kPackageFileMismatch, 0, entry.name);
  return Finding(kPackageVerified, 0, "");
}

// Checks the entries of the manifest open at `fd` in file order.
PackageCheck CheckManifest(const std::string& directory, int fd) {
  ManifestReader reader(fd);
  int lineNumber = 0;
  int entries = 0;
  std::string line;
  for (;;) {
    ManifestReader::Outcome outcome = reader.Next(&line);
    if (outcome == ManifestReader::kEnd) break;
    if (outcome == ManifestReader::kReadError) return Finding(kManifestUnreadable, 0, "");
    ++lineNumber;
    if (outcome == ManifestReader::kLongLine) return Finding(kManifestLineUnusable, lineNumber, "");
    if (line.empty()) continue;

    ManifestEntry entry;
    if (!ParseManifestLine(line, &entry)) return Finding(kManifestLineUnusable, lineNumber, "");
    ++entries;
    PackageCheck check = CheckEntry(directory, entry);
    if (check.status != kPackageVerified) return check;
  }
  // A manifest that lists nothing vouches for nothing.
  if (entries == 0) return Finding(kManifestEmpty, 0, "");
  return Finding(kPackageVerified, 0, "");
}

}  // namespace

bool HasManifest(const std::string& directory) {
  struct stat status;
  // Only a plain "no such entry" means no manifest; anything else that
  // stands in the way is a manifest that cannot be read.
  return lstat(PathIn(directory, kManifestName).c_str(), &status) == 0 || errno != ENOENT;
}

PackageCheck CheckPackage(const std::string& directory) {
  int fd = OpenManifest(PathIn(directory, kManifestName));
  if (fd < 0) return Finding(kManifestUnreadable, 0, "");
  PackageCheck check = CheckManifest(directory, fd);
  close(fd);
  return check;
}
