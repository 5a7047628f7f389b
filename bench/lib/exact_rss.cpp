// exact_rss.cpp - one exact solve in a process of its own, for measuring the
// process's peak memory with /usr/bin/time -v.  Without arguments it solves
// one terminal stream at one node; with one to three populations it solves
// that many streams, terminal and batch in turn, at ten nodes.
#include <cstdio>
#include <cstdlib>

#include "VORN_Lib.h"

int main(int argc, char **argv) {
  if (argc > 4) {
    std::fprintf(stderr, "usage: %s [pop0 [pop1 [pop2]]]\n", argv[0]);
    return 1;
  }
  const int streams = argc > 1 ? argc - 1 : 1;
  const int nodes = argc > 1 ? 10 : 1;
  char name[NAME_LIMIT], other[NAME_LIMIT];

  VORN_Init("exact_rss");
  for (int k = 0; k < nodes; k++) {
    std::snprintf(name, sizeof name, "n%d", k);
    VORN_CreateNode(name, CEN, FCFS);
  }
  for (int c = 0; c < streams; c++) {
    double pop = argc > 1 ? std::atof(argv[c + 1]) : 10.0;
    std::snprintf(name, sizeof name, "s%d", c);
    if (c % 2 == 0)
      VORN_CreateClosed(name, TERM, pop, 1.0 + c);
    else
      VORN_CreateClosed(name, BATCH, pop, 0.0);
  }
  for (int c = 0; c < streams; c++)
    for (int k = 0; k < nodes; k++) {
      std::snprintf(name, sizeof name, "n%d", k);
      std::snprintf(other, sizeof other, "s%d", c);
      VORN_SetDemand(name, other, 0.01 * (1 + (7 * k + 3 * c) % 11) + 0.001 * c);
    }

  VORN_Solve(EXACT);
  for (int c = 0; c < streams; c++) {
    std::snprintf(name, sizeof name, "s%d", c);
    std::printf("%s: X = %.6g, R = %.6g\n", name,
                VORN_GetThruput(c % 2 == 0 ? TERM : BATCH, name),
                VORN_GetResponse(c % 2 == 0 ? TERM : BATCH, name));
  }
  return 0;
}
