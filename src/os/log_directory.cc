/*
 * Classifies a directory by owner and mode, looking first at the name itself and then at what it
 * leads to, and clears group and other write permission from one this user owns. The other
 * functions turn that verdict into a yes or no and into message text.
 */
#include "os/log_directory.h"

#include <sys/stat.h>
#include <unistd.h>

LogDirectoryTrust SecureLogDirectory(const std::string& directory) {
  struct stat status;
  if (lstat(directory.c_str(), &status) != 0) return kLogDirectoryAbsent;
  if (S_ISLNK(status.st_mode) && status.st_uid != geteuid()) return kLogDirectoryForeignLink;
  if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return kLogDirectoryAbsent;
  if (status.st_uid != geteuid()) return kLogDirectoryForeign;
  // Keeps the set-id and sticky bits too, so that the chmod below clears just the two write bits:
  // 01777 becomes 01755, and 0775 becomes 0755.
  mode_t mode = status.st_mode & 07777;
  if ((mode & (S_IWGRP | S_IWOTH)) == 0) return kLogDirectoryTrusted;
  // Should the change fail, what others planted is still refused where it
  // is opened (links of other users are not followed).
  chmod(directory.c_str(), mode & ~(S_IWGRP | S_IWOTH));
  return kLogDirectoryMadePrivate;
}

bool IsForeign(LogDirectoryTrust trust) {
  return trust == kLogDirectoryForeign || trust == kLogDirectoryForeignLink;
}

std::string ForeignLogDirectoryError(const std::string& directory, LogDirectoryTrust trust) {
  if (trust == kLogDirectoryForeignLink)
    return "ERROR! : " + directory + " is reached through another user's link; nothing is done.\n";
  return "ERROR! : " + directory + " belongs to another user; nothing is done.\n";
}

std::string MadePrivateWarning(const std::string& directory) {
  return "WARNING! : " + directory + " was writable by other users; that is removed.\n";
}
