// Reading a manifest line by line through a buffer of fixed size, so that
// memory does not grow with the file.
#ifndef FCHBA_PACKAGE_MANIFEST_READER_H_
#define FCHBA_PACKAGE_MANIFEST_READER_H_

#include <cstddef>
#include <string>

// The longest usable line, without its line end.
const size_t kManifestLineLimit = 4096;

class ManifestReader {
 public:
  enum Outcome {
    kLine,         // the next line, without its line end
    kLongLine,     // a line longer than kManifestLineLimit; passed over
    kEnd,          // no more lines
    kReadError,
  };

  // Reads from `fd`, which stays the caller's.
  explicit ManifestReader(int fd) : fd_(fd) {}
  ManifestReader(const ManifestReader&) = delete;
  ManifestReader& operator=(const ManifestReader&) = delete;

  // A line ends at "\n" or at the end of the file; a carriage return just
  // before that end belongs to the line end. A last line without a line
  // end counts; the end of a file that ends in "\n" is no further line.
  Outcome Next(std::string* line);

 private:
  // False at the end of the file or on a read error (error_ set).
  bool Fill();

  int fd_;
  char buffer_[64 * 1024];
  size_t start_ = 0;
  size_t end_ = 0;
  bool error_ = false;
};

#endif  // FCHBA_PACKAGE_MANIFEST_READER_H_
