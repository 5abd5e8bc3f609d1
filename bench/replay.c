/* Runs shell commands one after another the way the component runs them:
 * each through the shell with a pipe from its standard output, read to the
 * end and closed. The commands come from a file, separated by NUL bytes.
 *
 *   replay <command file>
 *
 * Exit status 0, or 1 when the file cannot be read or a pipe not opened. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* ReadFile(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  size_t capacity = 4096, used = 0;
  char* data = malloc(capacity + 1);
  while (data != NULL) {
    used += fread(data + used, 1, capacity - used, file);
    if (used < capacity) break;
    capacity *= 2;
    char* grown = realloc(data, capacity + 1);
    if (grown == NULL) free(data);
    data = grown;
  }
  int failed = ferror(file);
  fclose(file);
  if (data == NULL || failed) {
    free(data);
    return NULL;
  }
  data[used] = '\0';
  *size = used;
  return data;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: replay <command file>\n", stderr);
    return 1;
  }
  size_t size = 0;
  char* commands = ReadFile(argv[1], &size);
  if (commands == NULL) {
    fprintf(stderr, "replay: cannot read %s\n", argv[1]);
    return 1;
  }
  int status = 0;
  char piece[128];
  for (size_t at = 0; at < size; at += strlen(commands + at) + 1) {
    if (commands[at] == '\0') continue;
    FILE* pipe = popen(commands + at, "r");
    if (pipe == NULL) {
      fprintf(stderr, "replay: cannot start: %s\n", commands + at);
      status = 1;
      continue;
    }
    while (fgets(piece, sizeof(piece), pipe) != NULL) {
    }
    pclose(pipe);
  }
  free(commands);
  return status;
}
