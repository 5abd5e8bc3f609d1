// Signals around a flash: a console that went away must not end a run, and
// a terminal's hang-up or interrupt must not stop a flash half way.
#ifndef FCHBA_OS_SIGNAL_SHIELD_H_
#define FCHBA_OS_SIGNAL_SHIELD_H_

#include <signal.h>

// Catches SIGPIPE for the rest of the process with a handler that does
// nothing, so that a write to a console whose reader has gone only fails.
// A caught signal, unlike an ignored one, is back at its default action in
// every program the component starts.
void CatchBrokenPipe();

// While it lives, SIGHUP, SIGINT, SIGQUIT and SIGTERM are ignored; the
// dispositions found at construction come back with its destruction.
// SIGPIPE is ignored too, and stays ignored in the programs started inside
// the shield: a flash tool whose log or console reader goes away must run
// to its end rather than die of its next write.
class SignalShield {
 public:
  static const int kSignalCount = 4;

  SignalShield();
  ~SignalShield();
  SignalShield(const SignalShield&) = delete;
  SignalShield& operator=(const SignalShield&) = delete;

 private:
  struct sigaction saved_[kSignalCount];
  struct sigaction savedBrokenPipe_;
  sigset_t outerChildDefaults_;
};

// The shielded signals that were not ignored before the shield came up
// (empty when no shield is up). A program started inside the shield gets
// them back at their default action, as it would have without the shield.
sigset_t ShieldedSignalsForChildren();

#endif  // FCHBA_OS_SIGNAL_SHIELD_H_
