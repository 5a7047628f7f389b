// consumer_engine.cpp - a C++ program of the engine alone, built against
// the installed package: its headers as <vorn/...>, the version it was
// compiled with and the one it runs with, an error told by its kind.
#include <cstdio>
#include <cstring>

#include <vorn/vorn_engine.h>
#include <vorn/vorn_text.h>
#include <vorn/vorn_version.h>

int main() {
  static_assert(VORN_VERSION_NUMBER ==
                    VORN_VERSION_MAJOR * 10000 + VORN_VERSION_MINOR * 100 + VORN_VERSION_PATCH,
                "the version's number");
  if (std::strcmp(vorn::version(), VORN_VERSION_STRING) != 0) return 3;
  vorn::Model m("install check");
  m.add_queue("CPU");
  m.add_closed("users", 2, 1.0);
  m.set_demand("CPU", "users", 1.0);
  vorn::Options exact;
  exact.method = vorn::Method::Exact;
  const vorn::Result r = vorn::solve(m, exact);
  try {
    m.add_queue("CPU");
    return 4;
  } catch (const vorn::Error &e) {
    if (e.kind() != vorn::ErrorKind::Model) return 5;
  }
  std::printf("throughput %s response %s queue %s\n",
              vorn::fixed_decimals(r.class_named("users").throughput, 4).c_str(),
              vorn::fixed_decimals(r.class_named("users").response_time, 4).c_str(),
              vorn::fixed_decimals(r.at(r.queue_length, "users", "CPU"), 4).c_str());
  return 0;
}
