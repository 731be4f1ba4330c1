/* Loaded into zelvane by scripts/bench-diff (LD_PRELOAD): when the program ends, appends its own
 * CPU time in microseconds and its own peak resident memory in KiB, without its child processes,
 * to the file BENCH_DIFF_SELF names. Both variables are taken out of the environment at start,
 * so the programs zelvane runs are neither measured nor loaded with this. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

static char out_path[4096];

__attribute__((constructor)) static void bench_self_start(void) {
  const char *path = getenv("BENCH_DIFF_SELF");
  if (path != NULL) snprintf(out_path, sizeof out_path, "%s", path);
  unsetenv("BENCH_DIFF_SELF");
  unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) static void bench_self_end(void) {
  if (out_path[0] == '\0') return;
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return;
  const long long cpu_us = (long long)usage.ru_utime.tv_sec * 1000000 + usage.ru_utime.tv_usec +
                           (long long)usage.ru_stime.tv_sec * 1000000 + usage.ru_stime.tv_usec;
  FILE *out = fopen(out_path, "a");
  if (out == NULL) return;
  fprintf(out, "%lld %ld\n", cpu_us, usage.ru_maxrss);
  fclose(out);
}
