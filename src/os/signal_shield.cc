#include "os/signal_shield.h"

namespace {

const int kShieldedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
static_assert(sizeof(kShieldedSignals) / sizeof(kShieldedSignals[0]) == SignalShield::kSignalCount,
              "one saved disposition per shielded signal");

// Read between fork and exec by the session runner; one thread only.
sigset_t g_childDefaults;
bool g_childDefaultsReady = false;

sigset_t& ChildDefaults() {
  if (!g_childDefaultsReady) {
    sigemptyset(&g_childDefaults);
    g_childDefaultsReady = true;
  }
  return g_childDefaults;
}

void IgnoreBrokenPipe(int) {}

}  // namespace

void CatchBrokenPipe() {
  struct sigaction action = {};
  action.sa_handler = IgnoreBrokenPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
}

SignalShield::SignalShield() : outerChildDefaults_(ChildDefaults()) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    int signal = kShieldedSignals[i];
    sigaction(signal, &ignore, &saved_[i]);
    // A signal ignored from the start (nohup) stays ignored in children,
    // as it did before.
    if (saved_[i].sa_handler != SIG_IGN) sigaddset(&ChildDefaults(), signal);
  }
  // Ignored, not caught: exec keeps an ignored signal ignored.
  sigaction(SIGPIPE, &ignore, &savedBrokenPipe_);
}

SignalShield::~SignalShield() {
  sigaction(SIGPIPE, &savedBrokenPipe_, nullptr);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kShieldedSignals[i], &saved_[i], nullptr);
  ChildDefaults() = outerChildDefaults_;
}

sigset_t ShieldedSignalsForChildren() { return ChildDefaults(); }
