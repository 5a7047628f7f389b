// consumer.cpp - a C++ program built against the installed library.
#include <cstdio>
#include <string>

#include <VORN_Lib.h>

// Defines a one-node closed model, solves it, then queries the results, linking against the
// installed library from C++.
int main() {
  const std::string stream = "users";
  VORN_Init("install check");
  VORN_CreateNode("CPU", CEN, FCFS);
  VORN_CreateClosed(stream.c_str(), TERM, 2.0, 1.0);
  VORN_SetDemand("CPU", stream.c_str(), 1.0);
  VORN_Solve(EXACT);
  // For two users, response is 1 + 0.5 = 1.5, throughput 2 / (1.5 + 1) = 0.8 and queue 0.8 * 1.5 =
  // 1.2.
  std::printf("throughput %.4f response %.4f queue %.4f\n",
              VORN_GetThruput(TERM, stream.c_str()),
              VORN_GetResponse(TERM, stream.c_str()),
              VORN_GetQueueLength("CPU", stream.c_str(), TERM));
  return 0;
}
