/*
 * consumer.c - a C program built against the installed library: proves the
 * public header compiles as strict C and that the C++ archive links from C.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <VORN_Lib.h>

int main(void) {
  VORN_Init("install check");
  VORN_CreateNode("CPU", CEN, FCFS);
  VORN_CreateClosed("users", TERM, 2.0, 1.0);
  VORN_SetDemand("CPU", "users", 1.0);
  VORN_Solve(EXACT);
  printf("throughput %.4f\n", VORN_GetThruput(TERM, "users"));
  return EXIT_SUCCESS;
}
