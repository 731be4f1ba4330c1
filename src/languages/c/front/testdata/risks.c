/*
 * Gathers constructs the C risk scan notes, such as casts, divisions, volatile and calls to free,
 * beside lookalikes it passes over.
 */
#include <stdio.h>
#include "util/log.h"
#include <pthread.h>
  #pragma pack(push, 1)
#pragma once

/* A block comment
 * spanning lines */
#define SQUARE(x) ((x) * (x))
#define LIMIT 10

struct flags {
  unsigned a : 1;
} __attribute__((packed));

__attribute__((noreturn)) void die(void);

int sample(int a, int b, double d) {
  int *p = NULL;
  int q = (int)d;
  volatile int v = 0;
  int x = a / b;
  int y = a % b;
  int z = a << 2;
  /* A compound assignment is not a binary expression in the tree, so the scan notes no division
     here. */
  x /= 2;
  unsigned r = *(volatile unsigned int *)0x4000;
  for (int i = 0; i < 3; i++) {
    while (x > 0) {
      x--;
    }
  }
  do {
    y++;
  } while (y < 3);
  char buf[16];
  sprintf(buf, "%d", x);
  printf("%d\n", y);
  pthread_create(0, 0, 0, 0);
  void (*fp)(void) = 0;
  fp();
  /* Callees are compared whole, so `my_free` does not count as `free`. */
  my_free(p);
  free(p);
  if (a < 0) exit(1);
  __asm__("nop");
  return a / b / z + q + v + (int)r;
}
