/*
 * Starts /bin/sh through posix_spawn in a new session, with default signal actions and optionally
 * one inherited descriptor, then blocks until that shell ends. The file actions and attributes
 * serve the spawn alone, so they are destroyed before the wait and on the early returns.
 */
#include "os/session_shell.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "os/signal_shield.h"

extern char** environ;

int SystemInOwnSession(const std::string& command, int passedFd) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  // A descriptor duplicated onto itself loses its close-on-exec flag in
  // the child only.
  if (passedFd >= 0 && posix_spawn_file_actions_adddup2(&actions, passedFd, passedFd) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t defaults = ShieldedSignalsForChildren();
  // An ignored signal stays ignored across exec, so the shielded ones must be reset explicitly.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);

  char shell[] = "sh";
  char option[] = "-c";
  char* argv[] = {shell, option, const_cast<char*>(command.c_str()), nullptr};
  pid_t child = -1;
  int spawned = posix_spawn(&child, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno.
  if (spawned != 0) return -1;

  int status = 0;
  pid_t waited;
  // An interrupted wait has not reaped the child, so it is repeated.
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == child ? status : -1;
}
