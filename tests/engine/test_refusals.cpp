// test_refusals.cpp - every refusal of a solve that a valid model can
// meet, with its exact message: what no method or no chosen method
// solves.  The model's own mistakes are in test_model.cpp's table.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "vorn_engine.h"

namespace {

using vorn::Method;
using vorn::Model;
using vorn::Options;

// One row of the table: a builder for the model, a setter for the options and the exact text
// expected. Model and options are functions, so nothing is built until the row's test runs, and
// each test starts from fresh default Options. Rows that leave out kind expect Refused.
struct Refusal {
  const char *what;
  std::function<Model()> model;
  std::function<void(Options &)> options;
  const char *message;
  // What a program switches on: most refusals are of the model as the
  // method meets it; a budget, a pass cap and a wrong option are apart.
  vorn::ErrorKind kind = vorn::ErrorKind::Refused;
};

// One closed class 'users' of `population` at queues CPU and Disk.
Model two_queues(double population) {
  // The population is a double so that a row can pass 2.5, which the exact methods refuse, or
  // 1e12, which a double holds exactly. With 1e12 jobs the lattice has 1e12 + 1 vectors, and two
  // queues double that to the 2000000000002 steps in the message. With 10000 jobs RECAL counts
  // 10002 * 10001 / 2 = 50015001 constants, and 10000 times as many steps.
  Model m("two queues");
  m.add_queue("CPU");
  m.add_queue("Disk");
  m.add_closed("users", population, 1);
  m.set_demand(0, 0, 0.2);
  m.set_demand(1, 0, 0.1);
  return m;
}

// Two closed classes of 40 at three queues: a lattice of 1681 vectors.
Model lattice() {
  // The demands, 0.1 to 0.4, settle the figure 0.473658 in the pass cap row, and the populations
  // and station count settle the vectors, constants and bytes in the budget rows. A change here
  // means new messages there.
  Model m("lattice");
  for (const char *k : {"A", "B", "C"}) m.add_queue(k);
  m.add_closed("c1", 40);
  m.add_closed("c2", 40, 2);
  for (std::size_t k = 0; k < 3; k++)
    for (std::size_t c = 0; c < 2; c++) m.set_demand(k, c, 0.1 * static_cast<double>(k + c + 1));
  return m;
}

// The second job to join lowers the rate from 2 to 1. Three users are enough to reach that second
// rate.
Model falling_rate() {
  Model m("falling");
  m.add_load_dependent("Memory", {2, 1});
  m.add_closed("users", 3, 1);
  m.set_demand(0, 0, 0.5);
  return m;
}

// The open load is 4 * 0.2 = 0.8 at the CPU, which stays below 1, and 4 * 0.6 / 2 = 1.2 per server
// at the Pool. Only the Pool is saturated, so the message can name no other station.
Model saturated() {
  Model m("saturated");
  m.add_queue("CPU");
  m.add_multiserver("Pool", 2);
  m.add_open("orders", 4);
  m.set_demand(0, 0, 0.2);
  m.set_demand(1, 0, 0.6);
  return m;
}

// The closed class has index 1, after 'orders', and visits the CPU alone. The Pool's utilization
// is therefore still the 1.2 of the open class.
Model mixed_saturated() {
  Model m = saturated();
  m.add_closed("users", 2, 1);
  m.set_demand(0, 1, 0.1);
  return m;
}

// Closed classes 'hi' (priority 2) and 'lo' of two jobs each at a
// priority station P ahead of a station M of `servers` servers (a queue
// for one, which CL solves).
Model priority_station(bool preemptive, int servers = 2) {
  Model m("priority");
  if (preemptive)
    m.add_preemptive_resume("P");
  else
    m.add_head_of_line("P");
  // The CL budget rows ask for one server because CL refuses a multi-server M, and that message
  // would hide the one about the budget. With one server, two classes of two jobs give 3 * 3 = 9
  // population vectors, and two stations by two classes make 36 steps of them.
  if (servers > 1)
    m.add_multiserver("M", servers);
  else
    m.add_queue("M");
  m.add_closed("hi", 2);
  m.add_closed("lo", 2);
  m.set_priority("hi", 2);
  for (std::size_t c = 0; c < 2; c++) {
    m.set_demand(0, c, 0.1);
    m.set_demand(1, c, 0.2);
  }
  return m;
}

// Six classes of three jobs at a two-server station and a queue, an open
// class sharing the two servers.
Model shared_two_servers() {
  // Every class has demand 0.2 at the Pool, so differing service times cannot be the reason for
  // the refusal. The open load there is 1.5 * 0.2 / 2 = 0.15 per server, far from saturation,
  // which leaves the sharing itself.
  Model m("shared");
  m.add_multiserver("Pool", 2);
  m.add_queue("Disk");
  for (int c = 0; c < 6; c++) {
    std::string name = "c";
    name += std::to_string(c);
    m.add_closed(name, 3);
    m.set_demand(0, c, 0.2);
    m.set_demand(1, c, 0.1);
  }
  m.add_open("orders", 1.5);
  // Index 6 is 'orders', since classes are numbered in the order they are added and c0 to c5 come
  // first. Another class added before it would shift this index.
  m.set_demand(0, 6, 0.2);
  return m;
}

// The twelve jobs must outnumber the four servers: where they cannot fill the station nobody
// waits, and the exact method solves it as a delay whatever the service times.
Model two_service_times() {
  Model m("two times");
  m.add_multiserver("CPU", 4);
  m.add_closed("short", 6);
  m.add_closed("long", 6);
  m.set_demand(0, 0, 0.1);
  m.set_demand(0, 1, 0.5);
  return m;
}

// Setter for the rows that change nothing but the method. The lambda holds its own copy of the
// choice, because it is called long after this function has returned.
auto method(Method chosen) {
  return [chosen](Options &o) { o.method = chosen; };
}

// The messages are compared whole, so a changed word, number or default budget in the engine shows
// up here. The rows that name no budget rely on the default work budget of 100000000000 steps.
const Refusal refusals[] = {
    {"a population not whole, exactly", [] { return two_queues(2.5); }, method(Method::Exact),
     "class \"users\": population 2.5 is not a whole number, which the exact method needs (use "
     "APPROX or LINEARIZER)"},
    {"a population not whole, by RECAL", [] { return two_queues(2.5); }, method(Method::Recal),
     "class \"users\": population 2.5 is not a whole number, which the exact method needs (use "
     "APPROX or LINEARIZER)"},
    {"a lattice over the memory budget", lattice,
     [](Options &o) {
       o.method = Method::Exact;
       o.memory_budget = 1000;
     },
     "the exact solution needs 1681 population vectors and 1968 bytes, more than the memory "
     "budget of 1000 bytes",
     vorn::ErrorKind::Budget},
    {"a lattice over the work budget", [] { return two_queues(1e12); }, method(Method::Exact),
     "the exact solution needs 1000000000001 population vectors and 2000000000002 steps, more "
     "than the work budget of 100000000000 steps",
     vorn::ErrorKind::Budget},
    {"RECAL over the memory budget", lattice,
     [](Options &o) {
       // RECAL's count follows the total of 80 jobs at three stations, not the lattice: 83 * 82 *
       // 81 / 6 = 91881 constants.
       o.method = Method::Recal;
       o.memory_budget = 1000;
     },
     "RECAL needs 91881 normalizing constants and 872240 bytes, more than the memory budget of "
     "1000 bytes",
     vorn::ErrorKind::Budget},
    {"RECAL over the work budget", [] { return two_queues(10000); }, method(Method::Recal),
     "RECAL needs 50015001 normalizing constants and 500150010000 steps, more than the work "
     "budget of 100000000000 steps",
     vorn::ErrorKind::Budget},
    {"a shared station of several servers by RECAL", shared_two_servers, method(Method::Recal),
     "station \"Pool\": RECAL does not solve a multi-server station that open and closed classes "
     "share; use EXACT or AUTO"},
    {"a priority station by RECAL", [] { return priority_station(false); }, method(Method::Recal),
     "station \"P\": a head-of-line priority station visited by closed classes has no exact "
     "solution; use SCA or CL"},
    {"differing service times at several servers by RECAL", two_service_times,
     method(Method::Recal),
     "station \"CPU\": classes \"short\" and \"long\" have different service times there (0.1 and 0.5), "
     "which the exact solution of a multi-server station needs to be equal; use AUTO, APPROX or "
     "LINEARIZER, which take Seidmann's approximation"},
    {"CL over the work budget", [] { return priority_station(true, 1); },
     [](Options &o) {
       o.method = Method::ChandyLakshmi;
       // The limit lies below the 36 steps needed, while the memory budget keeps its default, so
       // only the work budget can refuse.
       o.work_budget = 10;
     },
     "CL needs 9 population vectors and 36 steps, more than the work budget of 10 steps",
     vorn::ErrorKind::Budget},
    {"CL over the memory budget", [] { return priority_station(true, 1); },
     [](Options &o) {
       o.method = Method::ChandyLakshmi;
       o.memory_budget = 100;
     },
     "CL needs 9 population vectors and 432 bytes, more than the memory budget of 100 bytes",
     vorn::ErrorKind::Budget},
    {"Linearizer over the memory budget", lattice,
     [](Options &o) {
       o.method = Method::Linearizer;
       o.memory_budget = 100;
     },
     "Linearizer needs 528 bytes for 2 classes at 3 stations, more than the memory budget of 100 "
     "bytes (use APPROX)",
     vorn::ErrorKind::Budget},
    {"the pass cap reached", lattice,
     [](Options &o) {
       // Two passes leave a change of 0.473658, far above the default tolerance of 1e-10. The
       // solve must then throw instead of returning the unfinished figures.
       o.method = Method::Schweitzer;
       o.max_passes = 2;
     },
     "Bard-Schweitzer reached its cap of 2 passes: the queue length of class \"c1\" at station \"A\" "
     "still changed by 0.473658 (tolerance 1e-10)",
     vorn::ErrorKind::NotConverged},
    {"a pass cap below 1", lattice,
     [](Options &o) {
       // A cap of 0 is a mistake in the request, so its kind is Request, unlike the cap of 2
       // above, which is valid but runs out.
       o.method = Method::Linearizer;
       o.max_passes = 0;
     },
     "Linearizer: the pass cap must be at least 1, not 0",
     vorn::ErrorKind::Request},
    {"a negative tolerance", lattice,
     [](Options &o) {
       o.method = Method::Schweitzer;
       o.tolerance = -1;
     },
     "Bard-Schweitzer: the tolerance must be a finite number >= 0, not -1",
     vorn::ErrorKind::Request},
    {"a falling rate, approximately", falling_rate, method(Method::Schweitzer),
     "station \"Memory\", class \"users\": Bard-Schweitzer does not solve a load-dependent station "
     "whose rate falls as jobs join (r(2) = 1 after r(1) = 2); only the exact method does"},
    {"an open station saturated", saturated, method(Method::Auto),
     "station \"Pool\" is saturated by the open classes: utilization 1.2 per server (it must stay "
     "below 1)"},
    {"a mixed model's open station saturated", mixed_saturated, method(Method::Exact),
     "station \"Pool\" is saturated by the open classes: utilization 1.2 per server (it must stay "
     "below 1)"},
    {"a priority station, exactly", [] { return priority_station(true); }, method(Method::Exact),
     "station \"P\": a preemptive-resume priority station visited by closed classes has no exact "
     "solution; use SCA or CL"},
    {"a priority station by Bard-Schweitzer", [] { return priority_station(false); },
     method(Method::Schweitzer),
     "station \"P\": a head-of-line priority station is not solved by APPROX; use SCA or CL"},
    {"CL at several servers", [] { return priority_station(true); }, method(Method::ChandyLakshmi),
     "station \"M\": CL does not solve a multi-server station; use SCA"},
    {"differing service times at several servers, exactly", two_service_times,
     method(Method::Exact),
     "station \"CPU\": classes \"short\" and \"long\" have different service times there (0.1 and 0.5), "
     "which the exact solution of a multi-server station needs to be equal; use AUTO, APPROX or "
     "LINEARIZER, which take Seidmann's approximation"},
};

// gtest names the failing case by its words, not its bytes.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.what; }

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, SayWhyInOneLine) {
  const Refusal &r = GetParam();
  Options options;
  r.options(options);
  try {
    // The model is built inside the try as well, so a vorn::Error from a builder is held against
    // the row's message and fails there instead of escaping the test.
    vorn::solve(r.model(), options);
    FAIL() << "solved";
  } catch (const vorn::Error &e) {
    // The std::string makes this a comparison of the text; two char pointers would be compared by
    // address.
    EXPECT_EQ(std::string(e.what()), r.message);
    EXPECT_EQ(e.kind(), r.kind) << vorn::error_kind_word(e.kind());
  }
}

// gtest takes only letters, digits and underscores in a test name, and each name once. "CL at
// several servers" becomes CL_at_several_servers, so two rows whose words differ only in
// punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Table, Refusals, ::testing::ValuesIn(refusals), [](const auto &info) {
  std::string name = info.param.what;
  // The cast matters because isalnum is undefined for a negative char other than EOF.
  for (char &ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// The table's tests run under the suite name Table/Refusals, so this plain TEST can use the bare
// name without a clash of fixtures.
TEST(Refusals, AnUnknownMethodNameListsTheKnownOnes) {
  try {
    vorn::method_from_name("MVA2");
    FAIL() << "accepted";
  } catch (const vorn::Error &e) {
    EXPECT_EQ(std::string(e.what()),
              "unknown method \"MVA2\" (AUTO, EXACT, RECAL, APPROX, LINEARIZER, SCA, CL, PRIO-ARRIVAL "
              "or MARKOV)");
    EXPECT_EQ(e.kind(), vorn::ErrorKind::Request);
  }
}

}  // namespace
