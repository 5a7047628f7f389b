// test_vorn_sweep.cpp - `vorn sweep`: the values of a range, rows that are
// exactly single solves, bounds that bracket exact solutions, and the SVG
// chart read back with an XML parser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "VORN_Lib.h"
#include "cli_support.h"
#include "model_file.h"
#include "report.h"
#include "solve.h"
#include "svg.h"
#include "sweep.h"

namespace {

using json = nlohmann::json;
using cli_test::example;
using cli_test::Outcome;
using cli_test::ScratchDir;
using cli_test::vorn;

// Looks only in the examples directory, as command_for does too, so a case in kSweeps must name a
// file there; the one refused/ model further down goes through data_file instead.
vorn::ModelSpec load(const std::string &name) {
  return vorn::read_model_file(example(name));
}

// Stricter than == on zeros, since 0.0 and -0.0 differ here, and looser on NaN, since two NaNs
// with the same bits are equal. Bounds that do not apply are NaN, and == would fail on them even
// when both sides agree.
bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A macro rather than a function, so that a failure is reported at the line of the caller. Both
// arguments are evaluated a second time when the check fails, so they must have no side effects.
#define EXPECT_SAME_BITS(a, b) \
  EXPECT_TRUE(same_bits((a), (b))) << (a) << " vs " << (b)

// ---- the values of a range -----------------------------------------------

struct ValuesCase {
  const char *model, *stream;
  double from, to;
  // Without a step sweep_values picks one itself: 1 for populations, so 1 to 5 gives five values,
  // and a tenth of the range for rates, so 0.1 to 0.7 goes up by 0.06 and gives eleven.
  std::optional<double> step;
  std::vector<double> expected;
};

TEST(SweepValues, StepFromTheStartAndEndOnTheLastValueReached) {
  const ValuesCase cases[] = {
      {"central-server.json", "users", 1, 5, std::nullopt, {1, 2, 3, 4, 5}},
      {"central-server.json", "users", 2, 10, 3, {2, 5, 8}},
      {"central-server.json", "users", 7, 7, std::nullopt, {7}},
      {"central-server.json", "users", 7, 7, 5, {7}},
      {"open.json", "t1", 0.1, 0.3, 0.1, {0.1, 0.2, 0.3}},
      {"open.json",
       "t1",
       0.1,
       0.7,
       std::nullopt,
       {0.1, 0.16, 0.22, 0.28, 0.34, 0.4, 0.46, 0.52, 0.58, 0.64, 0.7}},
      {"open.json", "t2", 1, 2, 0.3, {1, 1.3, 1.6, 1.9}},
      {"open.json", "t2", 0.05, 0.25, 0.05, {0.05, 0.1, 0.15, 0.2, 0.25}},
  };
  for (const ValuesCase &c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.from) + ".." +
                 std::to_string(c.to));
    const vorn::ModelSpec spec = load(c.model);
    const std::vector<double> values = vorn::sweep_values(
        spec, vorn::find_stream(spec, c.stream), c.from, c.to, c.step);
    // Fatal on purpose: the loop below indexes both lists by the size of the first.
    ASSERT_EQ(values.size(), c.expected.size());
    for (size_t i = 0; i < values.size(); i++)
      EXPECT_SAME_BITS(values[i], c.expected[i]);
  }
}

// From 1 to 1e6 by 1 is exactly a million values, and one more at the end is refused. The model
// has to be one that takes populations over 1000, which the exact method does not.
TEST(SweepValues, AMillionPointsIsTheMost) {
  const vorn::ModelSpec spec = load("snoopmodel.json");
  const int stream = vorn::find_stream(spec, "Read0");
  const std::vector<double> values =
      vorn::sweep_values(spec, stream, 1, 1e6, 1.0);
  ASSERT_EQ(values.size(), vorn::kMaxSweepPoints);
  EXPECT_EQ(values.back(), 1e6);
  EXPECT_THROW(vorn::sweep_values(spec, stream, 1, 1e6 + 1, 1.0),
               vorn::SweepError);
  // With the default step of 1 this range has about 1e300 values, more than an integer type can
  // count, so the limit has to hold before the number of points is turned into an integer or a
  // list is filled.
  EXPECT_THROW(vorn::sweep_values(spec, stream, 1, 1e300, std::nullopt),
               vorn::SweepError);
}

// Each refusal is checked by its whole message, which names the option at fault and the value
// given. The zero step and the NaN step are separate cases because a test such as step <= 0 is
// false for NaN and would let it through.
TEST(SweepValues, RefusesRangesThatCannotBeSwept) {
  struct Case {
    const char *model, *stream;
    double from, to;
    std::optional<double> step;
    const char *message;
  };
  const double inf = INFINITY;
  // The cases cover finite numbers, the order of the ends, the rules for populations and for
  // arrival rates, and the number of points. In the last one the range 0.1 to 0.2 by 1e-8 would
  // take ten million steps, ten times the limit.
  const Case cases[] = {
      {"central-server.json", "users", 1, 5, 0.0,
       "--step must be greater than 0, not 0"},
      {"central-server.json", "users", 1, 5, NAN,
       "--step must be a finite number, not nan"},
      {"central-server.json", "users", 1, inf, std::nullopt,
       "--to must be a finite number, not inf"},
      {"central-server.json", "users", 3, 2, std::nullopt,
       "--from 3 is beyond --to 2"},
      {"central-server.json", "users", 1, 2.5, std::nullopt,
       "populations are whole numbers: --to 2.5"},
      {"central-server.json", "users", -1, 2, std::nullopt,
       "populations are at least 1: --from -1"},
      {"central-server.json", "users", 1, 3, 1.5,
       "a population step is a whole number: --step 1.5"},
      {"two-class.json", "b", 1, 1001, std::nullopt,
       "the exact method takes populations of at most 1000: --to 1001"},
      {"open.json", "t1", -0.5, 0.5, std::nullopt,
       "arrival rates are greater than 0: --from -0.5"},
      {"open.json", "t1", 0.1, 0.2, 1e-8,
       "the sweep would have more than 1000000 points"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    const vorn::ModelSpec spec = load(c.model);
    try {
      vorn::sweep_values(spec, vorn::find_stream(spec, c.stream), c.from, c.to,
                         c.step);
      // Reached only when nothing was thrown; without it a range wrongly accepted would pass
      // unnoticed. An exception of another type is not caught here and fails the test through the
      // framework.
      ADD_FAILURE() << "no error";
    } catch (const vorn::SweepError &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Populations beyond the exact limit are fine for the approximate method.
  const vorn::ModelSpec snoop = load("snoopmodel.json");
  // The values are 1000, 1500 and 2000, of which two are over the limit of the exact method.
  EXPECT_EQ(vorn::sweep_values(snoop, 0, 1000, 2000, 500).size(), 3u);
}

// ---- rows against single solves ------------------------------------------

struct SweepCase {
  const char *model, *stream;
  double from, to;
  std::optional<double> step;
};

// Tests below pick entries by index: 0 as a lone closed stream, 3 as a stream in a model with no
// balanced bounds, and 5 as the model whose throughput stays at 1. Add new cases at the end, or
// those tests will run on another model.
const SweepCase kSweeps[] = {
    {"central-server.json", "users", 1, 30, std::nullopt},
    {"two-class.json", "b", 1, 6, std::nullopt},
    {"three-class.json", "c", 1, 4, std::nullopt},
    {"snoopmodel.json", "Read0", 1, 5, 2},
    {"open.json", "t2", 0.05, 0.5, 0.05},
    {"fescmodel-bus.json", "reqs", 1, 9, std::nullopt},
};

// Figures are compared bit by bit with no tolerance, so a result that is NaN on both sides also
// counts as the same.
void expect_same_stream(const vorn::StreamResult &a,
                        const vorn::StreamResult &b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_SAME_BITS(a.population, b.population);
  EXPECT_SAME_BITS(a.rate, b.rate);
  EXPECT_SAME_BITS(a.throughput, b.throughput);
  EXPECT_SAME_BITS(a.response, b.response);
  EXPECT_SAME_BITS(a.residency, b.residency);
  EXPECT_SAME_BITS(a.throughput_bound, b.throughput_bound);
  EXPECT_SAME_BITS(a.min_response, b.min_response);
  EXPECT_SAME_BITS(a.optimal_population, b.optimal_population);
}

// The sweep run inside the test process. The tests of the JSON and CSV reports hold the output of
// the command against it, so both must come from the same values and the same default step.
vorn::Sweep sweep_of(const SweepCase &c, const vorn::ModelSpec &spec) {
  const int stream = vorn::find_stream(spec, c.stream);
  return vorn::run_sweep(
      spec, stream, vorn::sweep_values(spec, stream, c.from, c.to, c.step));
}

// Equality to the last bit means that a row may not depend on the rows before it. Starting an
// iterative method from the previous solution, for example, could stop at slightly different last
// digits and would fail here.
TEST(SweepRows, EachRowIsASingleSolveOfTheModelAtItsValue) {
  for (const SweepCase &c : kSweeps) {
    SCOPED_TRACE(std::string(c.model) + " " + c.stream);
    const vorn::ModelSpec spec = load(c.model);
    const int stream = vorn::find_stream(spec, c.stream);
    size_t calls = 0;
    const std::vector<double> values =
        vorn::sweep_values(spec, stream, c.from, c.to, c.step);
    // The progress function must be called once per point and in order, with the count starting at
    // 1: the increment inside the check makes a skipped, repeated or swapped call fail. The
    // counter is captured by reference and read after run_sweep returns, so no call may come later
    // than that.
    const vorn::Sweep sweep =
        vorn::run_sweep(spec, stream, values, [&](size_t done, size_t total) {
          EXPECT_EQ(done, ++calls);
          EXPECT_EQ(total, values.size());
        });
    EXPECT_EQ(calls, values.size());
    ASSERT_EQ(sweep.points.size(), values.size());
    for (size_t i = 0; i < values.size(); i++) {
      SCOPED_TRACE(values[i]);
      // Each solve starts from the unchanged model with just the swept value replaced, so no
      // earlier value can leak into it.
      const vorn::Results single =
          vorn::solve_model(vorn::with_value(spec, stream, values[i]));
      const vorn::SweepPoint &p = sweep.points[i];
      EXPECT_SAME_BITS(p.value, values[i]);
      expect_same_stream(p.stream, single.streams[stream]);
      ASSERT_EQ(p.node_utilization.size(), single.nodes.size());
      for (size_t n = 0; n < single.nodes.size(); n++)
        EXPECT_SAME_BITS(p.node_utilization[n],
                         single.nodes[n].total_utilization);
    }
  }
}

// Here the node queues, so with N jobs and no think time the throughput stays at 1 and Little's
// law gives a response of N / 1: at 9 jobs it is 9. The results are compared exactly, not within a
// tolerance.
TEST(SweepRows, FescBusModelHasThroughputOneAtEveryPopulation) {
  const vorn::ModelSpec spec = load("fescmodel-bus.json");
  const vorn::Sweep sweep = sweep_of(kSweeps[5], spec);
  ASSERT_EQ(sweep.points.size(), 9u);
  for (const vorn::SweepPoint &p : sweep.points) {
    EXPECT_EQ(p.stream.throughput, 1.0) << p.value;
    EXPECT_EQ(p.stream.response, p.value);
  }
}

// Numbers go through exact_number so that the command reads back the same doubles as the case
// holds; a rounded end or step would shift the rows and break the bitwise comparisons. The model
// path must stay at index 1, because the chart test replaces it there.
std::vector<std::string> command_for(const SweepCase &c, const char *format) {
  std::vector<std::string> args{"sweep",    example(c.model),
                                "--stream", c.stream,
                                "--from",   vorn::exact_number(c.from),
                                "--to",     vorn::exact_number(c.to),
                                "--format", format};
  // Left out when the case has none, so that the default step of the command is tested as well.
  if (c.step) {
    args.push_back("--step");
    args.push_back(vorn::exact_number(*c.step));
  }
  return args;
}

// JSON has no infinity, and a figure that is infinite is written as null. It is used just for the
// upper throughput bound; the other figures are read with get<double>, which throws on null, so
// they must be finite.
double json_number(const json &j) {
  return j.is_null() ? INFINITY : j.get<double>();
}

TEST(SweepRows, JsonRowsReadBackAsTheSameDoubles) {
  for (const SweepCase &c : kSweeps) {
    SCOPED_TRACE(std::string(c.model) + " " + c.stream);
    const vorn::ModelSpec spec = load(c.model);
    const vorn::Sweep sweep = sweep_of(c, spec);
    Outcome run = vorn(command_for(c, "json"));
    ASSERT_EQ(run.status, 0) << run.err;
    const json doc = json::parse(run.out);
    EXPECT_EQ(doc["stream"], c.stream);
    // A closed stream is swept by its population and an open one by its arrival rate.
    EXPECT_EQ(doc["swept"], vorn::is_closed(sweep.cls) ? "population" : "rate");
    ASSERT_EQ(doc["points"].size(), sweep.points.size());
    for (size_t i = 0; i < sweep.points.size(); i++) {
      const json &j = doc["points"][i];
      const vorn::SweepPoint &p = sweep.points[i];
      EXPECT_SAME_BITS(j["value"].get<double>(), p.value);
      EXPECT_SAME_BITS(j["throughput"].get<double>(), p.stream.throughput);
      EXPECT_SAME_BITS(j["response"].get<double>(), p.stream.response);
      EXPECT_SAME_BITS(j["residency"].get<double>(), p.stream.residency);
      EXPECT_SAME_BITS(json_number(j["bounds"]["throughput_upper"]),
                       p.bounds.throughput_upper);
      EXPECT_SAME_BITS(j["bounds"]["response_lower"].get<double>(),
                       p.bounds.response_lower);
      // The balanced bounds are left out of the JSON altogether when they do not apply, rather
      // than written as null.
      EXPECT_EQ(j["bounds"].contains("throughput_balanced_lower"),
                sweep.inputs.balanced);
      ASSERT_EQ(j["utilization"].size(), spec.nodes.size());
      for (size_t n = 0; n < spec.nodes.size(); n++) {
        EXPECT_EQ(j["utilization"][n]["node"], spec.nodes[n].name);
        EXPECT_SAME_BITS(j["utilization"][n]["utilization"].get<double>(),
                         p.node_utilization[n]);
      }
    }
  }
}

// Always returns one field more than there are separators, so an empty line gives one empty field.
// A report that ends in a newline therefore gives a last empty field, as "a\nb\n" gives "a", "b"
// and "", which the callers drop or subtract. Quotes are not understood, so it suits only CSV
// without quoted cells.
std::vector<std::string> split(const std::string &line, char by) {
  std::vector<std::string> fields(1);
  for (char ch : line) {
    if (ch == by)
      fields.emplace_back();
    else
      fields.back() += ch;
  }
  return fields;
}

TEST(SweepRows, CsvHasOneRowPerValueWithEveryFigure) {
  const SweepCase &c = kSweeps[0];  // a lone closed stream: balanced bounds too
  const vorn::ModelSpec spec = load(c.model);
  const vorn::Sweep sweep = sweep_of(c, spec);
  Outcome run = vorn(command_for(c, "csv"));
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> lines = split(run.out, '\n');
  ASSERT_EQ(lines.back(), "");
  lines.pop_back();
  // The heading line and the 30 populations from 1 to 30.
  ASSERT_EQ(lines.size(), 1 + sweep.points.size());
  EXPECT_EQ(
      lines[0],
      "population,throughput,response,residency,throughput_bound,"
      "response_bound,throughput_balanced_lower,throughput_balanced_upper,"
      "response_balanced_lower,response_balanced_upper,U(CPU),U(Disk1),U("
      "Disk2)");
  for (size_t i = 0; i < sweep.points.size(); i++) {
    const std::vector<std::string> f = split(lines[i + 1], ',');
    // One swept value, three figures, two asymptotic bounds, four balanced bounds and the
    // utilization of three nodes. The array below has the same 13 entries in the order of the
    // heading, so this check also keeps its index in range.
    ASSERT_EQ(f.size(), 13u);
    const vorn::SweepPoint &p = sweep.points[i];
    const double expected[] = {p.value,
                               p.stream.throughput,
                               p.stream.response,
                               p.stream.residency,
                               p.bounds.throughput_upper,
                               p.bounds.response_lower,
                               p.bounds.throughput_balanced_lower,
                               p.bounds.throughput_balanced_upper,
                               p.bounds.response_balanced_lower,
                               p.bounds.response_balanced_upper,
                               p.node_utilization[0],
                               p.node_utilization[1],
                               p.node_utilization[2]};
    for (size_t k = 0; k < f.size(); k++)
      EXPECT_SAME_BITS(std::strtod(f[k].c_str(), nullptr), expected[k]);
  }
}

TEST(SweepRows, TextHasAHeadingColumnTitlesUnitsAndOneRowPerValue) {
  Outcome run = vorn({"sweep", example("open.json"), "--stream", "t1", "--from",
                      "0.1", "--to", "0.5", "--step", "0.1"});
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> lines = split(run.out, '\n');
  lines.pop_back();
  // The heading and a blank line, two lines of column titles, one of units, and five rows for the
  // rates 0.1 to 0.5. The units are therefore at index 4 and the rows at 5 to 9.
  ASSERT_EQ(lines.size(), 2u + 2 + 1 + 5);
  EXPECT_EQ(
      lines[0],
      "Sweep of rate of stream \"t1\" (TRANS) in model \"Open transactions\", "
      "solved by CANON (work in Job, time in Sec)");
  EXPECT_EQ(lines[1], "");
  // The first column is as wide as its unit, "Job/Sec", which has 7 characters. "Rate" has 4 and
  // is right-aligned, so it starts at 7 - 4 = 3.
  EXPECT_EQ(lines[2].find("Rate  Throughput  Response  Residency  Throughput"),
            3u);
  EXPECT_NE(lines[4].find("Job/Sec"), std::string::npos);
  // Numbers right-aligned under "Rate" in the column its unit sets.
  EXPECT_EQ(lines[5].substr(0, 7), "    0.1");
  EXPECT_EQ(lines[9].substr(0, 7), "    0.5");
}

// ---- bounds ----------------------------------------------------------------

// A lone closed stream, solved exactly at populations 1 to 60.
struct BoundModel {
  const char *name;
  // Zero makes the stream BATCH, and a value above zero makes it TERM.
  double think;
  std::vector<double> demands;
  // When given, it runs parallel to demands and must have an entry for each of them, since
  // lone_stream indexes it without a check.
  std::vector<int> scheds;  // FCFS when empty
  int method;
};

// The population is a separate argument so that one BoundModel serves every N. Nodes are named n0,
// n1 and so on, and each demand refers to its node by that same name, so the two lists must be
// built together.
vorn::ModelSpec lone_stream(const BoundModel &m, double population) {
  vorn::ModelSpec spec;
  spec.name = m.name;
  spec.work_unit = "Job";
  spec.time_unit = "Sec";
  spec.method = m.method;
  spec.streams.push_back(
      {"u", m.think > 0 ? TERM : BATCH, population, m.think, 0});
  for (size_t k = 0; k < m.demands.size(); k++) {
    std::string node = std::to_string(k);
    node.insert(0, 1, 'n');
    spec.nodes.push_back({node, m.scheds.empty() ? FCFS : m.scheds[k], 1, {}});
    spec.demands.push_back(
        {node, "u", m.demands[k], std::nullopt, std::nullopt});
  }
  return spec;
}

// The ISRV cases make the bounds and the solver agree on whether such a node queues. For a lone
// demand of 1 and 60 jobs, a queue gives a throughput of 1 and a delay gives 60, so bounds built
// on the other view would not bracket the result.
const BoundModel kBoundModels[] = {
    {"terminals", 5.0, {0.2, 0.3, 0.12}, {}, EXACT},
    {"batch", 0.0, {0.05, 0.4, 0.1, 0.25}, {}, EXACT},
    {"long think", 40.0, {0.5, 0.05, 0.05}, {}, EXACT},
    {"idle queue", 2.0, {0.3, 0.0, 0.1}, {}, EXACT},
    {"delay as queue", 0.0, {1.0}, {ISRV}, EXACT},
    {"two delays", 1.0, {0.2, 0.6, 0.3}, {FCFS, ISRV, ISRV}, EXACT},
};

// The relative slack covers rounding where a bound and the solution are the same figure, as with
// one job. It widens the limit only for figures above zero, which throughputs and responses are
// here. A NaN on either side fails.
void expect_at_most(double low, double high) {
  EXPECT_LE(low, high * (1 + 1e-12)) << low << " > " << high;
}

TEST(Bounds, BracketTheExactSolutionOfALoneClosedStream) {
  for (const BoundModel &m : kBoundModels) {
    SCOPED_TRACE(m.name);
    const vorn::ModelSpec base = lone_stream(m, 1);
    // Worked out once, at a population of 1, and used for every N below: the inputs hold demands
    // and think time, while the population goes to stream_bounds separately.
    const vorn::BoundInputs in =
        vorn::bound_inputs(base, vorn::demand_table(base), 0);
    ASSERT_TRUE(in.balanced);
    for (int N = 1; N <= 60; N++) {
      SCOPED_TRACE(N);
      const vorn::Results r = vorn::solve_model(lone_stream(m, N));
      const double X = r.streams[0].throughput, R = r.streams[0].response;
      const vorn::Bounds b = vorn::stream_bounds(in, N);
      // The chain for throughput is balanced lower, exact, balanced upper, asymptotic upper; for
      // response it is asymptotic lower, balanced lower, exact, balanced upper. The balanced
      // bounds must thus be at least as tight as the asymptotic ones, not just correct.
      expect_at_most(b.throughput_balanced_lower, X);
      expect_at_most(X, b.throughput_balanced_upper);
      expect_at_most(b.throughput_balanced_upper, b.throughput_upper);
      expect_at_most(b.response_lower, b.response_balanced_lower);
      expect_at_most(b.response_balanced_lower, R);
      expect_at_most(R, b.response_balanced_upper);
      if (N == 1) {  // one job never waits: every bound is exact
        EXPECT_NEAR(b.throughput_balanced_lower, X, 1e-12 * X);
        EXPECT_NEAR(b.throughput_upper, X, 1e-12 * X);
      }
    }
  }
}

// With equal demands everywhere both balanced bounds are the exact figure.
TEST(Bounds, MeetAtTheExactSolutionOfABalancedBatchModel) {
  // Four queues of demand 0.25 give X = 4N / (N + 3): 1 for one job, 1.6 for two and about 3.64
  // for thirty, approaching the limit of 1 / 0.25 = 4.
  const BoundModel balanced{
      "balanced", 0.0, {0.25, 0.25, 0.25, 0.25}, {}, EXACT};
  const vorn::ModelSpec base = lone_stream(balanced, 1);
  const vorn::BoundInputs in =
      vorn::bound_inputs(base, vorn::demand_table(base), 0);
  for (int N = 1; N <= 30; N++) {
    const double X =
        vorn::solve_model(lone_stream(balanced, N)).streams[0].throughput;
    const vorn::Bounds b = vorn::stream_bounds(in, N);
    EXPECT_NEAR(b.throughput_balanced_lower, X, 1e-12 * X) << N;
    EXPECT_NEAR(b.throughput_balanced_upper, X, 1e-12 * X) << N;
  }
}

TEST(Bounds, AsymptotesOfClosedAndOpenStreams) {
  const vorn::ModelSpec cs = load("central-server.json");
  const vorn::BoundInputs closed =
      vorn::bound_inputs(cs, vorn::demand_table(cs), 0);
  // Compared exactly, so the sum is written in the order in which the demands are added; another
  // order may differ in the last bit.
  EXPECT_EQ(closed.total_demand, 0.2 + 0.3 + 0.12);
  EXPECT_EQ(closed.max_demand, 0.3);
  EXPECT_EQ(closed.busy_queues, 3);
  // The two asymptotes cross at (0.62 + 5) / 0.3, about 18.7 jobs. With 2 jobs the light-load side
  // applies: 2 / 5.62 is about 0.36, well under 1 / 0.3. With 40 jobs the bottleneck sets both
  // bounds: 40 / 5.62 would be about 7.1, over the limit of 3.33, and the response is at least 40
  // * 0.3 - 5 = 7, over 0.62.
  const vorn::Bounds light = vorn::stream_bounds(closed, 2);
  EXPECT_EQ(light.throughput_upper, 2 / (0.62 + 5.0));
  EXPECT_EQ(light.response_lower, 0.62);
  const vorn::Bounds heavy = vorn::stream_bounds(closed, 40);
  EXPECT_EQ(heavy.throughput_upper, 1 / 0.3);
  EXPECT_EQ(heavy.response_lower, 40 * 0.3 - 5.0);

  // Several streams: no balanced bounds; open streams saturate at 1/Dmax,
  // and a delay node queues nothing.
  const vorn::ModelSpec two = load("two-class.json");
  EXPECT_FALSE(vorn::bound_inputs(two, vorn::demand_table(two), 0).balanced);
  const vorn::ModelSpec open = load("open.json");
  const vorn::BoundInputs in =
      vorn::bound_inputs(open, vorn::demand_table(open), 0);
  EXPECT_FALSE(in.balanced);
  EXPECT_EQ(in.max_demand, 0.6);
  EXPECT_EQ(in.delay_demand, 0.3);
  // The rate of 0.5 changes neither bound: throughput is limited to 1 / 0.6, and the least
  // response is the whole demand, 1.3, in which the delay counts although it is kept out of the
  // largest demand.
  const vorn::Bounds b = vorn::stream_bounds(in, 0.5);
  EXPECT_EQ(b.throughput_upper, 1 / 0.6);
  EXPECT_EQ(b.response_lower, 0.4 + 0.6 + 0.3);
  // NaN stands for a bound that does not apply, so it must not be read as a number without a look
  // at balanced first.
  EXPECT_TRUE(std::isnan(b.throughput_balanced_upper));
}

// ---- the chart
// ---------------------------------------------------------------

// Reads an SVG file with Python's XML parser and describes it as JSON:
// the root, each element with an id, the text, and whether anything
// refers outside the file.
const char kDescribeSvg[] = R"(
import json, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
ns = '{http://www.w3.org/2000/svg}'
ids = {}
external = False
for e in root.iter():
    for k, v in e.attrib.items():
        if k.endswith('href') or 'url(' in v:
            external = True
    if e.tag in (ns + 'image', ns + 'use', ns + 'script', ns + 'foreignObject'):
        external = True
    if 'id' in e.attrib:
        points = e.attrib.get('points', '').split()
        ids[e.attrib['id']] = {'tag': e.tag.replace(ns, ''),
                               'class': e.attrib.get('class', '').split(),
                               'points': len(points)}
texts = [''.join(t.itertext()) for t in root.iter(ns + 'text')]
print(json.dumps({'root': root.tag, 'ids': ids, 'texts': texts,
                  'title': root.find(ns + 'title').text,
                  'external': external}))
)";

// Needs python3 to run. When the parser fails, the failure is recorded and a null value is
// returned, so callers must check for null before they index the result.
json describe_svg(const std::string &path) {
  Outcome run = cli_test::run("python3", {"-c", kDescribeSvg, path});
  if (run.status != 0)
    ADD_FAILURE() << "the XML parser refused " << path << ": " << run.err;
  return run.status == 0 ? json::parse(run.out) : json();
}

// Compares the whole text of an element, so "Throughput" in the legend is not satisfied by the
// axis title "Throughput (Job/Sec)".
bool mentions(const json &texts, const std::string &text) {
  for (const json &t : texts)
    if (t.get<std::string>() == text) return true;
  return false;
}

TEST(SweepChart, HoldsBothSeriesAndTheBoundsWithAxesAndLegend) {
  struct Case {
    SweepCase sweep;
    // The complete list of bound ids for the case: the number of bounds in the chart is checked
    // against it, so an extra line fails as well as a lacking one.
    std::vector<std::string> bounds;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {kSweeps[0],
       {"throughput-asymptotic", "response-asymptotic",
        "throughput-balanced-upper", "throughput-balanced-lower",
        "response-balanced-upper", "response-balanced-lower"},
       {"Throughput (Job/Sec)", "Response time (Sec)", "Population (Job)",
        "Asymptotic bound", "Balanced job bounds", "Throughput",
        "Response time"}},
      {kSweeps[3],
       {"throughput-asymptotic", "response-asymptotic"},
       {"Throughput (Reqs/Cycs)", "Response time (Cycs)", "Population (Reqs)"}},
      {{"open.json", "t1", 0.1, 1.0, std::nullopt},
       {"throughput-asymptotic", "response-asymptotic"},
       {"Arrival rate (Job/Sec)", "Saturation throughput 1/Dmax",
        "Minimum response D"}},
      // The axis reaches on to the saturation rate 2.5 when it is near.
      {{"refused/saturated.json", "tx", 0.5, 2.0, 0.5},
       {"throughput-asymptotic", "response-asymptotic", "throughput-saturation",
        "response-saturation"},
       {"Saturation rate 1/Dmax"}},
  };
  ScratchDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.sweep.model) + " " + c.sweep.stream);
    const std::string path = dir.file("chart.svg");
    std::vector<std::string> args = command_for(c.sweep, "csv");
    if (std::string(c.sweep.model).rfind("refused/", 0) == 0)
      args[1] = cli_test::data_file(c.sweep.model);
    args.push_back("--svg");
    args.push_back(path);
    Outcome run = vorn(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The heading and the empty field after the last newline are taken off: 30 populations give 32
    // fields and so 30 rows. The CSV goes to standard output while the chart goes to its own file,
    // so one run gives both.
    const size_t rows = split(run.out, '\n').size() - 2;
    const json svg = describe_svg(path);
    ASSERT_FALSE(svg.is_null());
    EXPECT_EQ(svg["root"], "{http://www.w3.org/2000/svg}svg");
    EXPECT_FALSE(svg["external"].get<bool>());
    for (const char *series : {"throughput", "response"}) {
      // Checked before the element is read, because indexing a constant JSON object with a key it
      // does not have is undefined in this library.
      ASSERT_TRUE(svg["ids"].contains(series)) << series;
      EXPECT_EQ(svg["ids"][series]["tag"], "polyline");
      EXPECT_EQ(svg["ids"][series]["class"], json::array({"series"}));
      EXPECT_EQ(svg["ids"][series]["points"].get<size_t>(), rows);
    }
    size_t bounds = 0;
    for (const auto &[id, element] : svg["ids"].items()) {
      const json &cls = element["class"];
      if (std::find(cls.begin(), cls.end(), "bound") != cls.end()) bounds++;
    }
    EXPECT_EQ(bounds, c.bounds.size());
    for (const std::string &id : c.bounds) {
      ASSERT_TRUE(svg["ids"].contains(id)) << id;
      // The word "bound" has to come first in the class attribute; other classes may follow it to
      // tell the kinds of bound apart. The two series carry no other class than their own.
      EXPECT_EQ(svg["ids"][id]["class"][0], "bound") << id;
    }
    for (const std::string &label : c.labels)
      EXPECT_TRUE(mentions(svg["texts"], label)) << label;
  }
}

// Names go into the chart as text; markup in them must stay text.
TEST(SweepChart, EscapesModelAndStreamNames) {
  ScratchDir dir;
  const std::string model = dir.file("odd.json"), chart = dir.file("odd.svg");
  cli_test::write_text(model, R"({
    "model": "<b>&\"'",
    "nodes": [ { "name": "x<y", "sched": "FCFS" } ],
    "streams": [ { "name": "s&t", "class": "BATCH", "population": 1 } ],
    "demands": [ { "node": "x<y", "stream": "s&t", "demand": 0.5 } ],
    "method": "EXACT"
  })");
  Outcome run = vorn({"sweep", model, "--stream", "s&t", "--from", "1", "--to",
                      "3", "--svg", chart});
  ASSERT_EQ(run.status, 0) << run.err;
  const json svg = describe_svg(chart);
  ASSERT_FALSE(svg.is_null());
  // The parser has already turned the entities back into characters, so the plain name is expected
  // here, both in the title element and in the visible text. Unescaped markup would make the file
  // fail to parse or lose part of the name.
  const std::string title = "<b>&\"': stream \"s&t\" (BATCH), EXACT";
  EXPECT_EQ(svg["title"], title);
  EXPECT_TRUE(mentions(svg["texts"], title));
  EXPECT_EQ(vorn::xml_escape("a<b>&\"'c"), "a&lt;b&gt;&amp;&quot;&apos;c");
}

TEST(SweepChart, ALoneValueStillGivesAChartWithBothSeries) {
  const vorn::ModelSpec spec = load("central-server.json");
  // A single value makes a range of no width, so the scale of the axis cannot simply be divided by
  // last minus first. Each series is still a polyline, with one point, and the bounds are drawn
  // too.
  const vorn::Sweep sweep = vorn::run_sweep(spec, 0, {20});
  ScratchDir dir;
  const std::string path = dir.file("one.svg");
  cli_test::write_text(path, vorn::sweep_svg(sweep));
  const json svg = describe_svg(path);
  ASSERT_FALSE(svg.is_null());
  EXPECT_EQ(svg["ids"]["throughput"]["points"], 1);
  EXPECT_EQ(svg["ids"]["response"]["points"], 1);
  EXPECT_TRUE(svg["ids"].contains("throughput-balanced-lower"));
}

}  // namespace
