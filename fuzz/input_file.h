// For targets whose code under test reads a file: one file per process in
// /tmp holding the current input, removed at exit.
#ifndef FCHBA_FUZZ_INPUT_FILE_H_
#define FCHBA_FUZZ_INPUT_FILE_H_

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_input {

inline std::string*& PathSlot() {
  static std::string* path = nullptr;
  return path;
}

inline void RemoveInputFile() { unlink(PathSlot()->c_str()); }

// The path, the same for every input of this process.
inline const std::string& InputFilePath(const std::string& stem) {
  if (PathSlot() == nullptr) {
    PathSlot() = new std::string("/tmp/" + stem + "." + std::to_string(getpid()));
    atexit(RemoveInputFile);
  }
  return *PathSlot();
}

// A new file each time: rewriting a truncated file makes ext4 flush it on
// close, which slows the fuzzer down several times.
inline bool WriteInputFile(const std::string& path, const uint8_t* data, size_t size) {
  unlink(path.c_str());
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = fwrite(data, 1, size, file) == size;
  return fclose(file) == 0 && written;
}

}  // namespace fuzz_input

#endif  // FCHBA_FUZZ_INPUT_FILE_H_
