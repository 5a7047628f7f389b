// fescmodel - 64 processors sharing a bus, by the flow-equivalent service
// centre technique: the bus alone is solved exactly for 1 to 9 requests,
// its throughputs become a load-dependent centre, and a load-dependent
// mean-value analysis solves the 64 thinking processors around it.
#include <cmath>
#include <cstdio>

#include "VORN_Lib.h"

const int NCPU = 64;

// Throughput of the bus with j requests in it, j = 1 to 64.
double sm_x[NCPU + 1];

// Fills sm_x from exact solutions of m servers' worth of populations;
// populations above m repeat the throughput of population m.
void multiserver(int m, double D) {
  double x = std::nan("");
  for (int i = 1; i <= NCPU; i++) {
    if (i <= m) {
      VORN_Init("fescmodel");
      VORN_CreateClosed("reqs", TERM, i, 0.0);
      VORN_CreateNode("bus", CEN, ISRV);
      VORN_SetDemand("bus", "reqs", D);
      VORN_Solve(EXACT);
      x = VORN_GetThruput(TERM, "reqs");
    }
    sm_x[i] = x;
  }
}

#ifndef VORN_MODEL_NO_MAIN
int main() {
  const int buses = 9;
  const double think = 10.0;
  static double p[NCPU + 1][NCPU + 1];  // p[j][n]: j requests at the centre
  double X = 0.0;

  multiserver(buses, 1.0);
  p[0][0] = 1.0;
  for (int n = 1; n <= NCPU; n++) {
    double R = 0.0;
    for (int j = 1; j <= n; j++) R = R + (j / sm_x[j]) * p[j - 1][n - 1];
    X = n / (R + think);
    for (int j = 1; j <= n; j++) p[j][n] = (X / sm_x[j]) * p[j - 1][n - 1];
    p[0][n] = 1.0;
    for (int j = 1; j <= n; j++) p[0][n] = p[0][n] - p[j][n];
  }

  std::printf("Buses:%2d, CPUs:%2d\n", buses, NCPU);
  std::printf("Load %3.4f\n", 0.1);
  std::printf("X at FESC: %3.4f\n", X);
  std::printf("P %3.4f\n", X * think);
  return 0;
}
#endif
