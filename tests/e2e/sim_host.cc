/*
 * Builds a throwaway host directory with the simhost script and runs programs on it through the
 * same script, gathering exit status and output from files kept in that directory. The constructor
 * writes the description and runs the build step; after a failed build the run methods start
 * nothing and hand back default results with status -1. A blocking run goes through fork, exec and
 * waitpid in one call, while a started one must be passed to Wait, which reaps it. The free
 * functions at the end compose a reference catalogue and pick values out of a discovery document
 * by plain text search.
 */
#include "sim_host.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

const char kUpdateProgram[] = FCHBA_BINARY_DIR "/fchba-update";

namespace {

const char kSimHostScript[] = FCHBA_SOURCE_DIR "/sim/host/simhost";

// Starts `argv` with standard input from /dev/null, standard error into
// `errPath` and standard output into `outPath`, or into a pipe whose reader
// is gone when `outPath` is empty. With `ownGroup` it leads a process group
// of its own. Returns its pid, or -1.
pid_t StartChild(const std::vector<std::string>& argv, const std::string& outPath,
                 const std::string& errPath, bool ownGroup) {
  // The pointers borrow from `argv`, and the null at the end is what execv stops at. Building the
  // array before the fork spares the child any allocation.
  std::vector<char*> raw;
  for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
  raw.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child > 0) {
    // Both sides set the group, so that it exists whichever runs first.
    if (ownGroup) setpgid(child, child);
    return child;
  }
  if (ownGroup) setpgid(0, 0);
  int in = open("/dev/null", O_RDONLY);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int out = -1;
  if (outPath.empty()) {
    int ends[2];
    if (pipe(ends) == 0) {
      // The pipe is made after the fork, so this child held the only read end. Once it is closed,
      // a write raises SIGPIPE, or fails with EPIPE where that signal is ignored.
      close(ends[0]);
      out = ends[1];
    }
  } else {
    out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // _exit skips the exit handlers and the stdio buffers copied from the test process, which would
  // otherwise be flushed twice. 126 means that a stream could not be opened, 127 below that execv
  // failed.
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  execv(raw[0], raw.data());
  _exit(127);
}

// Folds a wait status into one number as a shell does: exit 3 stays 3, death by SIGKILL (9) gives
// 137.
int StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// Runs `argv` as StartChild does and returns its exit status (128 + signal
// when a signal ended it).
int Spawn(const std::vector<std::string>& argv, const std::string& outPath,
          const std::string& errPath) {
  pid_t child = StartChild(argv, outPath, errPath, false);
  if (child < 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return StatusOf(status);
}

// Polls every 50 ms until `done` holds or `timeoutSeconds` have passed.
template <typename Condition>
bool AwaitCondition(Condition done, int timeoutSeconds) {
  // Twenty polls make a second, so 120 seconds are 2400 polls. The check after the loop catches a
  // condition that came true during the last sleep, and is the only one when the timeout is 0.
  for (int polls = 0; polls < timeoutSeconds * 20; ++polls) {
    if (done()) return true;
    usleep(50 * 1000);
  }
  return done();
}

// Returning 0 keeps nftw walking, so an entry that cannot be removed does not stop the rest.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
  return static_cast<bool>(file);
}

// stat follows links: a dangling link counts as absent, a directory as present.
bool FileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

SimHost::SimHost(const std::string& description) {
  // Letters and digits only: tests name files of the host in /etc/hba.conf,
  // where a path ends at its first blank.
  char pattern[] = "/tmp/simhostXXXXXX";
  // On failure `dir_` stays empty, which tells the destructor that there is nothing to remove.
  if (mkdtemp(pattern) == nullptr) {
    buildError_ = "mkdtemp failed";
    return;
  }
  dir_ = pattern;
  std::string descriptionPath = dir_ + "/description";
  if (!WriteWholeFile(descriptionPath, description)) {
    buildError_ = "cannot write the description";
    return;
  }
  int status = Spawn({"/bin/bash", kSimHostScript, "--build", FCHBA_BINARY_DIR, "build",
                      descriptionPath, dir_},
                     dir_ + "/build.out", dir_ + "/build.err");
  built_ = status == 0;
  if (!built_) buildError_ = ReadWholeFile(dir_ + "/build.err");
}

SimHost::~SimHost() {
  if (dir_.empty()) return;
  // Any non-empty value keeps the directory for inspection, even "0".
  const char* keep = getenv("FCHBA_KEEP_HOSTS");
  if (keep != nullptr && *keep != '\0') return;
  // FTW_DEPTH visits the contents before their directory, which remove needs to be empty. FTW_PHYS
  // does not follow symbolic links, so nothing they point to outside the host is deleted.
  nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

HostRun SimHost::Run(const std::vector<std::string>& args) const {
  return RunProgram(kUpdateProgram, args);
}

HostRun SimHost::RunProgram(const std::string& program,
                            const std::vector<std::string>& args) const {
  HostRun run;
  if (!built_) return run;
  std::vector<std::string> argv = {"/bin/bash", kSimHostScript, "run", dir_, program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Each run truncates the same two files, so their text is copied into the result before
  // returning, and two such runs must not overlap.
  std::string outPath = dir_ + "/run.out", errPath = dir_ + "/run.err";
  run.status = Spawn(argv, outPath, errPath);
  run.out = ReadWholeFile(outPath);
  run.err = ReadWholeFile(errPath);
  return run;
}

HostProcess SimHost::Start(const std::string& program, const std::vector<std::string>& args,
                           Console console) const {
  HostProcess process;
  if (!built_) return process;
  std::vector<std::string> argv = {"/bin/bash", kSimHostScript, "run", dir_, program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Numbered names (start1, start2) keep the output of several started runs apart. The counter is
  // mutable because starting a run is const.
  std::string name = dir_ + "/start" + std::to_string(++started_);
  // An empty path asks StartChild for the broken pipe and later tells Wait that there is no output
  // to read.
  process.outPath = console == Console::kFile ? name + ".out" : "";
  process.errPath = name + ".err";
  process.pid = StartChild(argv, process.outPath, process.errPath, true);
  return process;
}

HostRun SimHost::Wait(const HostProcess& process, int timeoutSeconds) const {
  HostRun run;
  if (process.pid < 0) return run;
  int status = 0;
  // With WNOHANG waitpid returns 0 while the child still runs; the call that returns the pid has
  // also reaped it, so a process can be waited for just once.
  bool ended = AwaitCondition(
      [&] { return waitpid(process.pid, &status, WNOHANG) == process.pid; }, timeoutSeconds);
  if (ended) {
    run.status = StatusOf(status);
  } else {
    // The negative pid addresses the whole group, so what the script started in it dies too. The
    // blocking waitpid then reaps the leader, and `run.status` keeps its -1.
    kill(-process.pid, SIGKILL);
    waitpid(process.pid, &status, 0);
  }
  if (!process.outPath.empty()) run.out = ReadWholeFile(process.outPath);
  run.err = ReadWholeFile(process.errPath);
  return run;
}

bool SimHost::AwaitPackageFile(const std::string& name, int timeoutSeconds) const {
  return AwaitCondition([&] { return PackageFileExists(name); }, timeoutSeconds);
}

bool SimHost::LogExists() const {
  // What a run sees as /var/tesk lies under var/upper in the host directory.
  return FileExists(dir_ + "/var/upper/tesk/Component.log");
}

std::string SimHost::Log() const { return HostFile("var/upper/tesk/Component.log"); }

bool SimHost::PackageFileExists(const std::string& name) const {
  return FileExists(dir_ + "/package/" + name);
}

std::string SimHost::PackageFile(const std::string& name) const {
  return HostFile("package/" + name);
}

bool SimHost::HostFileExists(const std::string& relativePath) const {
  return FileExists(dir_ + "/" + relativePath);
}

std::string SimHost::HostFile(const std::string& relativePath) const {
  return ReadWholeFile(dir_ + "/" + relativePath);
}

// Values go in verbatim, so they must not need XML escaping.
std::string ReferenceXml(const std::vector<CatalogueDevice>& devices) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<pelorus_fchba_reference>\n"
      "  <devices>\n";
  for (const CatalogueDevice& device : devices) {
    xml += "    <device>\n";
    const std::pair<const char*, const std::string*> fields[] = {
        {"type", &device.type},         {"device_id", &device.device_id},
        {"model", &device.model},       {"firmware", &device.firmware},
        {"bios", &device.bios},         {"boot", &device.boot},
        {"duration", &device.duration}};
    for (const auto& field : fields) {
      if (field.second->empty()) continue;
      xml += std::string("      <") + field.first + " value=\"" + *field.second + "\"/>\n";
    }
    xml += "    </device>\n";
  }
  xml +=
      "  </devices>\n"
      "</pelorus_fchba_reference>\n";
  return xml;
}

std::string ReferenceFile(const std::vector<CatalogueDevice>& devices) {
  // ReferenceXml ends with a newline, which puts "end" on a line of its own, where it closes the
  // file block.
  return "file reference.xml\n" + ReferenceXml(devices) + "end\n";
}

// The values of one element of a discovery document, in order.
std::vector<std::string> DocumentValues(const std::string& document, const std::string& element) {
  std::vector<std::string> values;
  // The blank after the element name keeps "bios" from matching a longer name that starts alike.
  // Only elements whose first attribute is `value` are found.
  const std::string open = "<" + element + " value=\"";
  for (std::string::size_type at = document.find(open); at != std::string::npos;
       at = document.find(open, at + 1)) {
    std::string::size_type start = at + open.size();
    values.push_back(document.substr(start, document.find('"', start) - start));
  }
  return values;
}
