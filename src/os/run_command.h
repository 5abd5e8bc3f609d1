// Runs a shell command and returns what it printed on standard output.
#ifndef FCHBA_OS_RUN_COMMAND_H_
#define FCHBA_OS_RUN_COMMAND_H_

#include <string>

// The command's whole standard output, every byte of it (NUL included), or
// "ERROR" when the pipe or the shell could not be started. The exit status
// is not examined.
std::string RunCommand(const std::string& command);

// Told every command RunCommand ran and its whole output, for a program
// that records a host (the capture command); null ends observing.
using CommandObserver = void (*)(const std::string& command, const std::string& output);
void ObserveCommands(CommandObserver observer);

// `text` quoted for the shell, so that it stands as one word whatever it
// holds. Text made only of safe characters is returned as it is.
std::string ShellQuote(const std::string& text);

#endif  // FCHBA_OS_RUN_COMMAND_H_
