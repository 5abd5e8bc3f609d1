// The signal shield around a flash, the session the tools run in, and the
// broken-pipe handler.
#include "os/signal_shield.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/session_shell.h"

namespace {

void DoNothing(int) {}

// Sets the disposition of `signal` for the test and puts the old one back.
class Disposition {
 public:
  Disposition(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &saved_);
  }
  ~Disposition() { sigaction(signal_, &saved_, nullptr); }

 private:
  int signal_;
  struct sigaction saved_;
};

void (*HandlerOf(int signal))(int) {
  struct sigaction current;
  sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

TEST(SignalShieldTest, IgnoresTheTerminalsSignalsAndPutsTheOldDispositionsBack) {
  Disposition hup(SIGHUP, SIG_IGN), intr(SIGINT, SIG_DFL), quit(SIGQUIT, SIG_DFL),
      term(SIGTERM, DoNothing);
  {
    SignalShield shield;
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
      EXPECT_EQ(SIG_IGN, HandlerOf(signal)) << signal;
    // Inside the shield the process survives a terminal's interrupt.
    EXPECT_EQ(0, kill(getpid(), SIGINT));
    EXPECT_EQ(0, kill(getpid(), SIGTERM));
  }
  EXPECT_EQ(SIG_IGN, HandlerOf(SIGHUP));
  EXPECT_EQ(SIG_DFL, HandlerOf(SIGINT));
  EXPECT_EQ(SIG_DFL, HandlerOf(SIGQUIT));
  EXPECT_EQ(&DoNothing, HandlerOf(SIGTERM));
}

TEST(SignalShieldTest, ShellInsideTheShieldSeesTheSignalsAsWithoutIt) {
  // SIGHUP ignored from the start (as under nohup) stays ignored for the
  // shell; the others are at their default action again and end it.
  Disposition hup(SIGHUP, SIG_IGN), intr(SIGINT, SIG_DFL), quit(SIGQUIT, SIG_DFL),
      term(SIGTERM, SIG_DFL);
  SignalShield shield;
  struct {
    const char* command;
    int signal;  // 0: the shell exits normally
  } cases[] = {
      {"kill -HUP $$; exit 0", 0},
      {"kill -INT $$; exit 0", SIGINT},
      {"kill -QUIT $$; exit 0", SIGQUIT},
      {"kill -TERM $$; exit 0", SIGTERM},
  };
  for (const auto& c : cases) {
    int status = SystemInOwnSession(c.command);
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.command;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.command;
    }
  }
}

TEST(SessionShellTest, ShellLeadsASessionOfItsOwnAndKeepsTheExitStatus) {
  // Field 6 of /proc/PID/stat is the session id.
  int status = SystemInOwnSession("[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && exit 42");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(42, WEXITSTATUS(status));
}

TEST(BrokenPipeTest, WriteFailsInsteadOfEndingTheProcessAndChildrenKeepTheDefault) {
  Disposition pipeSignal(SIGPIPE, SIG_DFL);
  CatchBrokenPipe();
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  close(ends[0]);
  EXPECT_EQ(-1, write(ends[1], "x", 1));
  EXPECT_EQ(EPIPE, errno);
  close(ends[1]);

  int status = SystemInOwnSession("kill -PIPE $$");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
}

}  // namespace
