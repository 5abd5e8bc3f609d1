/* Preloaded into a measured process: at its exit, writes to the file named
 * by FCHBA_BENCH_USAGE_FILE one line
 *   <peak kB> <own CPU us> <children's CPU us>
 * with the process's own peak resident set size (VmHWM of
 * /proc/self/status), its own user+system time, and that of all the
 * children it waited for. Both variables are removed from the environment
 * at start, so the commands the process starts neither load this library
 * nor overwrite the figures. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

static char g_outputPath[4096];

__attribute__((constructor)) static void Start(void) {
  const char* path = getenv("FCHBA_BENCH_USAGE_FILE");
  if (path != NULL) snprintf(g_outputPath, sizeof(g_outputPath), "%s", path);
  unsetenv("FCHBA_BENCH_USAGE_FILE");
  unsetenv("LD_PRELOAD");
}

static long CpuMicroseconds(int who) {
  struct rusage usage;
  if (getrusage(who, &usage) != 0) return -1;
  return ((long)usage.ru_utime.tv_sec + (long)usage.ru_stime.tv_sec) * 1000000L +
         (long)usage.ru_utime.tv_usec + (long)usage.ru_stime.tv_usec;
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
  FILE* output = fopen(g_outputPath, "w");
  if (output == NULL) return;
  fprintf(output, "%ld %ld %ld\n", peak, CpuMicroseconds(RUSAGE_SELF),
          CpuMicroseconds(RUSAGE_CHILDREN));
  fclose(output);
}
