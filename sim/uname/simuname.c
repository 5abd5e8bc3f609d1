/*
 * Preloaded into the runs of a replayed host whose capture names a kernel
 * release: uname(2) then reports the captured release, which the Brocade
 * flash reads to choose its tool. Everything else is the running kernel's.
 * The release comes from the environment variable FCHBA_SIM_KERNEL_RELEASE.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/utsname.h>

__attribute__((visibility("default"))) int uname(struct utsname* name) {
  int (*system_uname)(struct utsname*) = (int (*)(struct utsname*))dlsym(RTLD_NEXT, "uname");
  if (!system_uname) return -1;
  int result = system_uname(name);
  const char* release = getenv("FCHBA_SIM_KERNEL_RELEASE");
  if (result == 0 && release) snprintf(name->release, sizeof(name->release), "%s", release);
  return result;
}
