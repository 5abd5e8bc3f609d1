#include "package/package_check.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "package/file_digest.h"
#include "package/manifest_line.h"

const char kManifestName[] = "SHA256SUMS";

namespace {

std::string PathIn(const std::string& directory, const std::string& name) {
  return directory + "/" + name;
}

// The whole manifest; false when it cannot be read as a regular file.
bool ReadManifest(const std::string& path, std::string* text) {
  // Opened only when regular, as the package files are (file_digest.cc).
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  char buffer[16 * 1024];
  while (ok) {
    ssize_t count = read(fd, buffer, sizeof(buffer));
    if (count == 0) break;
    if (count < 0) {
      if (errno != EINTR) ok = false;
      continue;
    }
    text->append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return ok;
}

// The manifest line from `start` to `end` (its "\n" or the end of the
// text), without a carriage return just before that end.
std::string LineBefore(const std::string& text, size_t start, size_t end) {
  if (end > start && text[end - 1] == '\r') --end;
  return text.substr(start, end - start);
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

}  // namespace

bool HasManifest(const std::string& directory) {
  struct stat status;
  // Only a plain "no such entry" means no manifest; anything else that
  // stands in the way is a manifest that cannot be read.
  return lstat(PathIn(directory, kManifestName).c_str(), &status) == 0 || errno != ENOENT;
}

PackageCheck CheckPackage(const std::string& directory) {
  std::string text;
  if (!ReadManifest(PathIn(directory, kManifestName), &text)) {
    return Finding(kManifestUnreadable, 0, "");
  }
  int lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ++lineNumber;
    std::string line = LineBefore(text, start, end);
    start = end + 1;
    if (line.empty()) continue;

    ManifestEntry entry;
    if (!ParseManifestLine(line, &entry)) return Finding(kManifestLineUnusable, lineNumber, "");
    PackageCheck check = CheckEntry(directory, entry);
    if (check.status != kPackageVerified) return check;
  }
  return Finding(kPackageVerified, 0, "");
}
