#include "package/manifest_reader.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

namespace {

// Kept of a line: the limit, one byte to tell a longer line, and a
// carriage return that may turn out to be part of the line end.
const size_t kKeptLength = kManifestLineLimit + 2;

}  // namespace

bool ManifestReader::Fill() {
  for (;;) {
    ssize_t count = read(fd_, buffer_, sizeof(buffer_));
    if (count > 0) {
      start_ = 0;
      end_ = static_cast<size_t>(count);
      return true;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) error_ = true;
    return false;
  }
}

ManifestReader::Outcome ManifestReader::Next(std::string* line) {
  line->clear();
  bool any = false;
  bool cut = false;
  for (;;) {
    if (start_ == end_ && !Fill()) {
      if (error_) return kReadError;
      if (!any) return kEnd;
      break;
    }
    any = true;
    const char* from = buffer_ + start_;
    const void* newline = memchr(from, '\n', end_ - start_);
    size_t length = newline ? static_cast<const char*>(newline) - from : end_ - start_;
    size_t room = kKeptLength - line->size();
    if (length > room) cut = true;
    line->append(from, length < room ? length : room);
    start_ += length;
    if (newline) {
      ++start_;
      break;
    }
  }
  if (!cut && !line->empty() && (*line)[line->size() - 1] == '\r') line->pop_back();
  if (cut || line->size() > kManifestLineLimit) {
    line->clear();
    return kLongLine;
  }
  return kLine;
}
