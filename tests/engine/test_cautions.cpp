// test_cautions.cpp - the classes an approximate method is known to miss
// badly: a class that the levels above keep its priority station half busy
// or more, by SCA, CL and PRIO-ARRIVAL; a class whose service time at a busy
// station solved by Seidmann's approximation is far from the station's
// mean; none by MARKOV, nor by Bard–Schweitzer and Linearizer on
// product-form stations.  Each caution is also a line of the result's
// approximations, naming the class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference.h"
#include "vorn_engine.h"

namespace {

using vorn::Method;
using vorn::Model;

// Class "hi" above class "lo" at a preemptive-resume station, each also at
// a queue; `hi_demand` sets how busy "hi" keeps the station.
Model priorities(double hi_demand) {
  Model m("priorities");
  m.add_preemptive_resume("p");
  m.add_queue("q");
  m.add_closed("hi", 3);
  m.add_closed("lo", 2);
  m.set_priority("hi", 1);
  m.set_demand(0, 0, hi_demand);
  m.set_demand(1, 0, 0.1);
  m.set_demand(0, 1, 0.3);
  m.set_demand(1, 1, 0.2);
  return m;
}

// Two classes of service times 0.05 and 0.8 at a station of `servers`
// (examples/multi-server-two-times.json).
Model two_times(int servers) {
  Model m("two times");
  m.add_multiserver("CPU", servers);
  m.add_queue("Disk");
  m.add_closed("short", 12, 2);
  m.add_closed("long", 4, 5);
  m.set_visits(0, 0, 4, 0.05);
  m.set_visits(1, 0, 3, 0.02);
  m.set_visits(0, 1, 2, 0.8);
  m.set_visits(1, 1, 10, 0.03);
  return m;
}

vorn::Result solved(const Model &m, Method method) {
  vorn::Options o;
  o.method = method;
  o.automatic_markov_states = 0;
  return vorn::solve(m, o);
}

std::vector<std::string> cautioned(const vorn::Result &r) {
  std::vector<std::string> names;
  for (const vorn::ClassResult &c : r.classes)
    if (!c.caution.empty()) names.push_back(c.name);
  return names;
}

TEST(Cautions, NameTheClassesTheMethodMissesBadly) {
  const std::vector<std::string> none, lo{"lo"}, both{"short", "long"};
  const struct Case {
    const char *what;
    Model model;
    Method method;
    std::vector<std::string> classes;
  } cases[] = {
      {"levels above at 0.97, SCA", priorities(0.3), Method::ShadowServer, lo},
      {"levels above at 0.97, PRIO-ARRIVAL", priorities(0.3), Method::PriorityArrival, lo},
      {"levels above at 0.35, SCA", priorities(0.05), Method::ShadowServer, none},
      {"levels above at 0.97, MARKOV", priorities(0.3), Method::Markov, none},
      {"Seidmann at 83 % per server", two_times(2), Method::Auto, both},
      {"Seidmann at 83 % per server, Linearizer", two_times(2), Method::Linearizer, both},
      {"Seidmann at 61 % per server", two_times(3), Method::Auto, none},
      {"one service time, Bard-Schweitzer near saturation", reference::five_classes(),
       Method::Schweitzer, none},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const vorn::Result r = solved(k.model, k.method);
    EXPECT_EQ(cautioned(r), k.classes);
    std::size_t lines = 0;
    for (const std::string &note : r.approximations) lines += note.rfind("class \"", 0) == 0;
    EXPECT_EQ(lines, k.classes.size());
  }
}

TEST(Cautions, SayWhyInOneLine) {
  const vorn::Result r = solved(priorities(0.3), Method::ShadowServer);
  EXPECT_EQ(r.classes[1].caution,
            "the classes above it keep station \"p\" 97 % busy, where SCA misses a class's figures "
            "badly");
  EXPECT_EQ(r.approximations.back(), "class \"lo\": " + r.classes[1].caution);
  const vorn::Result s = solved(two_times(2), Method::Auto);
  EXPECT_EQ(s.classes[0].caution,
            "its service time at station \"CPU\" is 0.13 times the station's mean and the station is "
            "83 % busy per server, where Seidmann's approximation misses a class's figures badly");
}

}  // namespace
