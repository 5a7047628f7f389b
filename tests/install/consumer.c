/*
 * consumer.c - a C program built against the installed library: proves the
 * public header compiles as strict C, that the C++ archive links from C, and
 * that the library's internals leave a program's own global names free.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <VORN_Lib.h>

/* Names the library uses inside for its workspace and routines. */
int model, node, job, nodes, streams, DEBUG, method;
void debug(void) {}
void exact(void) {}

int main(void) {
  debug();
  exact();
  VORN_Init("install check");
  VORN_CreateNode("CPU", CEN, FCFS);
  VORN_CreateClosed("users", TERM, 2.0, 1.0);
  VORN_SetDemand("CPU", "users", 1.0);
  VORN_Solve(EXACT);
  printf("throughput %.4f\n", VORN_GetThruput(TERM, "users"));
  return EXIT_SUCCESS;
}
