// test_sweep.cpp - `vorn sweep` on the engine: the values of a range
// for every parameter, rows that are exactly single solves on any number
// of threads, refused points kept as rows, bounds that bracket exact
// solutions, the report formats, and the SVG chart read back with an XML
// parser, for ranges and figures that once hung it or broke it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "cli_support.h"
#include "document/engine_model.h"
#include "document/json_format.h"
#include "progress.h"
#include "text/table.h"
#include "reports/sweep_chart.h"
#include "whatif/sweep.h"
#include "reports/sweep_report.h"

namespace {

using json = nlohmann::json;
using cli_test::example;
using cli_test::Outcome;
using cli_test::ScratchDir;
using cli_test::vorn;

// Keeps a model file beside the model and the options built from it, so a test can sweep the model
// and run its reference solves with the same options. load_path fills the members by position, so
// their order here must match the order of its return statement.
struct Loaded {
  vorn::studio::ModelFile spec;
  vorn::Model model;
  vorn::Options options;
};

// Reads any model file by path. The model and the options are both derived from the parsed file,
// so the two conversions have to run before the file's contents are moved into the result.
Loaded load_path(const std::string &path) {
  vorn::studio::ModelFile spec = vorn::studio::read_model_file(path);
  vorn::Model model = vorn::studio::to_model(spec);
  vorn::Options options = vorn::studio::options_of(spec);
  // The spec is moved out last, after to_model and options_of have read it. Moving it any earlier
  // would leave them a moved-from object to convert.
  return {std::move(spec), std::move(model), options};
}

// Resolves a bare file name through cli_test::example. Models that live elsewhere need a full path
// and go through load_path or straight to the command line.
Loaded load(const std::string &name) { return load_path(example(name)); }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Being a macro, it reports a failure at the line of the test that uses it. The arguments are
// evaluated once for the comparison and again for the message when it fails, so they should be
// expressions without side effects, as the indexed reads below are.
#define EXPECT_SAME_BITS(a, b) EXPECT_TRUE(same_bits((a), (b))) << (a) << " vs " << (b)

// Runs an action that should be refused and hands back the text of its SweepError. The tests
// compare that whole text, so rewording a message in the sweep code means changing the matching
// string here.
std::string sweep_message(const std::function<void()> &action) {
  return cli_test::error_message<vorn::studio::SweepError>(action);
}

// ---- the parameter ---------------------------------------------------------

TEST(WhatIf, FindsTheParameterAndRefusesOnesThatCannotVary) {
  // The three models cover the kinds of class: "users" is closed, the classes of open.json arrive
  // at a rate, and two-class.json has the two closed classes that a mix needs.
  const Loaded cs = load("central-server.json"), open = load("open.json"),
               two = load("two-class.json");
  // what_if_class takes no parameter because the class decides it: a closed class is swept by its
  // population, an open one by its arrival rate.
  EXPECT_EQ(vorn::studio::what_if_class(cs.model, "users").parameter, vorn::studio::Parameter::Population);
  EXPECT_EQ(vorn::studio::what_if_class(open.model, "t2").parameter, vorn::studio::Parameter::ArrivalRate);
  EXPECT_EQ(vorn::studio::what_if_class(open.model, "t2").cls, 1u);
  // The arguments are the parameter, the class and then the station. Names become indices into the
  // model: "b" is the second class and "n1" the second station, so both read 1.
  const vorn::studio::WhatIf service = vorn::studio::what_if_of(two.model, vorn::studio::Parameter::ServiceTime, "b", "n1");
  EXPECT_EQ(service.parameter, vorn::studio::Parameter::ServiceTime);
  EXPECT_EQ(service.station, 1u);
  EXPECT_EQ(service.cls, 1u);
  EXPECT_EQ(vorn::studio::what_if_of(two.model, vorn::studio::Parameter::Demand, "b", "n1").parameter,
            vorn::studio::Parameter::Demand);
  // A mix keeps its classes in the order given, not in the model's order. Asked for "b" first and
  // "a" second, cls is 1 and second is 0, and β then means the share of "b".
  const vorn::studio::WhatIf mix = vorn::studio::what_if_of(two.model, vorn::studio::Parameter::Mix, "b", "", "a", 6);
  EXPECT_EQ(mix.cls, 1u);
  EXPECT_EQ(mix.second, 0u);
  EXPECT_EQ(mix.total, 6);

  // Servers belong to a station, so the class argument is empty. Each refusal from here on is
  // raised while the what-if is built, before there is a range or a solve, and its message names
  // the station or class that is at fault.
  EXPECT_EQ(sweep_message([&] { vorn::studio::what_if_of(open.model, vorn::studio::Parameter::Servers, "", "Delay"); }),
            "station \"Delay\" is a delay station: it has no servers to vary");
  // The model is a temporary that lives to the end of the full expression. That is long enough
  // here because the call throws and nothing that refers to the model is kept.
  EXPECT_EQ(sweep_message([&] { vorn::studio::what_if_of(load("priority.json").model, vorn::studio::Parameter::Servers, "", "CPU"); }),
            "station \"CPU\" serves by priority: it has one server");
  const Loaded rates = load("load-dependent.json");
  EXPECT_EQ(sweep_message([&] { vorn::studio::what_if_of(rates.model, vorn::studio::Parameter::Servers, "", "Array"); }),
            "station \"Array\" is load-dependent: its rates, not servers, set its speed");
  // The total, 4, is acceptable in itself, so the refusal can come from the repeated class alone.
  EXPECT_EQ(sweep_message([&] { vorn::studio::what_if_of(two.model, vorn::studio::Parameter::Mix, "a", "", "a", 4); }),
            "a mix needs two different classes, not \"a\" twice");
  // A total is a count of jobs to divide between two classes, so 2.5 is refused here and not
  // rounded.
  EXPECT_EQ(sweep_message([&] { vorn::studio::what_if_of(two.model, vorn::studio::Parameter::Mix, "a", "", "b", 2.5); }),
            "the total of a mix is a whole number of at least 1, not 2.5");
  // Both classes exist and differ and the total is whole; what is wrong is their kind. An open
  // class has no fixed population, so there is no total for it to share.
  EXPECT_EQ(sweep_message([&] { vorn::studio::what_if_of(open.model, vorn::studio::Parameter::Mix, "t1", "", "t2", 4); }),
            "a mix is of closed classes, but \"t1\" is open");
  // A think time belongs to a closed class and to no station, so the station argument stays empty.
  // The same request for the open class "t1" is refused below.
  const vorn::studio::WhatIf think = vorn::studio::what_if_of(two.model, vorn::studio::Parameter::ThinkTime, "b", "");
  EXPECT_EQ(think.parameter, vorn::studio::Parameter::ThinkTime);
  EXPECT_EQ(think.cls, 1u);
  EXPECT_EQ(sweep_message([&] { vorn::studio::what_if_of(open.model, vorn::studio::Parameter::ThinkTime, "t1", ""); }),
            "a think-time what-if is of a closed class, but \"t1\" is open");
}

// ---- the values of a range -------------------------------------------------

struct ValuesCase {
  const char *model;
  // A function rather than a finished what-if, because a what-if holds indices found by name in a
  // model, and the model is loaded only when the loop reaches the case.
  std::function<vorn::studio::WhatIf(const vorn::Model &)> what_if;
  // Holds from, to and step in that order, each of them optional. An empty one asks for the
  // default that belongs to the parameter.
  vorn::studio::Range range;
  // Compared bit for bit, so each number must be the double that its decimal literal reads as, not
  // one that is merely close.
  std::vector<double> expected;
};

// Shortens the calls in the tables below, where nearly every population or rate case names just a
// class.
vorn::studio::WhatIf of_class(const vorn::Model &m, const char *cls) { return vorn::studio::what_if_class(m, cls); }

// The expected lists fix three rules: the start is the first value, a value past the end is
// dropped, and each value is the double nearest its decimal. Adding 0.1 and 0.2 as doubles gives
// 0.30000000000000004, yet the range 0.1 to 0.3 by 0.1 must end on 0.3 itself.
TEST(SweepValues, StepFromTheStartAndEndOnTheLastValueReached) {
  auto users = [](const vorn::Model &m) { return of_class(m, "users"); };
  auto t1 = [](const vorn::Model &m) { return of_class(m, "t1"); };
  auto t2 = [](const vorn::Model &m) { return of_class(m, "t2"); };
  auto cpu = [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::Servers, "", "CPU"); };
  auto service = [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::ServiceTime, "b", "n1"); };
  auto mix = [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::Mix, "a", "", "b", 4); };
  // Without a step, populations and servers go up by 1, the rate range 0.1 to 0.7 is cut into ten
  // steps of 0.06, and a mix of total 4 moves by 1/4, one job at a time. With a step that does not
  // divide the range the end is not reached: 2 to 10 by 3 gives 2, 5, 8, since 11 is too far.
  // Equal ends give one value whatever the step.
  const ValuesCase cases[] = {
      {"central-server.json", users, {1, 5, std::nullopt}, {1, 2, 3, 4, 5}},
      {"central-server.json", users, {2, 10, 3}, {2, 5, 8}},
      {"central-server.json", users, {7, 7, std::nullopt}, {7}},
      {"central-server.json", users, {7, 7, 5}, {7}},
      {"open.json", t1, {0.1, 0.3, 0.1}, {0.1, 0.2, 0.3}},
      {"open.json",
       t1,
       {0.1, 0.7, std::nullopt},
       {0.1, 0.16, 0.22, 0.28, 0.34, 0.4, 0.46, 0.52, 0.58, 0.64, 0.7}},
      {"open.json", t2, {1, 2, 0.3}, {1, 1.3, 1.6, 1.9}},
      {"open.json", t2, {0.05, 0.25, 0.05}, {0.05, 0.1, 0.15, 0.2, 0.25}},
      // Values are from + i × step: no digit is lost past 15.
      {"open.json",
       t1,
       {1234567890123451, 1234567890123459, 1},
       {1234567890123451, 1234567890123452, 1234567890123453, 1234567890123454,
        1234567890123455, 1234567890123456, 1234567890123457, 1234567890123458,
        1234567890123459}},
      {"open.json", t1, {1e-3, 2e-3, 2.5e-4}, {1e-3, 1.25e-3, 1.5e-3, 1.75e-3, 2e-3}},
      // Decimals too far apart to add exactly are added as doubles.
      {"open.json", t1, {0.1, 2e19, 1e19}, {0.1, 1e19, 2e19}},
      {"central-server.json", cpu, {1, 4, std::nullopt}, {1, 2, 3, 4}},
      {"two-class.json", service, {0, 0.3, 0.1}, {0, 0.1, 0.2, 0.3}},
      {"two-class.json", mix, {std::nullopt, std::nullopt, std::nullopt}, {0, 0.25, 0.5, 0.75, 1}},
      {"two-class.json", mix, {0.5, 1, 0.25}, {0.5, 0.75, 1}},
      {"two-class.json", mix, {0.5, 1, std::nullopt}, {0.5, 0.75, 1}},
  };
  for (const ValuesCase &c : cases) {
    // A mix case may have no start, so the trace shows -1 in its place. The number is a label and
    // plays no part in the sweep.
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.range.from.value_or(-1)));
    const Loaded l = load(c.model);
    const std::vector<double> values = vorn::studio::sweep_values(c.what_if(l.model), c.range);
    // A wrong count ends the test here, because the loop below indexes both lists by the same i.
    ASSERT_EQ(values.size(), c.expected.size());
    for (size_t i = 0; i < values.size(); i++) EXPECT_SAME_BITS(values[i], c.expected[i]);
  }
}

// Every report shows the swept value exactly, so that values that differ
// past the sixth digit are rows that differ.
TEST(SweepValues, EveryReportShowsTheValuesExactly) {
  // The nine rates differ only in their sixteenth digit. At six digits each of them would print as
  // 1.23457e+15 and the rows could not be told apart. All are whole numbers below 2^53, so a
  // double holds each one exactly.
  const std::vector<std::string> sweep{"sweep", example("open.json"), "--stream", "t1",
                                       "--from", "1234567890123451", "--to",
                                       "1234567890123459", "--step", "1", "--format"};
  for (const char *format : {"text", "csv"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = sweep;
    args.push_back(format);
    const Outcome run = vorn(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The newline in front ties the match to the start of a row, where both formats put the swept
    // value, so the digits cannot be found in some other column.
    for (int last = 1; last <= 9; last++)
      EXPECT_NE(run.out.find("\n123456789012345" + std::to_string(last)), std::string::npos)
          << last;
  }
  // JSON is checked apart from the other two because its values can be parsed back to doubles and
  // compared as numbers.
  std::vector<std::string> args = sweep;
  args.push_back("json");
  const Outcome run = vorn(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const json points = json::parse(run.out).at("points");
  ASSERT_EQ(points.size(), 9u);
  // The start plus i is exact at this size, so plain equality is enough and a report that dropped
  // the last digit would fail at the first point.
  for (int i = 0; i < 9; i++)
    EXPECT_EQ(points[i].at("value").get<double>(), 1234567890123451.0 + i);
}

TEST(SweepValues, AMillionPointsIsTheMost) {
  // Only the values are made here and nothing is solved, which is what keeps a million points
  // cheap enough for a test.
  const Loaded l = load("snoopmodel.json");
  const vorn::studio::WhatIf w = vorn::studio::what_if_class(l.model, "Read0");
  // From 1 to 1e6 by 1 is exactly 1,000,000 values, the limit itself, so the limit is inclusive.
  const std::vector<double> values = vorn::studio::sweep_values(w, {1, 1e6, 1.0});
  ASSERT_EQ(values.size(), vorn::studio::kMaxSweepPoints);
  EXPECT_EQ(values.back(), 1e6);
  // One more population gives 1,000,001 values and is refused.
  EXPECT_THROW(vorn::studio::sweep_values(w, {1, 1e6 + 1, 1.0}), vorn::studio::SweepError);
  // With the default step of 1 this range would hold about 1e300 values, a count no integer type
  // can store. The limit therefore has to be judged while the count is still a double.
  EXPECT_THROW(vorn::studio::sweep_values(w, {1, 1e300, std::nullopt}), vorn::studio::SweepError);
}

// Each case has one thing wrong, or shows which of two complaints comes first, and the expected
// text names the flag and the value the user typed. The order of the checks inside sweep_values is
// thus part of what the table fixes.
TEST(SweepValues, RefusesRangesThatCannotBeSwept) {
  struct Case {
    const char *model;
    std::function<vorn::studio::WhatIf(const vorn::Model &)> what_if;
    vorn::studio::Range range;
    // The complete message, not a part of it. It also serves as the trace that identifies the
    // case.
    const char *message;
  };
  auto users = [](const vorn::Model &m) { return of_class(m, "users"); };
  auto t1 = [](const vorn::Model &m) { return of_class(m, "t1"); };
  auto cpu = [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::Servers, "", "CPU"); };
  auto demand = [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::Demand, "b", "n1"); };
  auto mix = [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::Mix, "a", "", "b", 10); };
  auto think = [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::ThinkTime, "a", ""); };
  // The infinite end is reported as not finite, even in the case from 0 to -inf, where the start
  // is beyond the end as well.
  const double inf = INFINITY;
  // NaN needs a check of its own, since no comparison with it is true and a test such as step <= 0
  // would let it through. The range 0.1 to 0.2 by 1e-8 would take ten million steps, ten times the
  // limit. A β of 0.05 on a total of 10 is half a job, and the message offers the multiples that
  // do work.
  const Case cases[] = {
      {"central-server.json", users, {1, 5, 0.0}, "--step must be greater than 0, not 0"},
      {"central-server.json", users, {1, 5, NAN}, "--step must be a finite number, not nan"},
      {"central-server.json", users, {1, inf, std::nullopt},
       "--to must be a finite number, not inf"},
      {"central-server.json", users, {3, 2, std::nullopt}, "--from 3 is beyond --to 2"},
      {"central-server.json", users, {1, 2.5, std::nullopt},
       "populations are whole numbers: --to 2.5"},
      {"central-server.json", users, {-1, 2, std::nullopt},
       "populations are at least 1: --from -1"},
      {"central-server.json", users, {1, 3, 1.5},
       "a population step is a whole number: --step 1.5"},
      {"central-server.json", users, {std::nullopt, 3, std::nullopt}, "--from is required"},
      {"open.json", t1, {-0.5, 0.5, std::nullopt},
       "arrival rates are greater than 0: --from -0.5"},
      {"open.json", t1, {0.1, 0.2, 1e-8}, "the sweep would have more than 1000000 points"},
      {"central-server.json", cpu, {0, 2, std::nullopt}, "servers are at least 1: --from 0"},
      {"central-server.json", cpu, {1, 2, 0.5}, "a servers step is a whole number: --step 0.5"},
      {"two-class.json", demand, {-1, 2, std::nullopt}, "demands are not negative: --from -1"},
      {"three-class.json", think, {-0.5, 2, std::nullopt},
       "think times are not negative: --from -0.5"},
      {"three-class.json", think, {0, -inf, std::nullopt}, "--to must be a finite number, not -inf"},
      {"two-class.json", mix, {0, 1.5, std::nullopt}, "β runs from 0 to 1: --to 1.5"},
      {"two-class.json", mix, {0, 1, 0.05},
       "β 0.05 of a total of 10 gives 0.5 jobs, not a whole number; use β values that "
       "are multiples of 1/10"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    const Loaded l = load(c.model);
    // The third argument supplies the names that messages use for the start, the end and the step;
    // here they are the command line's flags. The what-if is built inside the lambda as well, so a
    // refusal from that stage would also be caught and compared with the expected text.
    EXPECT_EQ(sweep_message([&] { vorn::studio::sweep_values(c.what_if(l.model), c.range, {"--from", "--to", "--step"}); }),
              c.message);
  }
  // No limit of the library's exact method: the engine takes any
  // population its memory budget allows.
  const Loaded two = load("two-class.json");
  // The three values are 1000, 1500 and 2000. They are counted but not solved.
  EXPECT_EQ(vorn::studio::sweep_values(of_class(two.model, "b"), {1000, 2000, 500}).size(), 3u);
}

TEST(SweepValues, AMixSplitsTheTotalIntoWholePopulations) {
  const Loaded l = load("two-class.json");
  // A total of 3 makes β a multiple of 1/3, which no double holds exactly. Multiplying back by the
  // total must still give whole jobs, which is why the test uses 3 and not a power of two.
  const vorn::studio::WhatIf w = vorn::studio::what_if_of(l.model, vorn::studio::Parameter::Mix, "a", "", "b", 3);
  // An empty range takes every default: β from 0 to 1 in steps of one job, here 0, 1/3, 2/3 and 1.
  const std::vector<double> betas = vorn::studio::sweep_values(w, {});
  ASSERT_EQ(betas.size(), 4u);
  // Each pair is the jobs of "a", the class that β is the share of, followed by what is left for
  // "b". The two add up to 3 in every pair.
  const std::pair<double, double> expected[] = {{0, 3}, {1, 2}, {2, 1}, {3, 0}};
  for (size_t i = 0; i < betas.size(); i++) {
    EXPECT_EQ(vorn::studio::mix_populations(w, betas[i]), expected[i]) << betas[i];
    // mix_populations computes the split and at_value puts it into a model. Checking both keeps
    // the figures shown in reports in step with the model that is solved.
    const vorn::Model m = vorn::studio::at_value(l.model, w, betas[i]);
    EXPECT_EQ(m.classes()[0].population, expected[i].first);
    EXPECT_EQ(m.classes()[1].population, expected[i].second);
  }
}

// ---- rows against single solves -------------------------------------------

struct SweepCase {
  // One sweep described twice, as command-line arguments and as a call to the library. Tests run
  // both and compare the results, so the two descriptions must name the same class, station and
  // parameter, and a change to one needs the same change to the other.
  const char *name, *model;
  std::vector<std::string> args;  // what to sweep, as on the command line
  // Resolved against the loaded model by the caller. The chart test sets it to null in cases that
  // go through the command line alone, so code that takes a SweepCase from there must not call it.
  std::function<vorn::studio::WhatIf(const vorn::Model &)> what_if;
  // Used by both descriptions: sweep_values takes it as it is, and command_for turns each part
  // that is set into its flag.
  vorn::studio::Range range;
};

// Tests pick entries by position: 0 is the lone closed population, 3 the approximate one, 5 the
// bus, 6 the service time, 8 the servers and 9 the mix. New cases therefore belong at the end,
// since one put in the middle would silently hand those tests a different sweep.
const SweepCase kSweeps[] = {
    {"population", "central-server.json", {"--stream", "users"},
     [](const vorn::Model &m) { return of_class(m, "users"); }, {1, 30, std::nullopt}},
    {"population of two", "two-class.json", {"--stream", "b"},
     [](const vorn::Model &m) { return of_class(m, "b"); }, {1, 6, std::nullopt}},
    {"population of three", "three-class.json", {"--stream", "c"},
     [](const vorn::Model &m) { return of_class(m, "c"); }, {1, 4, std::nullopt}},
    {"approximate", "snoopmodel.json", {"--stream", "Read0"},
     [](const vorn::Model &m) { return of_class(m, "Read0"); }, {1, 5, 2}},
    {"rate", "open.json", {"--stream", "t2"},
     [](const vorn::Model &m) { return of_class(m, "t2"); }, {0.05, 0.5, 0.05}},
    {"bus", "fescmodel-bus.json", {"--stream", "reqs"},
     [](const vorn::Model &m) { return of_class(m, "reqs"); }, {1, 9, std::nullopt}},
    {"service time", "two-class.json", {"--node", "n1", "--stream", "a"},
     [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::ServiceTime, "a", "n1"); },
     {0.1, 0.9, 0.2}},
    {"demand", "open.json", {"--node", "Disk", "--stream", "t1", "--demand"},
     [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::Demand, "t1", "Disk"); },
     {0.2, 1, 0.2}},
    {"servers", "central-server.json", {"--servers", "Disk1"},
     [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::Servers, "", "Disk1"); },
     {1, 4, std::nullopt}},
    {"mix", "two-class.json", {"--mix", "a,b", "--total", "6"},
     [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::Mix, "a", "", "b", 6); }, {}},
    {"mixed: open rate", "mixed.json", {"--stream", "web"},
     [](const vorn::Model &m) { return of_class(m, "web"); }, {0.1, 0.9, 0.2}},
    {"mixed: closed population", "mixed.json", {"--stream", "batch2"},
     [](const vorn::Model &m) { return of_class(m, "batch2"); }, {1, 5, std::nullopt}},
    {"mixed: mix", "mixed.json", {"--mix", "batch1,batch2", "--total", "4"},
     [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::Mix, "batch1", "", "batch2", 4); }, {}},
    {"multi-server servers", "multi-server.json", {"--servers", "CPU"},
     [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::Servers, "", "CPU"); }, {1, 4, std::nullopt}},
    {"load-dependent population", "load-dependent.json", {"--stream", "users"},
     [](const vorn::Model &m) { return of_class(m, "users"); }, {1, 12, std::nullopt}},
    {"think time", "three-class.json", {"--think", "a"},
     [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::ThinkTime, "a", ""); }, {0, 6, 1.5}},
    {"think time of a batch class", "mixed.json", {"--think", "batch2"},
     [](const vorn::Model &m) { return vorn::studio::what_if_of(m, vorn::studio::Parameter::ThinkTime, "batch2", ""); }, {0, 2, std::nullopt}},
};

// Compares one row with the result of one solve, bit by bit. The ASSERT lines return from this
// helper and not from the calling test, so a caller's loop goes on to the next row after a
// failure.
void expect_same_figures(const vorn::studio::SweepRow &row, const vorn::Result &single) {
  // Has to come first, because a refused row carries NaN in its throughput and the comparisons
  // below would report that and not the reason for the refusal.
  ASSERT_TRUE(row.solved()) << row.refusal;
  ASSERT_EQ(row.throughput.size(), single.classes.size());
  for (size_t c = 0; c < single.classes.size(); c++) {
    EXPECT_SAME_BITS(row.throughput[c], single.classes[c].throughput);
    // A class without jobs at the point has no response time in the row.
    if (single.classes[c].throughput == 0)
      EXPECT_TRUE(std::isnan(row.response_time[c]));
    else
      EXPECT_SAME_BITS(row.response_time[c], single.classes[c].response_time);
    // The number of jobs is compared even for an idle class, since 0 jobs is a proper figure while
    // the response time of no jobs is not.
    EXPECT_SAME_BITS(row.jobs[c], single.classes[c].jobs);
  }
  // Stations follow the model's order in the row as in the result, so one index k serves both.
  ASSERT_EQ(row.utilization.size(), single.stations.size());
  for (size_t k = 0; k < single.stations.size(); k++) {
    EXPECT_SAME_BITS(row.utilization[k], single.stations[k].utilization);
    EXPECT_SAME_BITS(row.queue_length[k], single.stations[k].queue_length);
  }
}

// Turns a table entry into a finished sweep using the options of the model file. The thread tests
// pass 1 and 7 for jobs and the other callers leave it at 0.
vorn::studio::Sweep sweep_of(const SweepCase &c, const Loaded &l, unsigned jobs = 0) {
  const vorn::studio::WhatIf w = c.what_if(l.model);
  vorn::studio::SweepSettings settings;
  settings.options = l.options;
  settings.jobs = jobs;
  // The what-if is used twice, to make the values and to place each of them in the model, so both
  // steps work on the same indices.
  return vorn::studio::run_sweep(l.model, w, vorn::studio::sweep_values(w, c.range), settings);
}

TEST(SweepRows, EachRowIsASingleSolveOfTheModelAtItsValue) {
  for (const SweepCase &c : kSweeps) {
    SCOPED_TRACE(c.name);
    const Loaded l = load(c.model);
    const vorn::studio::WhatIf w = c.what_if(l.model);
    const std::vector<double> values = vorn::studio::sweep_values(w, c.range);
    size_t calls = 0;
    vorn::studio::SweepSettings settings;
    settings.options = l.options;
    // The callback must see done rise by one at each call: 1, 2, 3 and so on up to the total. The
    // counter is a plain variable without a lock, so the test depends on run_sweep making these
    // calls one at a time even when several threads are solving.
    settings.progress = [&](size_t done, size_t total) {
      EXPECT_EQ(done, ++calls);
      EXPECT_EQ(total, values.size());
    };
    const vorn::studio::Sweep sweep = vorn::studio::run_sweep(l.model, w, values, settings);
    // One call for each value, so a progress display reaches its end on every sweep that finishes.
    EXPECT_EQ(calls, values.size());
    // Ends the test on a wrong count before the loop pairs rows with values by index.
    ASSERT_EQ(sweep.rows.size(), values.size());
    for (size_t i = 0; i < values.size(); i++) {
      SCOPED_TRACE(values[i]);
      EXPECT_SAME_BITS(sweep.rows[i].value, values[i]);
      // The reference is an independent solve of the model with the value put in, under the same
      // options. Any result carried over from one point to the next would have to leave even the
      // last bit unchanged to pass.
      expect_same_figures(sweep.rows[i], vorn::solve(vorn::studio::at_value(l.model, w, values[i]), l.options));
    }
  }
}

// The same point built without the sweep: the class's think time set on a
// copy of the model, and each value given one by one; a negative one is a
// row the engine refuses.
TEST(SweepRows, AThinkTimeRowIsASolveWithThatThinkTime) {
  const Loaded l = load("three-class.json");
  const vorn::studio::WhatIf w = vorn::studio::what_if_of(l.model, vorn::studio::Parameter::ThinkTime, "c", "");
  // The values go straight to run_sweep and skip sweep_values, whose range check would refuse -1.
  // That is how a negative think time gets as far as the engine. They also need not be evenly
  // spaced.
  const std::vector<double> values{0, 0.25, 4, 1e6, -1};
  vorn::studio::SweepSettings settings;
  settings.options = l.options;
  const vorn::studio::Sweep sweep = vorn::studio::run_sweep(l.model, w, values, settings);
  // The bound i + 1 leaves out the last value, -1, which has no solution to compare and is checked
  // by its refusal below.
  for (size_t i = 0; i + 1 < values.size(); i++) {
    SCOPED_TRACE(values[i]);
    vorn::Model set = l.model;
    // The think time is set on a fresh copy through the model's own setter, so this reference does
    // not pass through at_value and would show a mistake there.
    set.set_think_time(l.model.class_index("c"), values[i]);
    expect_same_figures(sweep.rows[i], vorn::solve(set, l.options));
  }
  // The row carries the engine's own message. Had the refusal escaped as an exception, the four
  // good rows before it would have been lost.
  EXPECT_EQ(sweep.rows.back().refusal, "class \"c\": think time must be a finite number >= 0, not -1");
  // Longer thinking, fewer jobs in the stations: c's throughput falls.
  EXPECT_GT(sweep.rows[1].throughput[2], sweep.rows[2].throughput[2]);
}

TEST(SweepRows, EveryParameterMovesTheFiguresItShould) {
  const Loaded two = load("two-class.json");
  // A longer service time of "a" at n1 slows "a" down and fills n1.
  const vorn::studio::Sweep service = sweep_of(kSweeps[6], two);
  // Each row is compared with the one before it, so the loop starts at 1. The service time runs
  // from 0.1 to 0.9 in steps of 0.2, and the change must go the same way at each of the four
  // steps.
  for (size_t i = 1; i < service.rows.size(); i++) {
    EXPECT_LT(service.rows[i].throughput[0], service.rows[i - 1].throughput[0]);
    EXPECT_GT(service.rows[i].response_time[0], service.rows[i - 1].response_time[0]);
    // Station index 1 is n1, the station whose service time is swept.
    EXPECT_GT(service.rows[i].queue_length[1], service.rows[i - 1].queue_length[1]);
  }
  // A second server at the bottleneck disk raises the throughput; one
  // server is the plain queue.
  const Loaded cs = load("central-server.json");
  // The rows stand for 1, 2, 3 and 4 servers at Disk1, so row 0 is the plain queue and row 1 the
  // first with a second server.
  const vorn::studio::Sweep servers = sweep_of(kSweeps[8], cs);
  EXPECT_GT(servers.rows[1].throughput[0], servers.rows[0].throughput[0]);
  // The reference solve uses the default options while the sweep used those of the model file, so
  // the check asks for agreement within 1e-12 and not for equal bits.
  EXPECT_NEAR(servers.rows[0].throughput[0], vorn::solve(cs.model).classes[0].throughput, 1e-12);
  // A mix puts every job in one class at each end.
  const vorn::studio::Sweep mix = sweep_of(kSweeps[9], two);
  // A total of 6 gives seven β values, 0/6 to 6/6. At the first class "a" has no jobs and at the
  // last class "b" has none, so exactly those throughputs are 0.
  ASSERT_EQ(mix.rows.size(), 7u);
  EXPECT_EQ(mix.rows.front().throughput[0], 0);
  EXPECT_EQ(mix.rows.back().throughput[1], 0);
  // A demand given as visits keeps its visits: twice the demand, twice
  // the service time.
  vorn::Model visits("v");
  visits.add_queue("q");
  visits.add_open("o", 0.1);
  // Four visits of 0.5 each make a demand of 2.
  visits.set_visits(0, 0, 4, 0.5);
  const vorn::studio::WhatIf w = vorn::studio::what_if_of(visits, vorn::studio::Parameter::Demand, "o", "q");
  // Raising the demand to 4 must leave the 4 visits alone and put the whole change into the
  // service time: 4 / 4 = 1.0.
  const vorn::Model doubled = vorn::studio::at_value(visits, w, 4.0);
  EXPECT_EQ(doubled.visits(0, 0), 4);
  EXPECT_EQ(doubled.service_time(0, 0), 1.0);
}

TEST(SweepRows, AnyNumberOfThreadsGivesTheSameRowsInOrder) {
  for (const SweepCase &c : kSweeps) {
    SCOPED_TRACE(c.name);
    const Loaded l = load(c.model);
    // Seven threads are more than some of these sweeps have points. The approximate one has three,
    // at 1, 3 and 5, so idle threads are covered as well as busy ones.
    const vorn::studio::Sweep one = sweep_of(c, l, 1), many = sweep_of(c, l, 7);
    ASSERT_EQ(one.rows.size(), many.rows.size());
    for (size_t i = 0; i < one.rows.size(); i++) {
      // Threads may finish their points in any order, so the value is checked at each index to
      // show that rows are stored by position and not by completion.
      EXPECT_SAME_BITS(one.rows[i].value, many.rows[i].value);
      for (size_t k = 0; k < one.rows[i].queue_length.size(); k++)
        EXPECT_SAME_BITS(one.rows[i].queue_length[k], many.rows[i].queue_length[k]);
      for (size_t s = 0; s < one.rows[i].throughput.size(); s++)
        EXPECT_SAME_BITS(one.rows[i].throughput[s], many.rows[i].throughput[s]);
    }
  }
}

// A failure that is not a refusal ends the sweep, whichever thread meets
// it, and reaches the caller.
TEST(SweepRows, AFailureInAnyThreadStopsTheSweepAndReachesTheCaller) {
  const Loaded l = load("open.json");
  const vorn::studio::WhatIf w = vorn::studio::what_if_class(l.model, "t1");
  // A thousand points, far more than the ten that are let through, so a sweep that failed to stop
  // would show clearly in the count.
  const std::vector<double> values = vorn::studio::sweep_values(w, {0.001, 1, 0.001});
  for (unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    vorn::studio::SweepSettings settings;
    settings.jobs = jobs;
    size_t calls = 0;
    // The callback itself throws, which stands for any failure other than an engine refusal. With
    // four threads it has to cross from the thread that met it to the one that called run_sweep.
    settings.progress = [&](size_t done, size_t) {
      calls++;
      if (done == 10) throw std::runtime_error("stop at 10");
    };
    try {
      vorn::studio::run_sweep(l.model, w, values, settings);
      // Reached only if the sweep returns normally. It records a failure and does not throw, so
      // the catch below cannot mistake it for the expected exception.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
      // The text shows that the original exception arrived and not a general one put in its place.
      EXPECT_STREQ(e.what(), "stop at 10");
    }
    // Just a bound below the total, because other threads may still be at work when the tenth call
    // throws.
    EXPECT_LT(calls, values.size());
  }
}

// An interruption is not a point's refusal: it ends the sweep, met between
// points or within a point's solve, in any thread, and reaches the caller.
TEST(SweepRows, AnInterruptionStopsTheSweepAndReachesTheCaller) {
  const Loaded open = load("open.json");
  const vorn::studio::WhatIf rate = vorn::studio::what_if_class(open.model, "t1");
  const std::vector<double> values = vorn::studio::sweep_values(rate, {0.001, 1, 0.001});
  for (unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    vorn::studio::SweepSettings settings;
    settings.jobs = jobs;
    // Atomic because several threads may ask at the same moment, unlike the progress counters in
    // these tests, which are plain variables.
    std::atomic<size_t> asked{0};
    // Says no to the first 20 questions and yes from the 21st on. It goes on saying yes
    // afterwards, so each thread that asks later is told to stop too.
    settings.options.interrupted = [&] { return ++asked > 20; };
    size_t solved = 0;
    settings.progress = [&](size_t, size_t) { solved++; };
    // The engine reports an interruption as an exception of its own type. Treating it as a refusal
    // would fill the remaining rows with refusals and let the sweep run to its end.
    EXPECT_THROW(vorn::studio::run_sweep(open.model, rate, values, settings), vorn::Interrupted);
    EXPECT_LT(solved, values.size());
  }
  // One point of 96,024 vectors: asked before it, then within its solve.
  const Loaded three = load("three-class.json");
  // Sweeping "c" to 4000 makes the lattice 4001 × 24 = 96,024 vectors, the 24 coming from the
  // populations of the other classes. That is enough work for the solve to ask about an
  // interruption while it runs.
  const vorn::studio::WhatIf population = vorn::studio::what_if_class(three.model, "c");
  vorn::studio::SweepSettings settings;
  settings.options = three.options;
  size_t asked = 0;
  // Says no once and yes from the second question. The first is asked before the point, so the
  // stop has to come from inside the solve. A single point needs no atomic counter.
  settings.options.interrupted = [&] { return ++asked > 1; };
  EXPECT_THROW(vorn::studio::run_sweep(three.model, population, {4000}, settings), vorn::Interrupted);
  // Exactly two questions: the solve stopped at the first yes and nothing asked again afterwards.
  EXPECT_EQ(asked, 2u);
}

// The bar appears once its delay has passed, is drawn at most ten times a
// second, and is erased at the end; before the delay nothing is written.
TEST(SweepProgress, TheBarIsDrawnAfterItsDelayAndErasedAtTheEnd) {
  // A temporary file takes the place of the terminal, so the exact bytes can be read back. It
  // disappears when it is closed.
  std::FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // A delay of 0 lets the very first call draw.
  const vorn::studio::Progress quick = vorn::progress_bar(out, std::chrono::milliseconds(0));
  quick(1, 4);
  quick(2, 4);  // within a tenth of a second of the first: not drawn
  // The last point, 4 of 4, draws no full bar but erases the one on show. The carriage return goes
  // back to the start of the line and the escape sequence clears it.
  quick(4, 4);
  // With a delay of an hour neither call may write, and the final one must not erase a bar that
  // was not drawn. Anything it wrote would appear at the end of the text below.
  const vorn::studio::Progress slow = vorn::progress_bar(out, std::chrono::hours(1));
  slow(1, 2);
  slow(2, 2);
  // A stream used for writing has to be repositioned before it is read. Rewinding does that and
  // also flushes what is still buffered.
  std::rewind(out);
  std::string text(256, '\0');
  // The string is cut to the number of bytes read, so the comparison sees no padding left from the
  // 256-byte buffer.
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  // The bar is 30 cells wide and rounds down: 1 of 4 is 7.5 cells, drawn as 7.
  EXPECT_EQ(text, "\rvorn: sweep [#######                       ] 1 of 4 points\r\033[K");
}

// A search names its task and units; past a second the bar says how long
// the rest takes at the pace so far.
TEST(SweepProgress, TheBarNamesItsTaskAndEstimatesTheTimeLeft) {
  std::FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // The last two arguments replace the words "sweep" and "points" that the shorter call prints.
  const vorn::studio::Progress size = vorn::progress_bar(out, std::chrono::milliseconds(0), "size",
                                                 "configurations");
  // Half done fills 15 of the 30 cells. The task is left unfinished, so the text ends with the bar
  // and holds no erasing sequence.
  size(1, 2);
  std::rewind(out);
  std::string text(256, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  EXPECT_EQ(text, "\rvorn: size [###############               ] 1 of 2 configurations");
  using std::chrono::seconds;
  // The time left is the elapsed time × the points to go / the points done: 10 × 3 / 1 = 30 s, 10
  // × 18 / 1 = 180 s or 3 min, and 100 × 99 / 1 = 9900 s, which is 2.75 h and reads as 3. With no
  // time elapsed or no point done there is no pace, and the text is empty.
  const struct {
    seconds elapsed;
    std::size_t done, total;
    const char *left;
  } cases[] = {
      {seconds(0), 1, 4, ""},  // no pace yet
      {seconds(10), 0, 4, ""},
      {seconds(10), 1, 4, ", about 30 s left\033[K"},
      {seconds(10), 1, 19, ", about 3 min left\033[K"},
      {seconds(100), 1, 100, ", about 3 h left\033[K"},
  };
  for (const auto &c : cases) EXPECT_EQ(vorn::time_left(c.elapsed, c.done, c.total), c.left);
}

// Threads never multiply the memory of solves past the budget: with room
// for two of the largest point's working memory (the exact lattice, or the
// approximate method's arrays, which grow as classes × stations, and
// Linearizer's as classes² × stations), at most two threads solve, and
// the rows are those of one thread.
TEST(SweepRows, TheMemoryBudgetBoundsTheThreadsOfEveryMethod) {
  const Loaded l = load("three-class.json");
  const vorn::studio::WhatIf w = vorn::studio::what_if_class(l.model, "c");
  // Forty points are plenty of work for eight threads, so a count of two or fewer comes from the
  // budget and not from a lack of points.
  const std::vector<double> values = vorn::studio::sweep_values(w, {1, 40, 1.0});
  for (vorn::Method method : {vorn::Method::Exact, vorn::Method::Recal, vorn::Method::Schweitzer,
                              vorn::Method::Linearizer}) {
    SCOPED_TRACE(vorn::method_name(method));
    // The budget is measured at population 40, the last and largest value, because the lattice of
    // the exact methods grows with the population.
    const vorn::Model largest = vorn::studio::at_value(l.model, w, 40);
    // Each method has its own measure of working memory. The approximate ones are sized from the
    // unchanged model, since their arrays depend on the numbers of classes and stations and not on
    // how many jobs there are.
    const double bytes = method == vorn::Method::Exact   ? vorn::exact_cost(largest).bytes
                         : method == vorn::Method::Recal ? vorn::recal_cost(largest).bytes
                                                         : vorn::approximate_bytes(l.model, method);
    vorn::studio::SweepSettings settings;
    settings.options.method = method;
    // Two and a half times the largest point: room for two solves at once and not for a third. The
    // half leaves a margin, so the result does not hang on a few bytes.
    settings.options.memory_budget = static_cast<std::uint64_t>(2.5 * bytes);
    // Asks for more threads than the budget allows, so it is the budget that decides.
    settings.jobs = 8;
    std::set<std::thread::id> threads;
    // Collects the identity of each thread that reports progress. The set has no lock, which again
    // depends on the calls coming one at a time.
    settings.progress = [&](size_t, size_t) { threads.insert(std::this_thread::get_id()); };
    const vorn::studio::Sweep two = vorn::studio::run_sweep(l.model, w, values, settings);
    EXPECT_LE(threads.size(), 2u);
    settings.jobs = 1;
    // The callback is dropped for the second run so that its thread is not added to the set after
    // the count was checked.
    settings.progress = nullptr;
    const vorn::studio::Sweep one = vorn::studio::run_sweep(l.model, w, values, settings);
    for (size_t i = 0; i < values.size(); i++) {
      // Checked before the figures are compared, as a budget too tight for a point could turn it
      // into a refused row.
      ASSERT_TRUE(two.rows[i].solved()) << two.rows[i].refusal;
      EXPECT_SAME_BITS(two.rows[i].throughput[2], one.rows[i].throughput[2]);
    }
  }
}

// The sanitizers reserve more address space than the limit allows.
#if !defined(__SANITIZE_ADDRESS__)

// Linearizer on 60 classes at 3,000 stations takes some 290 MB a point:
// under a 1.3 GB address-space limit a sweep of five points at the default
// --jobs runs as many threads as the 1 GiB budget holds (three) instead
// of running out of memory with five.  The rows are those of one thread
// (the test above).
TEST(SweepRows, AWideLinearizerSweepFitsItsBudgetAtTheDefaultJobs) {
  ScratchDir dir;
  const std::string model = dir.file("wide.json");
  // Joins a letter and a number into names such as s12 or c3. The auto return type drops the
  // reference that += yields, so the caller gets a string of its own and not a reference to a dead
  // temporary.
  const auto named = [](char letter, int i) { return std::string(1, letter) += std::to_string(i); };
  // The node, stream and demand lists are not declared here. Appending to a missing key makes
  // nlohmann::json create it as an array.
  json file{{"model", "wide"}, {"method", "LINEARIZER"}};
  for (int k = 0; k < 3000; k++)
    file["nodes"].push_back({{"name", named('s', k)}, {"sched", "FCFS"}});
  // Each of the 60 classes visits all 3000 stations, which makes 180,000 demands. The remainder by
  // 17 spreads them from 0.001 to 0.017, so neither the classes nor the stations are all alike.
  for (int c = 0; c < 60; c++) {
    file["streams"].push_back({{"name", named('c', c)}, {"class", "BATCH"}, {"population", 2}});
    for (int k = 0; k < 3000; k++)
      file["demands"].push_back({{"node", named('s', k)},
                                 {"stream", named('c', c)},
                                 {"demand", 0.001 * (1 + (7 * k + 13 * c) % 17)}});
  }
  cli_test::write_text(model, file.dump());
  // The limit is set in the shell that starts vorn, so it binds that process and leaves the test
  // program as it was. ulimit counts in units of 1024 bytes, which makes 1,300,000 about 1.33e9
  // bytes. No --jobs is given, since the default is what is being tried.
  const Outcome run = cli_test::vorn_in_shell(
      "ulimit -v 1300000;", {"sweep", model, "--stream", "c0", "--from", "1", "--to", "5",
                              "-f", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json points = json::parse(run.out).at("points");
  ASSERT_EQ(points.size(), 5u);
  // A refused point does not change the exit status, so a status of 0 is not enough. Each point is
  // searched for the mark of a refusal.
  for (const json &point : points) EXPECT_FALSE(point.contains("refused")) << point.dump();
}

#endif  // !defined(__SANITIZE_ADDRESS__)

// Builds the command line that matches a table entry, with the arguments that name the sweep
// first, then its range and then the format. Callers may append further flags.
std::vector<std::string> command_for(const SweepCase &c, const char *format) {
  std::vector<std::string> args{"sweep", example(c.model)};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // exact_number writes text that reads back as the same double. A rounded start would make the
  // command line sweep slightly different values from the library and break the bitwise
  // comparisons. A part of the range that is not set gives no flag, leaving the default to the
  // program.
  if (c.range.from) args.insert(args.end(), {"--from", vorn::exact_number(*c.range.from)});
  if (c.range.to) args.insert(args.end(), {"--to", vorn::exact_number(*c.range.to)});
  if (c.range.step) args.insert(args.end(), {"--step", vorn::exact_number(*c.range.step)});
  args.insert(args.end(), {"--format", format});
  return args;
}

TEST(SweepRows, JobsOptionGivesTheSameOutputAsOneThread) {
  for (const SweepCase &c : kSweeps) {
    SCOPED_TRACE(c.name);
    // The second list is copied from the first before either receives its --jobs flag, so the two
    // commands differ in the thread count alone.
    std::vector<std::string> one = command_for(c, "csv"), many = one;
    one.insert(one.end(), {"--jobs", "1"});
    many.insert(many.end(), {"--jobs", "5"});
    // The third run names no thread count, so the default is held to the same output as the two
    // explicit ones.
    const Outcome a = vorn(one), b = vorn(many), any = vorn(command_for(c, "csv"));
    ASSERT_EQ(a.status, 0) << a.err;
    // The whole text is compared, which covers the order of the rows and the header along with the
    // figures.
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.out, any.out);
  }
}

// The rate of t1 saturates the disk at (1 - 0.3 * 0.5) / 0.6 = 1.4167,
// counting t2's load: the points beyond are rows marked refused, and the
// sweep goes on to its end.
TEST(SweepRows, PointsBeyondSaturationAreRefusedRowsAndTheSweepGoesOn) {
  const Loaded l = load("open.json");
  const vorn::studio::WhatIf w = vorn::studio::what_if_class(l.model, "t1");
  // The values are deliberately not sorted. 1.2 follows the two saturated rates and must still be
  // solved, which shows that a refusal ends neither the sweep nor the work on later points.
  const vorn::studio::Sweep sweep = vorn::studio::run_sweep(l.model, w, {0.5, 1.0, 1.5, 2.0, 1.2});
  ASSERT_EQ(sweep.rows.size(), 5u);
  for (size_t i : {0u, 1u, 4u}) EXPECT_TRUE(sweep.rows[i].solved()) << sweep.rows[i].refusal;
  for (size_t i : {2u, 3u}) {
    EXPECT_FALSE(sweep.rows[i].solved());
    // The row keeps the engine's reason, so a reader learns why the point is empty. Here it must
    // speak of saturation and not of some other refusal.
    EXPECT_NE(sweep.rows[i].refusal.find("saturated"), std::string::npos)
        << sweep.rows[i].refusal;
    // Missing figures are NaN and not 0, since a throughput of 0 is a true result for a class
    // without jobs.
    EXPECT_TRUE(std::isnan(sweep.rows[i].throughput[0]));
  }
  ASSERT_TRUE(sweep.rows[0].bounds);
  // t2 takes 0.3 × 0.5 = 0.15 of the disk, leaving 0.85 for t1 at 0.6 a job. The bound belongs to
  // the row at 0.5, far from saturation, so it describes the model's limit and not the point's own
  // load.
  EXPECT_NEAR(sweep.rows[0].bounds->throughput_upper, (1 - 0.3 * 0.5) / 0.6, 1e-12);

  Outcome run = vorn({"sweep", example("open.json"), "--stream", "t1", "--from", "0.5", "--to",
                      "2", "--step", "0.5", "--format", "csv"});
  // Refused points leave the exit status at 0, because the sweep itself was carried out.
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string header, line;
  std::getline(lines, header);
  EXPECT_EQ(header.substr(header.rfind(',') + 1), "refused");
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  // The rates are 0.5, 1, 1.5 and 2, so rows 0 and 1 are solved and rows 2 and 3 are refused.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].back(), ',');  // solved: the last cell is empty
  // Searching backwards from position 0 is a test for how the line starts. Two commas directly
  // after the value mean that the first figure's cell is empty and does not hold a zero or a NaN.
  EXPECT_EQ(rows[2].rfind("1.5,,", 0), 0u) << rows[2];
  // The reason must name the saturated station, here the disk.
  EXPECT_NE(rows[2].find("Disk"), std::string::npos) << rows[2];
  Outcome text = vorn({"sweep", example("open.json"), "--stream", "t1", "--from", "0.5", "--to",
                       "2", "--step", "0.5"});
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("refused: "), std::string::npos);
}

// --digits sets the text table's decimals, as solve's does; CSV and JSON
// keep every figure in full.
TEST(SweepReports, DigitsSetTheDecimalsOfTheTextTableOnly) {
  const std::vector<std::string> sweep{"sweep", example("central-server.json"), "--stream",
                                       "users", "--from", "1", "--to", "2"};
  // Runs the same sweep with extra flags and returns its output. It uses EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = sweep;
    args.insert(args.end(), extra.begin(), extra.end());
    Outcome run = vorn(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  };
  // Two decimals and none: the figures shrink to 0.18 and 0.62, then to 0 and 1, while the
  // population in the first column stays 1.
  const std::string two = with({"--digits", "2"}), none = with({"--digits", "0"});
  // Population 1: throughput 1 / 5.62, response 0.62; the swept value
  // itself is shown exactly, whatever the decimals.
  EXPECT_NE(two.find("\n         1        0.18      0.62"), std::string::npos) << two;
  EXPECT_NE(none.find("\n         1           0         1"), std::string::npos) << none;
  // Without the flag the table has six decimals, and 1 / 5.62 is shown as 0.177936.
  EXPECT_NE(with({}).find("0.177936"), std::string::npos);
  // For these formats the flag has to be accepted and change nothing, so the two outputs are
  // compared whole.
  for (const char *format : {"csv", "json"})
    EXPECT_EQ(with({"--digits", "2", "--format", format}), with({"--format", format})) << format;
  std::vector<std::string> args = sweep;
  // 17 is the largest number of decimals accepted, so 18 is the first value that is refused.
  args.insert(args.end(), {"--digits", "18"});
  EXPECT_EQ(vorn(args).err,
            "vorn: --digits: Value 18 not in range 0 to 17 (see vorn sweep --help)\n");
}

// The bus is a delay node (ISRV) of demand 1, which the exact method on
// the engine treats as a pure delay: every request takes one time unit.
TEST(SweepRows, FescBusModelHasResponseOneAtEveryPopulation) {
  const vorn::studio::Sweep sweep = sweep_of(kSweeps[5], load("fescmodel-bus.json"));
  ASSERT_EQ(sweep.rows.size(), 9u);
  for (const vorn::studio::SweepRow &r : sweep.rows) {
    // With a response time of 1, Little's law makes the throughput equal to the population: 9
    // requests in the bus give 9 a time unit. The tolerance grows with the value, so it is
    // relative.
    EXPECT_NEAR(r.throughput[0], r.value, 1e-12 * r.value);
    EXPECT_NEAR(r.response_time[0], 1.0, 1e-12) << r.value;
  }
}

// JSON has no way to write infinity or NaN, so such a figure comes out as null. Reading null as
// NaN brings both back as one missing value.
double json_number(const json &j) { return j.is_null() ? NAN : j.get<double>(); }

// The order of the arguments matters: a is the library's figure, which may be infinite or NaN, and
// b is the one read back from JSON, where both have become NaN. Two finite figures still need
// equal bits.
bool same_or_both_missing(double a, double b) {
  return same_bits(a, b) || (!std::isfinite(a) && std::isnan(b));
}

TEST(SweepRows, JsonRowsReadBackAsTheSameDoubles) {
  for (const SweepCase &c : kSweeps) {
    SCOPED_TRACE(c.name);
    const Loaded l = load(c.model);
    // The sweep runs once through the library and once through the program, and the two are
    // compared point by point. That ties the table's two descriptions of each case together.
    const vorn::studio::Sweep sweep = sweep_of(c, l);
    Outcome run = vorn(command_for(c, "json"));
    ASSERT_EQ(run.status, 0) << run.err;
    const json doc = json::parse(run.out);
    EXPECT_EQ(doc["model"], l.model.name());
    // What was swept, by the station and class it belongs to.
    const vorn::studio::WhatIf &w = sweep.what_if;
    // These three parameters belong to a station. The others belong to a class alone, and for them
    // the report's station is null.
    const bool of_station = w.parameter == vorn::studio::Parameter::ServiceTime ||
                            w.parameter == vorn::studio::Parameter::Demand ||
                            w.parameter == vorn::studio::Parameter::Servers;
    // A change of servers belongs to no class, so the key is present with a null value. A reader
    // of the report can rely on the key being there for each parameter.
    EXPECT_EQ(doc["class"], w.parameter == vorn::studio::Parameter::Servers
                                ? json(nullptr)
                                : json(l.model.classes()[w.cls].name));
    EXPECT_EQ(doc["station"],
              of_station ? json(l.model.stations()[w.station].name) : json(nullptr));
    // The second class exists for a mix alone, and for other sweeps the key is left out and not
    // set to null.
    if (w.parameter == vorn::studio::Parameter::Mix)
      EXPECT_EQ(doc["second_class"], l.model.classes()[w.second].name);
    else
      EXPECT_FALSE(doc.contains("second_class"));
    // The report speaks of classes and stations. These keys are words of the model file and the
    // command line and must not slip into it.
    for (const char *key : {"stream", "node", "second_stream"})
      EXPECT_FALSE(doc.contains(key)) << key;
    ASSERT_EQ(doc["points"].size(), sweep.rows.size());
    for (size_t i = 0; i < sweep.rows.size(); i++) {
      const json &j = doc["points"][i];
      const vorn::studio::SweepRow &r = sweep.rows[i];
      EXPECT_SAME_BITS(j["value"].get<double>(), r.value);
      ASSERT_EQ(j["classes"].size(), l.model.class_count());
      for (size_t s = 0; s < l.model.class_count(); s++) {
        EXPECT_EQ(j["classes"][s]["class"], l.model.classes()[s].name);
        EXPECT_SAME_BITS(j["classes"][s]["throughput"].get<double>(), r.throughput[s]);
        // An idle class has no response time. It is NaN in the row and null in the report, so it
        // has to be tested before the number is read.
        if (std::isnan(r.response_time[s]))
          EXPECT_TRUE(j["classes"][s]["response"].is_null());
        else
          EXPECT_SAME_BITS(j["classes"][s]["response"].get<double>(), r.response_time[s]);
      }
      ASSERT_EQ(j["utilization"].size(), l.model.station_count());
      for (size_t k = 0; k < l.model.station_count(); k++) {
        EXPECT_EQ(j["utilization"][k]["station"], l.model.stations()[k].name);
        EXPECT_SAME_BITS(j["utilization"][k]["utilization"].get<double>(), r.utilization[k]);
        EXPECT_SAME_BITS(j["utilization"][k]["queue_length"].get<double>(), r.queue_length[k]);
      }
      // Bounds are given for one class at most, and the presence of the key must agree with the
      // library for each point, not just for the document.
      EXPECT_EQ(j.contains("bounds"), sweep.bounded_class.has_value());
      if (!sweep.bounded_class) continue;
      // The bounded class's throughput is repeated at the level of the point, beside its bounds,
      // and must be the same double as in the list of classes.
      EXPECT_SAME_BITS(j["throughput"].get<double>(), r.throughput[*sweep.bounded_class]);
      ASSERT_TRUE(r.bounds);
      // Bounds go through the lenient comparison because a bound may be infinite, which JSON turns
      // into null.
      EXPECT_TRUE(same_or_both_missing(r.bounds->throughput_upper,
                                       json_number(j["bounds"]["throughput_upper"])));
      EXPECT_TRUE(same_or_both_missing(r.bounds->response_lower,
                                       json_number(j["bounds"]["response_lower"])));
    }
  }
}

std::vector<std::string> split(const std::string &line, char by) {
  // Starts with one empty field, so the result has at least one entry even for empty text. Text
  // that ends in the separator gives an empty last field: "a,b," becomes "a", "b" and "". The
  // tests use this to see a final newline and an empty last cell.
  std::vector<std::string> fields(1);
  for (char ch : line) {
    if (ch == by)
      fields.emplace_back();
    else
      fields.back() += ch;
  }
  return fields;
}

TEST(SweepRows, CsvHasOneRowPerValueWithEveryStreamAndNode) {
  const SweepCase &c = kSweeps[0];  // a lone closed stream: balanced bounds too
  const Loaded l = load(c.model);
  const vorn::studio::Sweep sweep = sweep_of(c, l);
  Outcome run = vorn(command_for(c, "csv"));
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> lines = split(run.out, '\n');
  // The empty last piece shows that the output ends in a newline. It is removed before the rows
  // are counted.
  ASSERT_EQ(lines.back(), "");
  lines.pop_back();
  ASSERT_EQ(lines.size(), 1 + sweep.rows.size());
  EXPECT_EQ(lines[0],
            "population,throughput(users),response(users),utilization(CPU),queue_length(CPU),"
            "utilization(Disk1),queue_length(Disk1),utilization(Disk2),queue_length(Disk2),"
            "throughput_bound,response_bound,throughput_balanced_lower,"
            "response_balanced_upper,refused");
  for (size_t i = 0; i < sweep.rows.size(); i++) {
    const std::vector<std::string> f = split(lines[i + 1], ',');
    // Fourteen cells: the value, two figures of the one class, two for each of the three stations,
    // four bounds and the refusal. An empty cell at the end is still counted, thanks to the way
    // split works.
    ASSERT_EQ(f.size(), 14u);
    const vorn::studio::SweepRow &r = sweep.rows[i];
    // Listed in the order of the header above, with the upper throughput bound and the lower
    // response bound ahead of the balanced pair.
    const double expected[] = {r.value,          r.throughput[0],   r.response_time[0],
                               r.utilization[0], r.queue_length[0], r.utilization[1],
                               r.queue_length[1], r.utilization[2], r.queue_length[2],
                               r.bounds->throughput_upper, r.bounds->response_lower,
                               r.bounds->throughput_lower, r.bounds->response_upper};
    // The text of each cell is read back and compared by its bits, so CSV must carry enough digits
    // to restore the double. The fourteenth cell is text and is checked apart.
    for (size_t k = 0; k < 13; k++) EXPECT_SAME_BITS(std::strtod(f[k].c_str(), nullptr), expected[k]);
    EXPECT_EQ(f[13], "");
  }
  // Both streams of a mix, with the populations each β gives.
  Outcome mix = vorn(command_for(kSweeps[9], "csv"));
  ASSERT_EQ(mix.status, 0) << mix.err;
  EXPECT_EQ(mix.out.substr(0, mix.out.find('\n')),
            "beta,population(a),population(b),throughput(a),response(a),throughput(b),"
            "response(b),utilization(n0),queue_length(n0),utilization(n1),queue_length(n1),"
            "utilization(n2),queue_length(n2),refused");
  // A β of 0.5 on a total of 6 gives 3 jobs to each class, and the row shows both counts next to
  // β.
  EXPECT_NE(mix.out.find("\n0.5,3,3,"), std::string::npos);
}

TEST(SweepRows, TextHasAHeadingColumnTitlesUnitsAndOneRowPerValue) {
  Outcome run = vorn({"sweep", example("open.json"), "--stream", "t1", "--from", "0.1", "--to",
                      "0.5", "--step", "0.1"});
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> lines = split(run.out, '\n');
  lines.pop_back();
  // A heading and a blank line, two lines of column titles, one line of units and five rows.
  ASSERT_EQ(lines.size(), 2u + 2 + 1 + 5);
  EXPECT_EQ(lines[0],
            "Sweep of the arrival rate of class \"t1\" in model \"Open transactions\", "
            "solved by CANON (work in Job, time in Sec)");
  EXPECT_EQ(lines[1], "");
  // The position found shows the padding in front of "Rate": three spaces right-align it in a
  // column seven characters wide.
  EXPECT_EQ(lines[2].find("Rate  Throughput  Response  Throughput  Response  Utilization"), 3u);
  // The names of the classes and the station stand in a second title line under their figures. The
  // offset of 17 is where the first class column's text begins.
  EXPECT_EQ(lines[3].find("t1        t1          t2        t2          CPU"), 17u);
  EXPECT_NE(lines[4].find("Job/Sec"), std::string::npos);
  // Numbers right-aligned under "Rate" in the column its unit sets.
  EXPECT_EQ(lines[5].substr(0, 7), "    0.1");
  EXPECT_EQ(lines[9].substr(0, 7), "    0.5");
  // The heading names what is swept by its station and class.
  const std::pair<std::vector<std::string>, std::string> headings[] = {
      {{"sweep", example("central-server.json"), "--servers", "Disk1", "--from", "1", "--to",
        "3"},
       "Sweep of the servers of station \"Disk1\" in model \"Central server\", solved by "
       "EXACT (work in Job, time in Sec)"},
      {{"sweep", example("central-server.json"), "--stream", "users", "--from", "1", "--to",
        "3"},
       "Sweep of the population of class \"users\" in model \"Central server\", solved by "
       "EXACT (work in Job, time in Sec)"},
      {{"sweep", example("two-class.json"), "--node", "n1", "--stream", "a", "--from", "0.1",
        "--to", "0.2"},
       "Sweep of the service time of class \"a\" at station \"n1\" in model \"Two classes\", "
       "solved by EXACT (work in Job, time in Sec)"},
      {{"sweep", example("two-class.json"), "--mix", "a,b", "--total", "6"},
       "Sweep of the mix of classes \"a\" and \"b\" at a total of 6 in model \"Two "
       "classes\", solved by EXACT (work in Job, time in Sec)"},
  };
  // The heading is compared as a whole line, so the wording for each kind of sweep is fixed here,
  // with the method and the units at its end.
  for (const auto &[args, heading] : headings) {
    SCOPED_TRACE(heading);
    Outcome sweep = vorn(args);
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    EXPECT_EQ(sweep.out.substr(0, sweep.out.find('\n')), heading);
  }
}

// ---- bounds ----------------------------------------------------------------

// A lone closed stream, solved exactly at populations 1 to 60.
struct BoundModel {
  const char *name;
  double think;
  // One demand for each station, in station order. The stations are named n0, n1 and so on after
  // their position.
  std::vector<double> demands;
  // When it is given it needs one entry for each demand, since both lists are read with the same
  // index.
  std::vector<bool> delay;  // none when empty
};

// Builds a model with a single closed class "u" over the given stations. The stations and the
// class are added first and the demands afterwards, because a demand refers to both by index.
vorn::Model lone_stream(const BoundModel &m) {
  vorn::Model model(m.name);
  for (size_t k = 0; k < m.demands.size(); k++) {
    std::string node = std::to_string(k);
    node.insert(0, 1, 'n');  // not "n" + ...: GCC 12 warns falsely of overlap there
    // The test for an empty list comes first, so a model without delays does not index into it.
    if (!m.delay.empty() && m.delay[k])
      model.add_delay(node);
    else
      model.add_queue(node);
  }
  // The population of 1 is a placeholder, because the sweep replaces it at each point.
  model.add_closed("u", 1, m.think);
  for (size_t k = 0; k < m.demands.size(); k++) model.set_demand(k, 0, m.demands[k]);
  return model;
}

const BoundModel kBoundModels[] = {
    {"terminals", 5.0, {0.2, 0.3, 0.12}, {}},
    {"batch", 0.0, {0.05, 0.4, 0.1, 0.25}, {}},
    {"long think", 40.0, {0.5, 0.05, 0.05}, {}},
    {"idle queue", 2.0, {0.3, 0.0, 0.1}, {}},
    {"two delays", 1.0, {0.2, 0.6, 0.3}, {false, true, true}},
    {"balanced", 0.0, {0.25, 0.25, 0.25, 0.25}, {}},
};

// Allows a relative excess of 1e-12. Where a bound and the solution are equal in theory, as with a
// single job, rounding can put either one a bit above the other, and a strict comparison would
// then fail.
void expect_at_most(double low, double high) {
  EXPECT_LE(low, high * (1 + 1e-12)) << low << " > " << high;
}

TEST(Bounds, EveryRowsBoundsBracketItsExactSolution) {
  for (const BoundModel &m : kBoundModels) {
    SCOPED_TRACE(m.name);
    const vorn::Model model = lone_stream(m);
    const vorn::studio::WhatIf w = vorn::studio::what_if_class(model, "u");
    vorn::studio::SweepSettings settings;
    // The exact method is named outright, because an approximate solution could lie outside bounds
    // that are true of the exact one.
    settings.options.method = vorn::Method::Exact;
    // From 1 to 60 jobs the models pass from light load to heavy load, so both parts of the
    // asymptotic bounds come into play.
    const vorn::studio::Sweep sweep = vorn::studio::run_sweep(model, w, vorn::studio::sweep_values(w, {1, 60, 1.0}), settings);
    for (const vorn::studio::SweepRow &r : sweep.rows) {
      SCOPED_TRACE(r.value);
      ASSERT_TRUE(r.bounds);
      // X and R are the solved throughput and response time, held between the lower and upper
      // bound of the same row.
      const double X = r.throughput[0], R = r.response_time[0];
      expect_at_most(r.bounds->throughput_lower, X);
      expect_at_most(X, r.bounds->throughput_upper);
      expect_at_most(r.bounds->response_lower, R);
      expect_at_most(R, r.bounds->response_upper);
    }
  }
}

// ---- the chart -------------------------------------------------------------

// Reads an SVG file with Python's XML parser and describes it as JSON: the
// root, its size, each element with an id (with the points of the
// polylines in it), the text, the legend texts with their x, and whether
// anything refers outside the file or holds a coordinate that is not a
// finite number.
const char kDescribeSvg[] = R"(
import json, math, re, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
ns = '{http://www.w3.org/2000/svg}'
ids = {}
external = False
finite = True
number = re.compile(r'[-+]?[0-9.]+(?:e[-+]?[0-9]+)?$')
for e in root.iter():
    for k, v in e.attrib.items():
        if k.endswith('href') or 'url(' in v:
            external = True
        if k in ('x', 'y', 'x1', 'y1', 'x2', 'y2', 'cx', 'cy', 'width', 'height'):
            finite = finite and bool(number.match(v)) and math.isfinite(float(v))
        if k == 'points':
            for pair in v.split():
                finite = finite and all(number.match(c) and math.isfinite(float(c))
                                        for c in pair.split(','))
    if e.tag in (ns + 'image', ns + 'use', ns + 'script', ns + 'foreignObject'):
        external = True
    if 'id' in e.attrib:
        pairs = [pair.split(',') for p in e.iter(ns + 'polyline')
                 for pair in p.attrib.get('points', '').split()]
        ys = [float(pair[1]) for pair in pairs]
        ids[e.attrib['id']] = {'tag': e.tag.replace(ns, ''),
                               'class': e.attrib.get('class', '').split(),
                               'points': len(pairs),
                               'polylines': len(list(e.iter(ns + 'polyline'))),
                               'paths': len(list(e.iter(ns + 'path'))),
                               'highest': min(ys) if ys else None,
                               'text': ''.join(e.itertext()),
                               'texts': [[''.join(t.itertext()), float(t.attrib['x']),
                                          float(t.attrib['y'])] for t in e.iter(ns + 'text')]}
        for k in ('x1', 'y1', 'x2', 'y2', 'y', 'height'):
            if k in e.attrib:
                ids[e.attrib['id']][k] = float(e.attrib[k])
texts = [''.join(t.itertext()) for t in root.iter(ns + 'text')]
legend = [{'x': float(t.attrib['x']), 'text': ''.join(t.itertext())}
          for g in root.iter(ns + 'g') if g.attrib.get('class') == 'legend'
          for t in g.iter(ns + 'text')]
print(json.dumps({'root': root.tag, 'ids': ids, 'texts': texts, 'legend': legend,
                  'width': float(root.attrib['width']),
                  'height': float(root.attrib['height']),
                  'title': root.find(ns + 'title').text,
                  'external': external, 'finite': finite}))
)";

json describe_svg(const std::string &path) {
  // The script is passed on the command line and the path reaches it as its first argument. A file
  // that is not well-formed makes the parser raise an error, which shows as a non-zero exit
  // status.
  Outcome run = cli_test::run("python3", {"-c", kDescribeSvg, path});
  if (run.status != 0) ADD_FAILURE() << "the XML parser refused " << path << ": " << run.err;
  // A null result stands for a chart that could not be read. The failure is already recorded by
  // then, and callers check for null before they look anything up.
  return run.status == 0 ? json::parse(run.out) : json();
}

// Matches a whole text element and not a part of one, so a label that had gained or lost a word
// would not be found.
bool mentions(const json &texts, const std::string &text) {
  for (const json &t : texts)
    if (t.get<std::string>() == text) return true;
  return false;
}

// Counts the elements whose class list contains "bound" anywhere. The chart test compares the
// count with its list of expected bounds, so an extra one is noticed as well as a missing one.
size_t bound_count(const json &svg) {
  size_t bounds = 0;
  for (const auto &[id, element] : svg["ids"].items()) {
    const json &cls = element["class"];
    bounds += std::find(cls.begin(), cls.end(), "bound") != cls.end();
  }
  return bounds;
}

// The legend fits in the picture: 7.5 pixels a character is wider than
// the sans-serif glyphs at 12 pixels.
void expect_legend_inside(const json &svg) {
  for (const json &entry : svg["legend"]) {
    const std::string text = entry["text"];
    size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped. The sign ≤ takes
    // three bytes but counts as one character.
    for (unsigned char ch : text) chars += (ch & 0xc0) != 0x80;
    // The text starts at x, so a legend entry of 40 characters needs 300 pixels to the right of
    // it.
    EXPECT_LE(entry["x"].get<double>() + chars * 7.5, svg["width"].get<double>()) << text;
  }
}

// Runs vorn with a chart and reads the chart back; `panels` empty for the
// default.
json chart_of(const std::vector<std::string> &sweep_args, const std::string &path,
              const std::string &panels = "") {
  std::vector<std::string> args = sweep_args;
  args.insert(args.end(), {"--svg", path});
  if (!panels.empty()) args.insert(args.end(), {"--panels", panels});
  // The program runs under a limit of 60 seconds. A chart whose drawing does not end is then
  // killed and reported as status 124, and the test run does not hang with it.
  Outcome run = cli_test::run("timeout", [&] {
    std::vector<std::string> a{"60", VORN_BIN};
    a.insert(a.end(), args.begin(), args.end());
    return a;
  }());
  EXPECT_EQ(run.status, 0) << run.err;  // 124: it did not end
  // Without a chart there is nothing to describe, so the caller gets the same null as for a file
  // the parser refused.
  if (run.status != 0) return json();
  return describe_svg(path);
}

TEST(SweepChart, HoldsEverySeriesAndTheBoundsWithAxesAndLegend) {
  struct Case {
    SweepCase sweep;
    std::string panels;
    std::vector<std::string> series;
    std::vector<std::string> bounds;
    std::vector<std::string> labels;
    std::string bound_point;  // where the legend's bound values hold
  };
  // The quoted figures agree with one another: with 1/Dmax = 3.333, D = 0.62 and a think time of
  // 5, N* is 5.62 × 3.333 = 18.73. The cases with a null what-if go through the command line
  // alone, and the mix expects no bounds at all.
  const Case cases[] = {
      {kSweeps[0],
       "",
       {"throughput-0", "response-0"},
       {"throughput-asymptotic", "response-asymptotic", "throughput-balanced",
        "response-balanced"},
       {"Throughput (Job/Sec)", "Response time (Sec)", "Population (Job)",
        "Upper bound (asymptotic, balanced), X \u2264 1/Dmax = 3.333 Job/Sec",
        "Lower bound (balanced)", "Lower bound (asymptotic, balanced), R \u2265 D = 0.62 Sec",
        "Upper bound (balanced)", "users",
        "Optimal population N* = 18.73"},
       "population 30"},
      {kSweeps[3],
       "throughput,response,utilization,queue",
       {"throughput-0", "throughput-3", "response-2", "utilization-0", "queue-0"},
       {"throughput-asymptotic", "response-asymptotic"},
       {"Throughput (Reqs/Cycs)", "Response time (Cycs)", "Population (Reqs)", "Utilization (%)",
        "Queue length (Reqs)", "Upper bound (asymptotic), X \u2264 1/Dmax = 0.05 Reqs/Cycs",
        "Lower bound (asymptotic), R \u2265 D = 21 Cycs"},
       "population 5"},
      {{"open", "open.json", {"--stream", "t1"}, nullptr, {0.1, 1.0, std::nullopt}},
       "response",
       {"response-0", "response-1"},
       {"response-asymptotic", "response-saturation"},
       {"Arrival rate (Job/Sec)", "Minimum response (sum of demands) D = 1.3 Sec", "t1", "t2"},
       "arrival rate 1"},
      // The axis reaches on to the saturation rate 2.5 when it is near.
      {{"saturated", "", {"--stream", "tx"}, nullptr, {0.5, 2.0, 0.5}},
       "",
       {"throughput-0", "response-0"},
       {"throughput-asymptotic", "response-asymptotic", "throughput-saturation",
        "response-saturation"},
       {"Saturation rate \u03bb = 2.5 Job/Sec", "Saturation throughput, X \u2264 2.5 Job/Sec"},
       "arrival rate 2"},
      {kSweeps[9], "utilization", {"utilization-0", "utilization-2"}, {},
       {"Beta: share of the total in \"a\""},
       ""},
  };
  ScratchDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sweep.name);
    const std::string path = dir.file("chart.svg");
    std::vector<std::string> args = command_for(c.sweep, "csv");
    // The "saturated" case has no example file, so its model path, the second argument, is
    // replaced by one from the test data.
    if (std::string(c.sweep.name) == "saturated") args[1] = cli_test::data_file("refused/saturated.json");
    const json svg = chart_of(args, path, c.panels);
    ASSERT_FALSE(svg.is_null());
    EXPECT_EQ(svg["root"], "{http://www.w3.org/2000/svg}svg");
    // The picture must stand by itself: no links, images or scripts, and nothing fetched from
    // outside.
    EXPECT_FALSE(svg["external"].get<bool>());
    EXPECT_TRUE(svg["finite"].get<bool>());
    for (const std::string &series : c.series) {
      ASSERT_TRUE(svg["ids"].contains(series)) << series;
      // The class must be exactly "series" and nothing more, which is also what the text searches
      // further down rely on.
      EXPECT_EQ(svg["ids"][series]["class"], json::array({"series"}));
      EXPECT_GE(svg["ids"][series]["points"].get<size_t>(), 1u);
    }
    // Together with the check of each id below, an equal count means that the chart holds these
    // bounds and no others.
    EXPECT_EQ(bound_count(svg), c.bounds.size());
    for (const std::string &id : c.bounds) {
      ASSERT_TRUE(svg["ids"].contains(id)) << id;
      // Just the first word is fixed, so a bound may carry further words in its class for its
      // style.
      EXPECT_EQ(svg["ids"][id]["class"][0], "bound") << id;
    }
    for (const std::string &label : c.labels) EXPECT_TRUE(mentions(svg["texts"], label)) << label;
    // The note on where the bound values hold makes sense only beside bounds, so a chart without
    // them must not show it.
    if (c.bound_point.empty())
      EXPECT_FALSE(svg["ids"].contains("bound-point"));
    else
      EXPECT_EQ(svg["ids"]["bound-point"]["text"],
                "bound values at the last point of the sweep: " + c.bound_point);
    expect_legend_inside(svg);
  }
}

// The stroke of each series of the chart, by its id: colour and dashes.
std::map<std::string, std::string> series_strokes(const std::string &svg) {
  // Searches the text and not a parsed tree, so it depends on how the chart is written: the id
  // first, then the class, then a line break, with the stroke ahead of the points.
  std::map<std::string, std::string> strokes;
  const std::string open = "<g id=\"";
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    const std::size_t id_end = svg.find('"', at + open.size());
    const std::string id = svg.substr(at + open.size(), id_end - at - open.size());
    // The 18 characters are the quote that closes the id, the class attribute, the bracket and the
    // line break. Groups of another kind, such as bounds, fail the match and are passed over.
    if (svg.compare(id_end, 18, "\" class=\"series\">\n") != 0) continue;
    const std::size_t stroke = svg.find("stroke=\"", id_end);
    const std::size_t end = svg.find(" points=", stroke);
    // Takes everything from the stroke attribute up to the points, which holds the colour and any
    // dashes. Two series that look alike therefore give equal strings.
    strokes[id] = svg.substr(stroke, end - stroke);
  }
  return strokes;
}

TEST(SweepChart, ThirtyClassesAndStationsAreToldApart) {
  vorn::Model m("many");
  // The delay station is added first and so has index 0, and the queues follow as 1 to 29. The
  // test below relies on that order when it builds the ids.
  const std::size_t think = m.add_delay("think");
  for (int k = 0; k < 29; k++) m.add_queue(std::string(1, 'q') + std::to_string(k));
  for (int c = 0; c < 30; c++) {
    const std::size_t cls = m.add_closed(std::string(1, 'c') + std::to_string(c), 1);
    m.set_demand(think, cls, 1);
    // Spreads the thirty classes over the 29 queues, so class 29 shares the first queue with class
    // 0. The demands rise from 0.01 to 0.30.
    m.set_demand(1 + c % 29, cls, 0.01 * (c + 1));
  }
  const vorn::studio::WhatIf what_if = vorn::studio::what_if_class(m, "c0");
  const vorn::studio::Sweep sweep = vorn::studio::run_sweep(m, what_if, {1, 2});
  vorn::studio::ChartOptions options;
  options.panels = {vorn::studio::ChartPanel::Throughput, vorn::studio::ChartPanel::Utilization};
  const auto strokes = series_strokes(vorn::studio::sweep_svg(sweep, {}, options));
  std::set<std::string> classes, stations;
  for (int i = 0; i < 30; i++) {
    // Looking up with at() throws if a series is missing, so a class without a line fails the test
    // and is not quietly left out of the count.
    classes.insert(strokes.at("throughput-" + std::to_string(i)));
    // Station 0 is a delay and is drawn under an id that starts with "delay-". The other 29 are
    // utilizations.
    stations.insert(strokes.at((i == 0 ? "delay-" : "utilization-") + std::to_string(i)));
  }
  // A set keeps one copy of equal strokes, so a size of 30 means that no two lines of the panel
  // look the same.
  EXPECT_EQ(classes.size(), 30u);
  EXPECT_EQ(stations.size(), 30u);
  // The delay station is dashed unlike any queue, the first queue as the first class.
  EXPECT_NE(strokes.at("delay-0"), strokes.at("throughput-0"));
  EXPECT_EQ(strokes.at("utilization-1"), strokes.at("throughput-1"));
}

// The points of a series of the chart, by its id.
std::string series_points(const std::string &svg, const std::string &id) {
  // Returns the points attribute of one series as text, or nothing if the series is not there.
  // Equal strings mean lines drawn at the same coordinates.
  const std::size_t at = svg.find("<g id=\"" + id + "\" class=\"series\">");
  if (at == std::string::npos) return "";
  const std::size_t points = svg.find(" points=\"", at);
  // The 9 steps over the name, the equals sign and the opening quote, so the search finds the
  // quote that ends the list.
  return svg.substr(points, svg.find('"', points + 9) - points);
}

// Methods compared: each one's series over the sweep's own, named by its
// method in the legend, drawn where its figures lie on the same axes.
TEST(SweepChart, ComparedMethodsAreSeriesOfTheirOwn) {
  vorn::Model m("two");
  const std::size_t cpu = m.add_queue("CPU"), disk = m.add_queue("Disk");
  for (int c = 0; c < 2; c++) {
    const std::size_t cls = m.add_closed("c" + std::to_string(c), 3);
    // Class c0 has demands 0.1 and 0.3 and class c1 has 0.2 and 0.15, so they differ in which
    // station is their slower one.
    m.set_demand(cpu, cls, 0.1 * (c + 1));
    m.set_demand(disk, cls, 0.3 / (c + 1));
  }
  const vorn::studio::WhatIf what_if = vorn::studio::what_if_class(m, "c0");
  vorn::studio::SweepSettings approx;
  approx.options.method = vorn::Method::Schweitzer;
  const vorn::studio::Sweep exact = vorn::studio::run_sweep(m, what_if, {1, 2, 3});
  const vorn::studio::Sweep other = vorn::studio::run_sweep(m, what_if, {1, 2, 3}, approx);
  vorn::studio::SweepLabels labels;
  labels.method = "EXACT";
  vorn::studio::ChartOptions options;
  // Drawn before anything is compared and kept, as the reference for the last check of the test.
  const std::string alone = vorn::studio::sweep_svg(exact, labels, options);
  // The list holds pointers, so both sweeps must outlive the drawing. Position decides the ids:
  // the approximate sweep gets the suffix -1 and the exact one -2.
  options.compared = {{"APPROX", &other}, {"EXACT", &exact}};
  const std::string svg = vorn::studio::sweep_svg(exact, labels, options);
  for (const char *legend : {"c0 (EXACT)", "c1 (APPROX)"})
    EXPECT_NE(svg.find(std::string(">") + legend + "<"), std::string::npos) << legend;
  for (const std::string panel : {"throughput-", "response-"})
    for (const std::string cls : {"0", "1"}) {
      SCOPED_TRACE(panel + cls);
      // The second compared sweep is the charted sweep itself. Its lines must fall on the same
      // points, which shows that compared series share the axes of the main ones.
      EXPECT_EQ(series_points(svg, panel + cls + "-2"), series_points(svg, panel + cls));
      // The approximate figures differ from the exact ones, so their line must lie elsewhere, and
      // the next check asks that it look different too.
      EXPECT_NE(series_points(svg, panel + cls + "-1"), series_points(svg, panel + cls));
      EXPECT_NE(series_strokes(svg).at(panel + cls + "-1"), series_strokes(svg).at(panel + cls));
    }
  // Nothing compared: the sweep's chart alone, to the byte.
  options.compared.clear();
  EXPECT_EQ(vorn::studio::sweep_svg(exact, labels, options), alone);
}

TEST(SweepChart, RefusedPointsLeaveGapsAndTheRestIsDrawn) {
  ScratchDir dir;
  const std::string path = dir.file("gap.svg");
  // Eight rates are asked for and four are refused, yet the program must end well and draw the
  // rest.
  const json svg = chart_of({"sweep", cli_test::data_file("refused/saturated.json"), "--stream",
                             "tx", "--from", "0.5", "--to", "4", "--step", "0.5"},
                            path);
  ASSERT_FALSE(svg.is_null());
  // 0.5 to 2; from 2.5 on the disk is saturated (at exactly 100 % too).
  EXPECT_EQ(svg["ids"]["throughput-0"]["points"], 4);
  EXPECT_TRUE(svg["finite"].get<bool>());
}

// Ranges that once never ended (the tick loop), and ranges of every size.
TEST(SweepChart, AxesTerminateAndStayFiniteForAnyRange) {
  struct Case {
    const char *model, *stream, *from, *to;
  };
  // 0.3 and 0.30000000000000004 are neighbouring doubles, so a tick step smaller than the gap
  // between them would add nothing and a loop would not move on. The range from 4.9e-324 starts at
  // the smallest positive double, and 0.25 to 0.25 has no width at all.
  const Case cases[] = {
      {"open.json", "t1", "0.3", "0.30000000000000004"},
      {"open.json", "t1", "1e-300", "1e-299"},
      {"open.json", "t1", "4.9e-324", "1e-320"},
      {"open.json", "t1", "0.25", "0.25"},
      {"central-server.json", "users", "999999", "1000000"},
  };
  ScratchDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.from) + ".." + c.to);
    const std::string path = dir.file("axis.svg");
    const json svg = chart_of({"sweep", example(c.model), "--stream", c.stream, "--from", c.from,
                               "--to", c.to, "--format", "csv"},
                              path);
    ASSERT_FALSE(svg.is_null());
    EXPECT_TRUE(svg["finite"].get<bool>());
    // At least one point, because how many distinct values fit into such narrow ranges is not what
    // matters here.
    EXPECT_GE(svg["ids"]["throughput-0"]["points"].get<size_t>(), 1u);
  }
}

// A demand near the largest double: figures overflow at some points (the
// engine refuses those), the others are drawn on finite axes.
TEST(SweepChart, HugeDemandsGiveFiniteCoordinates) {
  ScratchDir dir;
  const std::string model = dir.file("huge.json"), chart = dir.file("huge.svg");
  // One job needs 1.78e308 + 1 time units, which is still a finite double. Two jobs need about
  // twice that, which is beyond the largest double of about 1.80e308.
  cli_test::write_text(model, R"({
    "model": "huge",
    "nodes": [ { "name": "n", "sched": "FCFS" }, { "name": "m", "sched": "FCFS" } ],
    "streams": [ { "name": "s", "class": "BATCH", "population": 1 } ],
    "demands": [ { "node": "n", "stream": "s", "demand": 1.78e308 },
                 { "node": "m", "stream": "s", "demand": 1 } ],
    "method": "EXACT"
  })");
  for (const char *panels : {"throughput,response,utilization,queue"}) {
    const json svg = chart_of({"sweep", model, "--stream", "s", "--from", "1", "--to", "3"},
                              chart, panels);
    ASSERT_FALSE(svg.is_null());
    EXPECT_TRUE(svg["finite"].get<bool>());
    // The parser checks the coordinate attributes. The raw text is searched as well, so that a
    // label or a path holding such a word is found too.
    EXPECT_EQ(cli_test::slurp(chart).find("nan"), std::string::npos);
    EXPECT_EQ(cli_test::slurp(chart).find("inf"), std::string::npos);
  }
  // The demand itself is swept from 0 up to nearly the largest double, so the axis of the swept
  // values has to cope with that span as well.
  const json svg = chart_of({"sweep", model, "--node", "n", "--stream", "s", "--from", "0",
                             "--to", "1.78e308"},
                            chart);
  ASSERT_FALSE(svg.is_null());
  EXPECT_TRUE(svg["finite"].get<bool>());
}

// Names go into the chart as text: markup stays text, and characters XML
// cannot hold are replaced.
TEST(SweepChart, AnyNameGivesValidXml) {
  ScratchDir dir;
  const std::string model = dir.file("odd.json"), chart = dir.file("odd.svg");
  cli_test::write_text(model, R"({
    "model": "<b>&\"'\uffff\ufffe",
    "nodes": [ { "name": "x<y\uffff", "sched": "FCFS" } ],
    "streams": [ { "name": "s&t\ufffe", "class": "BATCH", "population": 1 } ],
    "demands": [ { "node": "x<y\uffff", "stream": "s&t\ufffe", "demand": 0.5 } ],
    "method": "EXACT"
  })");
  // The class is named here with the UTF-8 bytes of U+FFFE, the same character that the file
  // writes as a JSON escape. The lookup has to match the original name, so the replacement may
  // happen only when the chart is written.
  const json svg = chart_of({"sweep", model, "--stream", "s&t\xef\xbf\xbe", "--from", "1", "--to",
                             "3"},
                            chart, "throughput,queue");
  ASSERT_FALSE(svg.is_null());
  // What a reader of the chart sees after XML decoding: the markup is back as plain characters,
  // and each character that XML forbids has become U+FFFD.
  const std::string title =
      "<b>&\"'\ufffd\ufffd: population of class \"s&t\ufffd\", EXACT";
  EXPECT_EQ(svg["title"], title);
  EXPECT_TRUE(mentions(svg["texts"], title));
  EXPECT_TRUE(mentions(svg["texts"], "x<y\ufffd"));
}

TEST(SweepChart, EscapingKeepsTextAndReplacesWhatXmlCannotHold) {
  struct Case {
    std::string in, out;
  };
  // Tab and newline are control characters that XML allows, so they stay, while the bell is
  // replaced. U+FFFF is well-formed UTF-8 and becomes one replacement for its three bytes. Bytes
  // that are not valid UTF-8 are replaced one by one: an overlong slash gives two, a surrogate
  // three, and a code beyond U+10FFFF four.
  const Case cases[] = {
      {"a<b>&\"'c", "a&lt;b&gt;&amp;&quot;&apos;c"},
      {"tab\tnew\nline", "tab\tnew\nline"},
      {"bell\x07", "bell\ufffd"},
      {"\xef\xbf\xbf and \xef\xbf\xbe", "\ufffd and \ufffd"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"cut \xc3", "cut \ufffd"},
      {"stray \x80\xbf", "stray \ufffd\ufffd"},
      {"overlong \xc0\xaf", "overlong \ufffd\ufffd"},
      {"surrogate \xed\xa0\x80", "surrogate \ufffd\ufffd\ufffd"},
      {"beyond \xf4\x90\x80\x80", "beyond \ufffd\ufffd\ufffd\ufffd"},
  };
  for (const Case &c : cases) EXPECT_EQ(vorn::studio::xml_escape(c.in), c.out) << c.in;
}

TEST(SweepChart, ALongNameIsCutInTheLegendButKeptInTheTitle) {
  ScratchDir dir;
  const std::string model = dir.file("long.json"), chart = dir.file("long.svg");
  // At the 7.5 pixels a character that the legend check assumes, 300 characters would need 2250
  // pixels.
  const std::string name(300, 'n');
  // The name is spliced between pieces of raw string, in the node and again in the demand, and
  // both copies must agree for the demand to find its station.
  cli_test::write_text(model, R"({"model": "m", "nodes": [{"name": ")" + name +
                                  R"(", "sched": "FCFS"}], "streams": [{"name": "s", "class": )"
                                  R"("BATCH", "population": 1}], "demands": [{"node": ")" +
                                  name + R"(", "stream": "s", "demand": 0.5}], "method": "EXACT"})");
  const json svg = chart_of({"sweep", model, "--stream", "s", "--from", "1", "--to", "3"}, chart,
                            "utilization");
  ASSERT_FALSE(svg.is_null());
  expect_legend_inside(svg);
  // Forty characters and an ellipsis remain in the chart's text.
  EXPECT_TRUE(mentions(svg["texts"],
                       std::string(40, 'n') + "\u2026"));
}

TEST(SweepChart, PanelsAreChosenOnceEachInTheirOrder) {
  // The panels come back in the order they are asked for, not in a fixed one, so the user decides
  // which stands first.
  EXPECT_EQ(vorn::studio::chart_panels("queue,throughput"),
            (std::vector<vorn::studio::ChartPanel>{vorn::studio::ChartPanel::QueueLength,
                                           vorn::studio::ChartPanel::Throughput}));
  EXPECT_EQ(sweep_message([] { vorn::studio::chart_panels("response,response"); }),
            "--panels: \"response\" is given twice");
  // Empty text counts as one panel without a name, so it gets the same message as any unknown
  // name.
  EXPECT_EQ(sweep_message([] { vorn::studio::chart_panels(""); }),
            "--panels: unknown panel \"\" (throughput, response, utilization or queue)");
}

TEST(SweepChart, ALoneValueStillGivesAChartWithEverySeries) {
  const Loaded l = load("central-server.json");
  const vorn::studio::WhatIf w = vorn::studio::what_if_class(l.model, "users");
  // A single value leaves the horizontal axis without a width of its own, and the chart still has
  // to find coordinates for it.
  const vorn::studio::Sweep sweep = vorn::studio::run_sweep(l.model, w, {20});
  ScratchDir dir;
  const std::string path = dir.file("one.svg");
  cli_test::write_text(path, vorn::studio::sweep_svg(sweep, {}, vorn::studio::chart_panels("throughput,response")));
  const json svg = describe_svg(path);
  ASSERT_FALSE(svg.is_null());
  EXPECT_EQ(svg["ids"]["throughput-0"]["points"], 1);
  EXPECT_EQ(svg["ids"]["response-0"]["points"], 1);
  // The bounds are drawn for a lone point as well, not just for a range.
  EXPECT_TRUE(svg["ids"].contains("throughput-balanced"));
  EXPECT_TRUE(svg["finite"].get<bool>());
}

// A station's capacity follows the jobs there can be: a sweep from fewer
// jobs than a bottleneck's servers (or than the jobs its rates grow to)
// still quotes, and marks N* at, the bounds of its last point, which are
// those `vorn solve` reports there.  Three tiers whose App station of 12
// servers has the largest demand per server: 1/Dmax = 12 / 0.4 = 30 and
// N* = (D + Z) / Dmax = 7.582 × 30 = 227.46.  A load-dependent Array of
// rates 1, 2, 3, 4 and demand 0.8 beside a queue of 0.1: 1/Dmax = 4 / 0.8
// = 5, N* = (0.8 + 0.1 + 3) × 5 = 19.5.
TEST(SweepChart, BoundsAndOptimalPopulationAreTheLastPointsFromBelowTheServers) {
  // The demands per server are 0.4 / 12 = 0.0333 at App, 0.03 at DB and 0.1 / 4 = 0.025 at Web, so
  // App limits the throughput although DB comes close. The demands add up to 0.582, which with the
  // think time of 7 makes the 7.582 above.
  vorn::Model tiers("Three tiers");
  tiers.add_multiserver("Web", 4);
  tiers.add_multiserver("App", 12);
  tiers.add_queue("DB");
  tiers.add_delay("Net");
  tiers.add_closed("users", 100, 7);
  tiers.set_demand("Web", "users", 0.1);
  tiers.set_demand("App", "users", 0.4);
  tiers.set_demand("DB", "users", 0.03);
  tiers.set_demand("Net", "users", 0.052);
  vorn::Model array("Array");
  // Array works at up to 4 times its base rate, so its demand of 0.8 counts as 0.2 at full speed,
  // still twice the 0.1 of the CPU.
  array.add_load_dependent("Array", {1, 2, 3, 4});
  array.add_queue("CPU");
  array.add_closed("users", 10, 3);
  array.set_demand("Array", "users", 0.8);
  array.set_demand("CPU", "users", 0.1);
  // The quoted texts are rounded as the chart shows them, while upper and star hold the values
  // that the engine's own bounds are compared with.
  const struct {
    const vorn::Model *model;
    double from, to;
    const char *throughput, *optimal;
    double upper, star;
  } cases[] = {
      {&tiers, 1, 500, "X \u2264 1/Dmax = 30 Req/Sec", "N* = 227.5", 30, 227.46},
      {&tiers, 10, 500, "X \u2264 1/Dmax = 30 Req/Sec", "N* = 227.5", 30, 227.46},
      {&array, 1, 30, "X \u2264 1/Dmax = 5 Req/Sec", "N* = 19.5", 5, 19.5},
  };
  const vorn::studio::SweepLabels labels{"Req", "Sec", "EXACT"};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.model->name() + " from " + vorn::exact_number(c.from));
    const vorn::studio::WhatIf w = vorn::studio::what_if_class(*c.model, "users");
    std::vector<double> values;
    // About eight populations are spread over the range and rounded to whole jobs. Repeated
    // addition of a fraction may end just beyond the last one, so the checks below read the end
    // from the values and not from c.to.
    for (double n = c.from; n <= c.to; n += (c.to - c.from) / 7) values.push_back(std::round(n));
    const vorn::studio::Sweep sweep = vorn::studio::run_sweep(*c.model, w, values);
    const std::string svg = vorn::studio::sweep_svg(sweep, labels, vorn::studio::ChartOptions{});
    // The angle brackets on both sides make the match cover the complete text element, not a piece
    // of a longer label.
    EXPECT_NE(svg.find(">Upper bound (asymptotic), " + std::string(c.throughput) + "<"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find(">Optimal population " + std::string(c.optimal) + "<"), std::string::npos);
    EXPECT_NE(svg.find("<tspan id=\"bound-point\">bound values at the last point of the sweep: "
                       "population " + vorn::exact_number(values.back()) + "</tspan>"),
              std::string::npos);
    // Neither station is a queue or a delay, so the pessimistic bound is
    // the asymptotic one.
    EXPECT_NE(svg.find(">Lower bound (asymptotic)<"), std::string::npos);
    // No label may claim balanced bounds, so the closing word of such a label must not occur
    // anywhere in the chart.
    EXPECT_EQ(svg.find("balanced)"), std::string::npos);
    // The values vorn solve reports at the last point.
    vorn::Model last = *c.model;
    // A copy is changed, so the model stays as it was for the next case, which uses it again.
    last.set_population(0, values.back());
    const vorn::ClassBounds b = vorn::bounds(last).at(0);
    EXPECT_NEAR(1 / b.max_demand, c.upper, 1e-12);
    EXPECT_NEAR(b.optimal_population, c.star, 1e-9);
  }
}

const std::string kAllPanels = "throughput,response,utilization,queue";

// The y of a panel's tick label, less the offset of its baseline.
std::optional<double> tick_y(const json &panel, const std::string &label) {
  // Each entry is the text, its x and its y. The baseline of a label sits 4 pixels below the tick
  // it names, so taking 4 away gives the height of the tick. A label that is not there gives no
  // value, not a 0.
  for (const json &t : panel["texts"])
    if (t[0] == label) return t[2].get<double>() - 4;
  return std::nullopt;
}

TEST(SweepChart, UtilizationIsInPerCentPerServerUnderA100PercentLine) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string y_label, legend;
  };
  // The wording depends on the servers: one each needs no remark, two are named in the legend, and
  // when their number is itself swept the legend cannot give one figure.
  const Case cases[] = {
      {"one server each", {"sweep", example("central-server.json"), "--stream", "users",
                           "--from", "1", "--to", "40"},
       "Utilization (%)", "Disk1"},
      {"two servers", {"sweep", example("multi-server.json"), "--stream", "a", "--from", "1",
                       "--to", "5"},
       "Utilization per server (%)", "CPU (per server of 2)"},
      {"servers swept", {"sweep", example("multi-server.json"), "--servers", "CPU", "--from",
                         "1", "--to", "4"},
       "Utilization per server (%)", "CPU (per server)"},
  };
  ScratchDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const json svg = chart_of(c.args, dir.file("u.svg"), "utilization");
    ASSERT_FALSE(svg.is_null());
    const json &full = svg["ids"]["utilization-full"];
    EXPECT_EQ(full["class"], json::array({"full"}));
    // Equal heights at both ends mean a level line across the panel.
    EXPECT_EQ(full["y1"], full["y2"]);
    const std::optional<double> hundred = tick_y(svg["ids"]["utilization-panel"], "100");
    const std::optional<double> zero = tick_y(svg["ids"]["utilization-panel"], "0");
    ASSERT_TRUE(hundred && zero);
    // The line has to sit at the tick marked 100, within a hundredth of a pixel, so that it and
    // the axis tell the same story.
    EXPECT_NEAR(full["y1"].get<double>(), *hundred, 0.01);
    EXPECT_TRUE(mentions(svg["texts"], c.y_label));
    EXPECT_TRUE(mentions(svg["texts"], c.legend));
    // The line for 100 % and the panel itself also have ids that begin with "utilization-", so the
    // class is checked to pick out the series.
    for (const auto &[id, e] : svg["ids"].items())
      if (id.rfind("utilization-", 0) == 0 && e["class"] == json::array({"series"})) {
        // SVG measures y downwards, so the highest point of a line is its smallest y, and staying
        // under the 100 % line means a y that is no smaller than the line's.
        EXPECT_GE(e["highest"].get<double>(), *hundred - 0.01) << id;  // never above 100 %
      }
  }
  // The disk of the central server nears 100 % at 40 users.
  const json svg = chart_of(cases[0].args, dir.file("u.svg"), "utilization");
  // Station 1 is Disk1. Its peak must come within one pixel of the full line, which shows that the
  // scale is right and not just that nothing overshoots.
  EXPECT_NEAR(svg["ids"]["utilization-1"]["highest"].get<double>(),
              svg["ids"]["utilization-full"]["y1"].get<double>(), 1.0);
}

TEST(SweepChart, DelayStationsHaveAnAxisOfTheirOwn) {
  ScratchDir dir;
  const json svg = chart_of({"sweep", example("delay-station.json"), "--stream", "interactive",
                             "--from", "1", "--to", "30"},
                            dir.file("d.svg"), "utilization");
  ASSERT_FALSE(svg.is_null());
  EXPECT_FALSE(svg["ids"].contains("utilization-0"));  // LAN, the delay station
  ASSERT_TRUE(svg["ids"].contains("delay-0"));
  EXPECT_TRUE(svg["ids"].contains("utilization-1"));
  EXPECT_TRUE(mentions(svg["texts"], "LAN (jobs in service, right axis)"));
  EXPECT_TRUE(mentions(svg["texts"], "Jobs in service at delay stations (Job)"));
  // Its 2.2 jobs at 30 users would stand above 100 % on the left axis.
  EXPECT_GT(svg["ids"]["delay-0"]["highest"].get<double>(),
            svg["ids"]["utilization-full"]["y1"].get<double>());
}

TEST(SweepChart, TheBottleneckIsNamedAndItsMovesMarked) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string named;
    std::vector<std::string> moves;
  };
  // The changes are named at values that were not swept: 0.8522 lies between β = 5/6 and 1, and
  // 0.45 between the rates 0.4 and 0.5. The chart therefore has to find the crossing between two
  // points and not take the next point.
  const Case cases[] = {
      {"the disk throughout",
       {"sweep", example("central-server.json"), "--stream", "users", "--from", "1", "--to",
        "40"},
       "Bottleneck (busiest station): Disk1",
       {}},
      {"n1 gives way to n0",
       {"sweep", example("two-class.json"), "--mix", "a,b", "--total", "6"},
       "Bottleneck (busiest station): n1, then n0 from 0.8522",
       {"n1 \u2192 n0"}},
      {"the CPU gives way to the disk",
       {"sweep", example("open.json"), "--stream", "t1", "--from", "0.1", "--to", "1", "--step",
        "0.1"},
       "Bottleneck (busiest station): CPU, then Disk from 0.45",
       {"CPU \u2192 Disk"}},
  };
  ScratchDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const json svg = chart_of(c.args, dir.file("b.svg"), kAllPanels);
    ASSERT_FALSE(svg.is_null());
    EXPECT_EQ(svg["ids"]["bottleneck"]["text"], c.named);
    for (const char *panel : {"throughput", "response", "utilization", "queue"}) {
      // Each move is drawn in every panel, so a reader can line up a bend in one with the change
      // of bottleneck.
      for (std::size_t i = 0; i < c.moves.size(); i++) {
        const std::string id = std::string(panel) + "-switch-" + std::to_string(i);
        ASSERT_TRUE(svg["ids"].contains(id)) << id;
        EXPECT_EQ(svg["ids"][id]["class"], json::array({"switch"}));
        // Equal x at both ends means a vertical line at the value where the bottleneck changes.
        EXPECT_EQ(svg["ids"][id]["x1"], svg["ids"][id]["x2"]);
      }
      // The next number in the series must be missing, so there are no more marks than moves. For
      // the first case that means no mark at all.
      EXPECT_FALSE(svg["ids"].contains(std::string(panel) + "-switch-" +
                                       std::to_string(c.moves.size())));
    }
    for (const std::string &move : c.moves) EXPECT_TRUE(mentions(svg["texts"], move)) << move;
  }
}

// At 1.4 of a saturation rate of 1.417 the responses are 62.3 s and 54.2 s,
// the others 11 s at most.
TEST(SweepChart, AResponseNearSaturationIsClippedAndMarked) {
  struct Case {
    const char *name;
    std::vector<std::string> flags;
    double top_at_most, top_at_least;
    std::size_t clipped;
  };
  // The columns are the flags, the most and the least that the top of the axis may be, and the
  // number of clipped lines. By default the axis ends near ten times the sum of demands of 1.3, so
  // at 13 or a little above. Without clipping it has to reach the 62.3 s of the largest response.
  const Case cases[] = {
      {"ten times the least response", {}, 20, 13, 2},
      {"at 30 s", {"--clip-response", "30"}, 40, 30, 2},
      {"not at all", {"--no-clip-response"}, 80, 62.3, 0},
  };
  ScratchDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"sweep", example("open.json"), "--stream", "t1", "--from",
                                  "0.1", "--to", "1.4", "--step", "0.1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const json svg = chart_of(args, dir.file("c.svg"), "response");
    ASSERT_FALSE(svg.is_null());
    const json &panel = svg["ids"]["response-panel"];
    // The y axis's tick labels stand left of the plot; the highest is its top.
    double top = 0, edge = 0;
    for (const json &t : panel["texts"])
      if (t[1].get<double>() > 60 && t[1].get<double>() < 88 && std::stod(t[0].get<std::string>()) >= top)
        top = std::stod(t[0].get<std::string>()), edge = t[2].get<double>() - 4;
    EXPECT_LE(top, c.top_at_most);
    EXPECT_GE(top, c.top_at_least);
    // Whether clipped or not, no line may rise above the edge of the plot, and the comparison
    // again relies on y growing downwards.
    for (const char *series : {"response-0", "response-1"})
      EXPECT_GE(svg["ids"][series]["highest"].get<double>(), edge - 0.01) << series;
    EXPECT_EQ(svg["ids"].contains("response-clipped"), c.clipped > 0);
    if (c.clipped) {
      // One mark for each clipped line. Both classes pass the limit at the last rate, so there are
      // two, and with clipping off the group is missing altogether.
      EXPECT_EQ(svg["ids"]["response-clipped"]["paths"], c.clipped);
    }
  }
  Outcome run = vorn({"sweep", example("open.json"), "--stream", "t1", "--from", "1", "--to",
                      "1.2", "--clip-response", "0", "--svg", dir.file("refused.svg")});
  // A limit of 0 is refused as a usage error, with status 2.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "vorn: --clip-response: the response axis ends at a positive, finite time, not 0\n");
  // The refusal has to come before the chart file is opened, so that a bad flag does not leave an
  // empty file or overwrite an old one.
  EXPECT_FALSE(std::filesystem::exists(dir.file("refused.svg")));
}

// β = 0 leaves class a without jobs and β = 1 class b: their response
// lines stop short instead of dropping to 0.
TEST(SweepChart, AClassWithoutJobsLeavesAGapInItsResponse) {
  ScratchDir dir;
  const json svg = chart_of({"sweep", example("two-class.json"), "--mix", "a,b", "--total", "6"},
                            dir.file("g.svg"));
  ASSERT_FALSE(svg.is_null());
  // A throughput of 0 is a real figure and is drawn, so that line has all seven β values, while
  // each response line lacks the one where its class is idle.
  EXPECT_EQ(svg["ids"]["throughput-0"]["points"], 7);
  EXPECT_EQ(svg["ids"]["response-0"]["points"], 6);
  EXPECT_EQ(svg["ids"]["response-1"]["points"], 6);
}

TEST(SweepChart, FitsA1200By900Window) {
  // The sweeps are chosen for what they add to the picture: bounds and N*, many classes, a
  // right-hand axis for delays, clipped responses, and marks where the bottleneck moves.
  const std::vector<std::vector<std::string>> sweeps{
      {"sweep", example("central-server.json"), "--stream", "users", "--from", "1", "--to", "40"},
      {"sweep", example("snoopmodel.json"), "--stream", "Read0", "--from", "1", "--to", "5"},
      {"sweep", example("delay-station.json"), "--stream", "interactive", "--from", "1", "--to",
       "30"},
      {"sweep", example("open.json"), "--stream", "t1", "--from", "0.1", "--to", "1.4", "--step",
       "0.1"},
      {"sweep", example("two-class.json"), "--mix", "a,b", "--total", "6"}};
  ScratchDir dir;
  for (const auto &args : sweeps)
    for (const std::string &panels : {std::string("throughput,response"), kAllPanels}) {
      SCOPED_TRACE(args[1] + " " + panels);
      const json svg = chart_of(args, dir.file("s.svg"), panels);
      ASSERT_FALSE(svg.is_null());
      // The limits leave 40 pixels in each direction of a 1200 by 900 window for its frame and
      // bars.
      EXPECT_LE(svg["width"].get<double>(), 1160);
      EXPECT_LE(svg["height"].get<double>(), 860);
      expect_legend_inside(svg);
    }
}

TEST(SweepChart, OptionsAndPanelsGiveTheSameChart) {
  const Loaded l = load("open.json");
  const vorn::studio::Sweep sweep =
      vorn::studio::run_sweep(l.model, vorn::studio::what_if_class(l.model, "t1"), {0.5, 1.0, 1.4});
  vorn::studio::ChartOptions options;
  options.panels = vorn::studio::chart_panels("response,utilization");
  // sweep_svg can be called with full options or with just a list of panels. The short form must
  // behave as options with everything else at its default.
  EXPECT_EQ(vorn::studio::sweep_svg(sweep, {}, options), vorn::studio::sweep_svg(sweep, {}, options.panels));
  options.clip_response = false;
  // Clipping is on by default, so turning it off must change the chart. If it did not, the
  // equality above would say nothing about that option.
  EXPECT_NE(vorn::studio::sweep_svg(sweep, {}, options), vorn::studio::sweep_svg(sweep, {}, options.panels));
}

}  // namespace
