// The flash tool's exit code in a small file, "flash-exit-RUNID" beside the
// history. The shell that runs the tool writes it when the tool ends, so
// that the code of a tool that outlives its killed component still reaches
// the history through the next run. A shell killed with the tool writes
// nothing: that flash stays interrupted.
#ifndef FCHBA_HISTORY_TOOL_EXIT_FILE_H_
#define FCHBA_HISTORY_TOOL_EXIT_FILE_H_

#include <string>

// The file of run `runId` in the directory of the history at `historyPath`.
std::string ToolExitFilePath(const std::string& historyPath, const std::string& runId);

// While armed, WithToolExitRecord wraps the tool's command; the flash of a
// run without a history runs its command as it is.
void ArmToolExitFile(const std::string& path);
void DisarmToolExitFile();

// `command` unchanged when not armed. Otherwise a script that runs it in a
// subshell, writes its exit code to the armed file and exits with it. The
// subshell keeps the tool a grandchild: a killed parent of the tool then
// is recorded as the code the tool's shell ended with.
std::string WithToolExitRecord(const std::string& command);

// The code in the file at `path`, 0 to 255; -1 when there is no complete one.
int ReadToolExitFile(const std::string& path);

#endif  // FCHBA_HISTORY_TOOL_EXIT_FILE_H_
