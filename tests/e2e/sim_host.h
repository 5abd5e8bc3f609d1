// A simulated host for end-to-end tests: built by sim/host/simhost from a
// description (format in sim/host/README.md) in a fresh temporary
// directory, and removed again with the object. Programs run on it inside
// a private mount namespace, in its package directory.
#ifndef FCHBA_TESTS_E2E_SIM_HOST_H_
#define FCHBA_TESTS_E2E_SIM_HOST_H_

#include <sys/types.h>

#include <string>
#include <vector>

// The shipped executable.
extern const char kUpdateProgram[];

// What one run on the host gave back.
struct HostRun {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;  // standard output
  std::string err;  // standard error
};

// A run started without waiting for it. The program leads a process group
// of its own, whose id is `pid`, as a terminal's foreground job does.
struct HostProcess {
  pid_t pid = -1;
  std::string outPath;
  std::string errPath;
};

// Where a started run's standard output goes.
enum class Console {
  kFile,        // a file, read back by Wait
  kBrokenPipe,  // a pipe whose reader is gone: every write fails
};

class SimHost {
 public:
  explicit SimHost(const std::string& description);
  ~SimHost();
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  // False when the host could not be built; buildError() tells why.
  bool built() const { return built_; }
  const std::string& buildError() const { return buildError_; }
  // The host directory; "@HOST@" in a description stands for it.
  const std::string& dir() const { return dir_; }

  // Runs the shipped executable with `args` (the program name not among them).
  HostRun Run(const std::vector<std::string>& args) const;
  HostRun RunProgram(const std::string& program, const std::vector<std::string>& args) const;

  // Starts `program` on the host and returns at once; pid -1 on failure.
  HostProcess Start(const std::string& program, const std::vector<std::string>& args,
                    Console console = Console::kFile) const;
  // Waits for a started run. After `timeoutSeconds` its process group is
  // killed and the status reads -1.
  HostRun Wait(const HostProcess& process, int timeoutSeconds = 300) const;
  // Waits until the package directory holds `name`; false when it did not
  // appear within `timeoutSeconds`.
  bool AwaitPackageFile(const std::string& name, int timeoutSeconds = 120) const;

  // /var/tesk/Component.log as the runs left it.
  bool LogExists() const;
  std::string Log() const;
  // A file of the package directory (the working directory of a run),
  // e.g. the document written by /d.
  bool PackageFileExists(const std::string& name) const;
  std::string PackageFile(const std::string& name) const;
  // Any file below the host directory, e.g. a library's record file.
  bool HostFileExists(const std::string& relativePath) const;
  std::string HostFile(const std::string& relativePath) const;

 private:
  std::string dir_;
  bool built_ = false;
  std::string buildError_;
  mutable int started_ = 0;
};

// One `device` of a reference catalogue; empty fields are left out.
struct CatalogueDevice {
  std::string type;
  std::string device_id;
  std::string model;
  std::string firmware;
  std::string bios;
  std::string boot;
  std::string duration;
};

// reference.xml holding `devices`.
std::string ReferenceXml(const std::vector<CatalogueDevice>& devices);
// The description lines that place that reference.xml in the package.
std::string ReferenceFile(const std::vector<CatalogueDevice>& devices);

// The `value` attributes of every `element` of a discovery document, in
// document order.
std::vector<std::string> DocumentValues(const std::string& document, const std::string& element);

// Reads a whole file; the empty text when it cannot be read.
std::string ReadWholeFile(const std::string& path);

#endif  // FCHBA_TESTS_E2E_SIM_HOST_H_
