// snoopmodel - a shared-memory multiprocessor with fifteen write-back
// second-level caches on one memory bus.  Four families of terminal
// streams carry the cache traffic (read-write hits, reads, write-backs,
// invalidations); the model is solved approximately and a report of
// processor, bus and cache figures is printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VORN_Lib.h"

// Turns a fractional stream count into a whole number of streams and the
// weight each of them carries.
int intwt(double count, double *weight) {
  if (count < 1) {
    *weight = count;
    return 1;
  }
  *weight = 1.0;
  return static_cast<int>(count);
}

// Decimal form of n.
void itoa(int n, char *s) {
  long long v = n;
  unsigned long long magnitude = v < 0 ? -v : v;
  int i = 0;
  do {
    s[i++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (n < 0) s[i++] = '-';
  s[i] = '\0';
  for (int lo = 0, hi = i - 1; lo < hi; lo++, hi--) {
    char t = s[lo];
    s[lo] = s[hi];
    s[hi] = t;
  }
}

// The prefix followed by the decimal index, built in the scratch texts.
void namex(int i, const char *prefix, char *out) {
  resets(out);
  resets(s1);
  resets(s2);
  std::strcpy(s1, prefix);
  itoa(i, s2);
  std::strcat(s1, s2);
  std::strcpy(out, s1);
}

namespace {
const double THINK = 2.5;  // think time of every stream
const int NCPU = 15;       // processors, one cache each
}  // namespace

// One family of terminal streams for one kind of cache traffic.
struct Family {
  const char *prefix;
  double count;      // fractional number of streams N
  double busDemand;  // demand of each stream at the bus
  double weight;     // W from intwt
};

Family family[4] = {
    {"RWhit", 12.1125, 0.0, 0.0},
    {"Read", 1.2750000000000001, 20.0, 0.0},
    {"Write", 0.44999999999999996, 20.0, 0.0},
    {"Inval", 0.22499999999999998, 1.0, 0.0},
};

int nodeCount;    // nodes defined, as the last VORN_CreateNode returned
int streamCount;  // streams defined, as the last VORN_CreateClosed returned

// The bus, the fifteen caches and the four families of streams; stream i
// of a family is served by cache i.
void build_abc_model() {
  char stream[NAME_LIMIT + 1];
  char cache[NAME_LIMIT + 1];
  VORN_Init("ABC Model");
  VORN_SetWUnit("Reqs");
  VORN_SetTUnit("Cycs");
  VORN_CreateNode("MBus", CEN, FCFS);
  for (int i = 0; i < NCPU; i++) {
    namex(i, "L2C", cache);
    nodeCount = VORN_CreateNode(cache, CEN, FCFS);
  }
  for (Family &f : family) {
    for (int i = 0; i < intwt(f.count, &f.weight); i++) {
      namex(i, f.prefix, stream);
      streamCount = VORN_CreateClosed(stream, TERM, f.count, THINK);
      namex(i, "L2C", cache);
      VORN_SetDemand(cache, stream, 1.0);
      VORN_SetDemand("MBus", stream, f.busDemand);
    }
  }
}

#ifndef VORN_MODEL_NO_MAIN
int main() {
  double Pcpu = 0.0;
  double busUtil[3] = {0.0, 0.0, 0.0};  // Read, Write, Inval
  double cacheUtil[4];                  // RWhit, Read, Write, Inval at L2C0
  char stream[NAME_LIMIT + 1];
  char cache[NAME_LIMIT + 1];

  build_abc_model();
  VORN_Solve(APPROX);

  // Bus figures of the miss traffic; the hits never reach the bus.
  for (int f = 1; f < 4; f++) {
    for (int i = 0; i < intwt(family[f].count, &family[f].weight); i++) {
      namex(i, family[f].prefix, stream);
      busUtil[f - 1] += VORN_GetUtilization("MBus", stream, TERM);
    }
    busUtil[f - 1] *= family[f].weight;
  }

  std::strcpy(cache, "L2C0");
  Pcpu = VORN_GetThruput(TERM, "RWhit0") * family[0].weight * 2.5 + Pcpu;
  cacheUtil[0] = VORN_GetUtilization(cache, "RWhit0", TERM) * family[0].weight;
  Pcpu = VORN_GetThruput(TERM, "Read0") * family[1].weight * 2.5 + Pcpu;
  cacheUtil[1] = VORN_GetUtilization(cache, "Read0", TERM) * family[1].weight;
  Pcpu = Pcpu * 1.88;
  cacheUtil[2] = VORN_GetUtilization(cache, "Write0", TERM) * family[2].weight;
  cacheUtil[3] = VORN_GetUtilization(cache, "Inval0", TERM) * family[3].weight;

  std::printf("\n**** %s Results ****\n", "ABC Model");
  std::printf("VORN nodes: %d  VORN streams: %d\n", nodeCount, streamCount);
  std::printf("Memory Mode: %s\n", "WriteBack");
  std::printf("Ncpu:  %2d\n", NCPU);
  const char *countLine[4] = {"Nrwht", "Nrdop", "Nwbop", "Ninvl"};
  for (int f = 0; f < 4; f++) {
    double w;
    int n = intwt(family[f].count, &w);
    std::printf("%s: %5.2f (N:%2d  W:%5.2f)\n", countLine[f], family[f].count,
                n, family[f].weight);
  }
  std::printf("\n");
  std::printf("Hit Ratio:   %5.2f %%\n", 95.0);
  std::printf("Read Miss:   %5.2f %%\n", 4.2500000000000036);
  std::printf("WriteMiss:   %5.2f %%\n", 0.7500000000000008);
  std::printf("Ucpu:        %5.2f %%\n", Pcpu * 100.0 / 15.0);
  std::printf("Pcpu:        %5.2f\n", Pcpu);
  std::printf("\n");
  std::printf("Ubus[reads]: %5.2f %%\n", busUtil[0] * 100.0);
  std::printf("Ubus[write]: %5.2f %%\n", busUtil[1] * 100.0);
  std::printf("Ubus[inval]: %5.2f %%\n", busUtil[2] * 100.0);
  std::printf("Ubus[total]: %5.2f %%\n",
              (busUtil[0] + busUtil[1] + busUtil[2]) * 100.0);
  std::printf("\n");
  std::printf("Uca%d[hits]:  %5.2f %%\n", 0, cacheUtil[0] * 100.0);
  std::printf("Uca%d[reads]: %5.2f %%\n", 0, cacheUtil[1] * 100.0);
  std::printf("Uca%d[write]: %5.2f %%\n", 0, cacheUtil[2] * 100.0);
  std::printf("Uca%d[inval]: %5.2f %%\n", 0, cacheUtil[3] * 100.0);
  std::printf("Uca%d[total]: %5.2f %%\n", 0,
              (cacheUtil[0] + cacheUtil[1] + cacheUtil[2] + cacheUtil[3]) *
                  100.0);
  return 0;
}
#endif
