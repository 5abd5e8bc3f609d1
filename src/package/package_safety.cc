/*
 * Walks a package tree depth first and stops at the first entry that has another owner, is
 * writable by group or others, or cannot be examined. CheckPackageSafety opens and judges the
 * root, CheckDirectory judges each child before descending into it, and VerifyPackageSafety turns
 * a finding into one log line. The result travels back up the recursion as a PackageSafety value,
 * and a status other than kPackageSafe ends each enclosing loop.
 */
#include "package/package_safety.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "os/component_log.h"
#include "text/printable_bytes.h"

namespace {

PackageSafety Unsafe(PackageSafetyStatus status, const std::string& name) {
  PackageSafety safety;
  safety.status = status;
  safety.name = name;
  return safety;
}

// A link's own mode bits mean nothing; who owns it does, since its owner
// may point it elsewhere.
PackageSafety CheckEntry(const struct stat& status, const std::string& name) {
  if (status.st_uid != geteuid()) return Unsafe(kPackageEntryOwnedByOtherUser, name);
  if (!S_ISLNK(status.st_mode) && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return Unsafe(kPackageEntryWritableByOthers, name);
  return PackageSafety();
}

// Leaves out the root's "." so that names read relative to the package: "lib" under "." gives
// "lib", and "a.so" under "lib" gives "lib/a.so".
std::string Child(const std::string& parent, const char* name) {
  return parent == "." ? std::string(name) : parent + "/" + name;
}

// Checks the entries of the directory open at `fd` (taken over and
// closed), named `name`. Descends through descriptors, so that no path
// length limits how deep it sees; a tree too deep for the descriptors
// left cannot be read, and so fails.
PackageSafety CheckDirectory(int fd, const std::string& name) {
  DIR* directory = fdopendir(fd);
  if (directory == nullptr) {
    close(fd);
    return Unsafe(kPackageEntryUnreadable, name);
  }
  PackageSafety safety;
  while (safety.status == kPackageSafe) {
    // readdir returns null both at the end and on failure; errno, cleared before the call, tells
    // the two apart.
    errno = 0;
    struct dirent* entry = readdir(directory);
    if (entry == nullptr) {
      if (errno != 0) safety = Unsafe(kPackageEntryUnreadable, name);
      break;
    }
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    std::string childName = Child(name, entry->d_name);
    struct stat status;
    if (fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      safety = Unsafe(kPackageEntryUnreadable, childName);
      break;
    }
    safety = CheckEntry(status, childName);
    // A finding takes this continue as well: the loop condition then ends the walk and keeps it.
    if (safety.status != kPackageSafe || !S_ISDIR(status.st_mode)) continue;
    // O_NOFOLLOW makes the open fail if a link has taken the directory's place since fstatat
    // looked at it.
    int childFd = openat(dirfd(directory), entry->d_name,
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    safety = childFd < 0 ? Unsafe(kPackageEntryUnreadable, childName)
                         : CheckDirectory(childFd, childName);
  }
  // This closes fd too, which fdopendir took over.
  closedir(directory);
  return safety;
}

std::string ErrorLine(const PackageSafety& safety) {
  std::string line = "ERROR! : Package directory is not safe: " + PrintableBytes(safety.name);
  switch (safety.status) {
    case kPackageEntryWritableByOthers:
      return line + " is writable by other users.\n";
    case kPackageEntryOwnedByOtherUser:
      return line + " is owned by another user.\n";
    case kPackageEntryUnreadable:
      return line + " cannot be read.\n";
    case kPackageSafe:
      break;
  }
  return "";
}

}  // namespace

PackageSafety CheckPackageSafety(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    if (fd >= 0) close(fd);
    return Unsafe(kPackageEntryUnreadable, ".");
  }
  // The root is judged here because CheckDirectory skips "." and looks at children alone.
  PackageSafety safety = CheckEntry(status, ".");
  if (safety.status != kPackageSafe) {
    close(fd);
    return safety;
  }
  return CheckDirectory(fd, ".");
}

bool VerifyPackageSafety(CComponentLog* log, const std::string& directory) {
  PackageSafety safety = CheckPackageSafety(directory);
  if (safety.status == kPackageSafe) return true;
  *log << ErrorLine(safety);
  return false;
}
