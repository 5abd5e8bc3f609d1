/* Preloaded into the component: at its exit, writes the process's own peak
 * resident set size (VmHWM of /proc/self/status, in kB) and its own CPU
 * time (user and system, in microseconds, children not included) to the
 * file named by FCHBA_BENCH_PEAK_FILE, as "<kB> <user us> <system us>".
 * Both variables are removed from the environment at start, so the shell
 * commands the component starts neither load this library nor overwrite
 * the figures. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

static char g_outputPath[4096];

__attribute__((constructor)) static void Start(void) {
  const char* path = getenv("FCHBA_BENCH_PEAK_FILE");
  if (path != NULL) snprintf(g_outputPath, sizeof(g_outputPath), "%s", path);
  unsetenv("FCHBA_BENCH_PEAK_FILE");
  unsetenv("LD_PRELOAD");
}

static long Microseconds(struct timeval time) {
  return (long)time.tv_sec * 1000000L + (long)time.tv_usec;
}

__attribute__((destructor)) static void Finish(void) {
  if (g_outputPath[0] == '\0') return;
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return;
  char line[256];
  long peak = -1;
  while (fgets(line, sizeof(line), status) != NULL) {
    if (strncmp(line, "VmHWM:", 6) == 0) peak = strtol(line + 6, NULL, 10);
  }
  fclose(status);
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return;
  FILE* output = fopen(g_outputPath, "w");
  if (output == NULL) return;
  fprintf(output, "%ld %ld %ld\n", peak, Microseconds(usage.ru_utime),
          Microseconds(usage.ru_stime));
  fclose(output);
}
