#include "package/file_digest.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Feeds the whole file into `context`; false on a read or hash failure.
bool HashDescriptor(int fd, EVP_MD_CTX* context) {
  unsigned char buffer[64 * 1024];
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof(buffer));
    if (count == 0) return true;
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (EVP_DigestUpdate(context, buffer, static_cast<size_t>(count)) != 1) return false;
  }
}

std::string HexText(const unsigned char* bytes, unsigned int size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace

FileDigestStatus Sha256OfRegularFile(const std::string& path, std::string* hexDigest) {
  // Only a regular file is opened: opening a device can act on it. The
  // second look, at what was opened, closes the gap to a swapped entry;
  // non-blocking, so that a FIFO put there meanwhile cannot stall the run.
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return kDigestNoRegularFile;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return kDigestNoRegularFile;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return kDigestNoRegularFile;
  }

  FileDigestStatus result = kDigestReadError;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
      HashDescriptor(fd, context)) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context, digest, &size) == 1) {
      *hexDigest = HexText(digest, size);
      result = kDigestDone;
    }
  }
  EVP_MD_CTX_free(context);
  close(fd);
  return result;
}
