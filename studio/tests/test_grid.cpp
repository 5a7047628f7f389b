// test_grid.cpp - grids of two parameters: rows that are exactly
// single solves, x-major, on any number of threads; axes and figures read
// and refused with their messages, names quoted where the grammar needs
// it; the CSV naming what each axis sets; the heat map and its targets'
// edges; parts of a sweep or grid solved apart by GNU parallel and merged
// into the report of one run, byte for byte; and the merge's refusals, of
// parts missing (as ranges), foreign or changed since they were written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <regex>
#include <sstream>
#include <functional>
#include <random>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "cli_support.h"
#include "document/engine_model.h"
#include "whatif/grid.h"
#include "questions/grid_request.h"
#include "questions/sweep_part.h"
#include "reports/heat_map.h"
#include "document/json_format.h"
#include "reports/solution_report.h"
#include "capacity/targets.h"
#include "text/names.h"

namespace {

using cli_test::example;
using cli_test::Outcome;
using cli_test::ScratchDir;
using cli_test::vorn;

// Goes through the same two steps as the product, reading the example document and converting it
// to an engine model. The tests therefore solve what the command would solve for that file.
vorn::Model model_of(const std::string &name) {
  return vorn::studio::to_model(vorn::studio::read_model_file(example(name)));
}

// Compares representations, which is stricter than ==: 0.0 and -0.0 differ here although == calls
// them equal, and a NaN matches a NaN of the same bits although == calls them unequal. A result
// that is merely close fails.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Checks the refusal, the method and the five lists of figures, and nothing else. A row's passes
// and its kept Result are not looked at, so tests that care about those compare them apart or call
// expect_same_result.
void expect_same_rows(const vorn::studio::SweepRow &a, const vorn::studio::SweepRow &b) {
  EXPECT_EQ(a.refusal, b.refusal);
  EXPECT_EQ(a.method, b.method);
  // The loop runs over pointers to members, so one body serves five lists. A list of figures added
  // to SweepRow goes uncompared until it is named here.
  for (auto field : {&vorn::studio::SweepRow::throughput, &vorn::studio::SweepRow::response_time,
                     &vorn::studio::SweepRow::jobs, &vorn::studio::SweepRow::utilization,
                     &vorn::studio::SweepRow::queue_length}) {
    // The index below runs to a's size, so b's must be known to match first. A failed ASSERT
    // returns from this helper and not from the calling test, which goes on to its next row.
    ASSERT_EQ((a.*field).size(), (b.*field).size());
    // Two NaNs pass even where their sign or payload bits differ. Any other pair has to agree to
    // the last bit.
    for (std::size_t i = 0; i < (a.*field).size(); i++)
      EXPECT_TRUE(same_bits((a.*field)[i], (b.*field)[i]) ||
                  (std::isnan((a.*field)[i]) && std::isnan((b.*field)[i])));
  }
}

// Turns the SweepError an action throws into its text, so that a refusal can be compared as a
// string. An action that throws nothing gives "(no error)", which the tests below use to assert
// that a request is accepted.
std::string sweep_message(const std::function<void()> &action) {
  return cli_test::error_message<vorn::studio::SweepError>(action);
}

// ---- rows ------------------------------------------------------------------

TEST(GridRows, EachRowIsTheSingleSolveOfItsPointXMajorOnAnyThreads) {
  const vorn::Model model = model_of("central-server.json");
  // Steps of 3 from 1 give 1, 4, 7 and 10. The next would be 13, past the end, so the end of 12 is
  // not itself a value.
  const vorn::studio::GridAxis x = vorn::studio::plan_axis(model, "users=1..12:3", "--x", "");
  const vorn::studio::GridAxis y = vorn::studio::plan_axis(model, "servers:CPU=1..3", "--y", "");
  // The expected rows below are indexed through x.values, so a wrong list has to stop the test
  // here.
  ASSERT_EQ(x.values, (std::vector<double>{1, 4, 7, 10}));
  vorn::studio::SweepSettings one;
  // One job gives the reference grid. It is first checked against single solves, and then serves
  // as the measure for the threaded run.
  one.jobs = 1;
  const vorn::studio::Grid grid = vorn::studio::run_grid(model, x, y, one);
  ASSERT_EQ(grid.rows.size(), 12u);
  for (std::size_t i = 0; i < grid.size(); i++) {
    // The second axis has three values and varies fastest, so row i lies at x number i / 3 and y
    // number i % 3. Row 7, for example, is x.values[2] = 7 users with y.values[1] = 2 servers.
    EXPECT_EQ(grid.x_at(i), x.values[i / 3]);
    EXPECT_EQ(grid.y_at(i), y.values[i % 3]);
    // A fresh copy for each point, so that what one point sets cannot leak into the next.
    vorn::Model at = model;
    at.set_population(0, x.values[i / 3]);
    // Class 0 is "users" and station 0 is "CPU", the two things the axes name. Axis values are
    // doubles, and the cast to int loses nothing here since 1, 2 and 3 are whole.
    at.set_servers(0, static_cast<int>(y.values[i % 3]));
    // The expected row is filled by hand from the Result, so the library's own conversion is not
    // tested against itself. Its refusal is left as constructed, so a grid row that was refused at
    // a solvable point shows up as a difference.
    vorn::studio::SweepRow single;
    const vorn::Result r = vorn::solve(at);
    single.throughput = {r.classes[0].throughput};
    single.response_time = {r.classes[0].response_time};
    single.jobs = {r.classes[0].jobs};
    single.method = r.method;
    // Stations are appended in the Result's order, which the row's per-station lists must share,
    // as the comparison goes index by index.
    for (const vorn::StationResult &s : r.stations) {
      single.utilization.push_back(s.utilization);
      single.queue_length.push_back(s.queue_length);
    }
    expect_same_rows(grid.rows[i], single);
  }
  vorn::studio::SweepSettings many;
  // Five workers do not divide twelve rows evenly. Results must still land at their own index with
  // the same bits, whichever thread finishes first.
  many.jobs = 5;
  const vorn::studio::Grid threaded = vorn::studio::run_grid(model, x, y, many);
  for (std::size_t i = 0; i < grid.size(); i++) expect_same_rows(threaded.rows[i], grid.rows[i]);
}

TEST(GridRows, PartsHoldEveryPointOnceAndTheirRowsAreTheWholeGrids) {
  // Part K of N takes the points K-1, K-1+N, K-1+2N and so on. Of 10 points, part 1 of 3 takes 0,
  // 3, 6 and 9, and part 3 takes 2, 5 and 8.
  EXPECT_EQ(vorn::studio::shard_points(10, {1, 3}), (std::vector<std::size_t>{0, 3, 6, 9}));
  EXPECT_EQ(vorn::studio::shard_points(10, {3, 3}), (std::vector<std::size_t>{2, 5, 8}));
  // More parts than points is allowed. With points 0 and 1 only, part 3 would begin at index 2, so
  // it is empty and no error is raised.
  EXPECT_TRUE(vorn::studio::shard_points(2, {3, 3}).empty());
  const vorn::Model model = model_of("open.json");
  const vorn::studio::GridAxis x = vorn::studio::plan_axis(model, "t1=0.1..1.5:0.2", "--x", "");
  const vorn::studio::GridAxis y = vorn::studio::plan_axis(model, "t2=0.1,0.5", "--y", "");
  const vorn::studio::Grid whole = vorn::studio::run_grid(model, x, y);
  std::size_t seen = 0;
  for (std::size_t k = 1; k <= 4; k++) {
    // The last argument picks the part. The axes are still passed whole, since a part's points are
    // numbered within the whole grid.
    const vorn::studio::Grid part = vorn::studio::run_grid(model, x, y, {}, {k, 4});
    // part.rows is dense, and part.points[i] gives the index its row has in the whole grid. In
    // part 2 of 4, for example, row 1 belongs to point 5.
    for (std::size_t i = 0; i < part.points.size(); i++)
      expect_same_rows(part.rows[i], whole.rows[part.points[i]]);
    seen += part.points.size();
  }
  // Added over the four parts, the points must number exactly the grid's: one dropped leaves the
  // sum short, one repeated takes it over.
  EXPECT_EQ(seen, whole.size());
  EXPECT_FALSE(whole.rows.back().solved());  // past saturation, a refused row
}

// Compares two Results in full: first the model, the method and the course of the iteration, then
// the figures of classes, stations and tables as raw bits. Unlike expect_same_rows, it makes no
// allowance for NaNs whose bits differ.
void expect_same_result(const vorn::Result &a, const vorn::Result &b) {
  EXPECT_EQ(a.model, b.model);
  EXPECT_EQ(a.method, b.method);
  EXPECT_EQ(a.passes, b.passes);
  EXPECT_EQ(a.outer_iterations, b.outer_iterations);
  EXPECT_TRUE(same_bits(a.tolerance_reached, b.tolerance_reached));
  EXPECT_EQ(a.approximations, b.approximations);
  // Each Result is flattened into one list, in the same fixed order for both, so that a single
  // memcmp can cover the figures. A figure added to a Result has to be appended in the loop below
  // to be compared.
  std::vector<double> x, y;
  for (const vorn::Result *r : {&a, &b}) {
    // The address decides which list is filled. Passing one object as both a and b would put
    // everything into x and leave y empty, and the size check would then fail.
    std::vector<double> &out = r == &a ? x : y;
    for (const vorn::ClassResult &c : r->classes)
      out.insert(out.end(), {c.throughput, c.response_time, c.jobs});
    for (const vorn::StationResult &s : r->stations)
      out.insert(out.end(), {s.utilization, s.queue_length, s.throughput, s.residence_time});
    for (const vorn::Table *t : {&r->utilization, &r->queue_length, &r->residence_time,
                                 &r->throughput})
      out.insert(out.end(), t->values.begin(), t->values.end());
  }
  // Has to come before the memcmp, which reads x.size() doubles from both lists and would run past
  // the end of a shorter y.
  ASSERT_EQ(x.size(), y.size());
  EXPECT_EQ(0, std::memcmp(x.data(), y.data(), sizeof(double) * x.size()));
}

// A row says how it was solved, as its Result does: under AUTO the method
// changes where the exact lattice passes the work budget.  Kept, the
// row's Result is the single solve's; a part file carries all of it to
// the merge.
TEST(GridRows, ARowSaysHowItWasSolvedAndKeepsItsResultThroughParts) {
  const vorn::Model model = model_of("three-class.json");
  // Steps of 13 from 1 give the populations 1, 14, 27 and 40, two on each side of the work budget
  // set below.
  const vorn::studio::GridAxis x = vorn::studio::plan_axis(model, "c=1..40:13", "--x", "");
  vorn::studio::SweepSettings settings;
  settings.options.work_budget = 6000;  // between the steps at 14 and at 27
  // Asks for a Result in each solved row; the default settings leave it out, as the next test
  // shows.
  settings.keep_results = true;
  const vorn::studio::Sweep sweep = vorn::studio::run_sweep(model, x.what_if, x.values, settings);
  std::vector<std::string> methods;
  // Each row is compared with a solve made here under the same options. The work budget is among
  // them, and without it AUTO could choose another method for this solve than it did for the row.
  for (std::size_t i = 0; i < sweep.rows.size(); i++) {
    const vorn::studio::SweepRow &row = sweep.rows[i];
    const vorn::Result r =
        vorn::solve(vorn::studio::at_value(model, x.what_if, x.values[i]), settings.options);
    // The Result is dereferenced a few lines on, so its absence must end the test rather than
    // crash it.
    ASSERT_TRUE(row.result);
    methods.push_back(vorn::method_name(row.method));
    EXPECT_EQ(row.method, r.method);
    EXPECT_EQ(row.passes, r.passes);
    expect_same_result(*row.result, r);
  }
  // The exact lattice fits the budget at 1 and 14 jobs. At 27 and 40 it does not, and AUTO turns
  // to the Linearizer.
  EXPECT_EQ(methods, (std::vector<std::string>{"EXACT", "EXACT", "LINEARIZER", "LINEARIZER"}));

  std::vector<std::string> texts;
  for (std::size_t k = 1; k <= 2; k++) {
    std::vector<double> values;
    // Part 1 gets the values 1 and 27, and part 2 gets 14 and 40. Each part so holds one exact and
    // one approximate row, and the merge has to interleave them to restore the order.
    for (std::size_t i : vorn::studio::shard_points(x.values.size(), {k, 2})) values.push_back(x.values[i]);
    // The sweep handed over holds this part's rows alone, while x.values is the full list. The
    // part file records the whole request, so that the merge can tell which points belong to it.
    texts.push_back(vorn::studio::sweep_part(vorn::studio::run_sweep(model, x.what_if, values, settings),
                                     x.values, {{k, 2}, "json", {}, settings.options}));
  }
  // The second list gives one name for each text, in the same order; the command passes file names
  // here and its messages quote them.
  const vorn::studio::MergedParts merged = vorn::studio::merge_parts(texts, {"a", "b"});
  ASSERT_TRUE(merged.sweep);
  EXPECT_TRUE(merged.sweep->results);
  // The merged rows are compared with those of the undivided sweep, not with new solves. What is
  // tested is that writing a part as JSON and reading it back loses no bit.
  for (std::size_t i = 0; i < sweep.rows.size(); i++) {
    const vorn::studio::SweepRow &a = merged.sweep->rows[i], &b = sweep.rows[i];
    expect_same_rows(a, b);
    EXPECT_EQ(a.method, b.method);
    ASSERT_TRUE(a.result);
    expect_same_result(*a.result, *b.result);
  }
}

// A refused row has no Result, and a sweep that keeps no Results has none
// either.
TEST(GridRows, RefusedRowsAndRowsOfASweepThatKeepsNoResultsHaveNone) {
  const vorn::Model model = model_of("open.json");
  // At a rate of 0.5 the model solves and at 50 it is saturated, so the two rows give one of each
  // kind.
  const vorn::studio::GridAxis x = vorn::studio::plan_axis(model, "t1=0.5,50", "--x", "");
  vorn::studio::SweepSettings settings;
  settings.keep_results = true;
  const vorn::studio::Sweep kept = vorn::studio::run_sweep(model, x.what_if, x.values, settings);
  // The checks below mean something only if the first row is solved and the second refused, so
  // that is made sure of first.
  ASSERT_TRUE(kept.rows[0].solved() && !kept.rows[1].solved());
  EXPECT_TRUE(kept.results && kept.rows[0].result);
  EXPECT_FALSE(kept.rows[1].result);
  // Run without settings, to pin the default: no Results are kept, neither by the sweep's flag nor
  // in a row that solved.
  const vorn::studio::Sweep plain = vorn::studio::run_sweep(model, x.what_if, x.values);
  EXPECT_FALSE(plain.results || plain.rows[0].result);
  EXPECT_EQ(plain.rows[0].method, vorn::Method::Exact);

  // Whether the rows keep their Results is the sweep's, even where every
  // row is refused; parts of sweeps that differ in it do not merge.
  const vorn::studio::GridAxis past = vorn::studio::plan_axis(model, "t1=50,60", "--x", "");
  // Makes part k of 2 of a sweep over an axis, with or without Results. The axis and the flag are
  // arguments so that halves of different sweeps can be put together below.
  const auto part = [&](const vorn::studio::GridAxis &axis, bool keep, std::size_t k) {
    vorn::studio::SweepSettings s;
    s.keep_results = keep;
    std::vector<double> values;
    for (std::size_t i : vorn::studio::shard_points(axis.values.size(), {k, 2}))
      values.push_back(axis.values[i]);
    return vorn::studio::sweep_part(vorn::studio::run_sweep(model, axis.what_if, values, s), axis.values,
                            {{k, 2}, "json", {}, s.options});
  };
  // Both rows are refused here, so no row holds a Result from which the setting could be guessed.
  // The parts have to carry the flag themselves for the merge to get it right in either case.
  EXPECT_TRUE(vorn::studio::merge_parts({part(past, true, 1), part(past, true, 2)}, {"a", "b"})
                  .sweep->results);
  EXPECT_FALSE(vorn::studio::merge_parts({part(past, false, 1), part(past, false, 2)}, {"a", "b"})
                   .sweep->results);
  // Same axis and same values, with Results in one half only. Merged, the sweep could honestly say
  // neither that it keeps them nor that it does not.
  EXPECT_THROW(vorn::studio::merge_parts({part(x, true, 1), part(x, false, 2)}, {"a", "b"}),
               vorn::studio::SweepError);
}

// ---- what is asked -----------------------------------------------------------

TEST(GridRequest, AxesTakeEveryParameterAndRefuseMistakesByTheirFlag) {
  const vorn::Model model = model_of("two-class.json");
  // With no step given, a total of 6 jobs yields seven values over 0..1, as many as there are ways
  // to split six whole jobs between a and b.
  EXPECT_EQ(vorn::studio::plan_axis(model, "mix:a,b:6=0..1", "--x", "").values.size(), 7u);
  EXPECT_EQ(vorn::studio::plan_axis(model, "demand:n0:a=0.1..0.3:0.1", "--x", "").what_if.parameter,
            vorn::studio::Parameter::Demand);
  // A single value without a range is a valid axis of one point.
  EXPECT_EQ(vorn::studio::plan_axis(model, "service:n0:a=0.5", "--y", "").values,
            (std::vector<double>{0.5}));
  const vorn::studio::GridAxis think = vorn::studio::plan_axis(model, "think:b=0..2:0.5", "--x", "");
  EXPECT_EQ(think.what_if.parameter, vorn::studio::Parameter::ThinkTime);
  // Every closed class's population, every arrival rate and every demand
  // at a station, by a factor, as .jmva files give them.
  const vorn::studio::GridAxis populations = vorn::studio::plan_axis(model, "populations=0.5..2:0.5", "--x", "");
  EXPECT_EQ(populations.what_if.parameter, vorn::studio::Parameter::PopulationFactor);
  EXPECT_EQ(populations.values, (std::vector<double>{0.5, 1, 1.5, 2}));
  const vorn::Model open = model_of("open.json");
  EXPECT_EQ(vorn::studio::plan_axis(open, "rates=1,2", "--x", "").what_if.parameter,
            vorn::studio::Parameter::ArrivalRateFactor);
  const vorn::studio::GridAxis demands = vorn::studio::plan_axis(model, "demands:n1=1,2", "--y", "");
  EXPECT_EQ(demands.what_if.parameter, vorn::studio::Parameter::DemandFactor);
  // The station is held as an index into the model, so n1, the second one, is 1. The same goes for
  // class b of the think time axis.
  EXPECT_EQ(demands.what_if.station, 1u);
  // This axis takes nothing between its word and the equals sign, and the message quotes just the
  // surplus "a".
  EXPECT_EQ(sweep_message([&] { vorn::studio::plan_axis(model, "populations:a=1", "--x", ""); }),
            "--x takes populations=VALUES, not \"a\"");
  // The axis is well formed, but an open model has no population to scale. It is refused when
  // planned and not left to give a grid in which nothing changes.
  EXPECT_EQ(sweep_message([&] { vorn::studio::plan_axis(open, "populations=1", "--x", ""); }),
            "the model has no closed class to scale");
  EXPECT_EQ(think.what_if.cls, 1u);
  EXPECT_EQ(think.values, (std::vector<double>{0, 0.5, 1, 1.5, 2}));
  // Each axis is paired with text its refusal must contain. The third argument of plan_axis is the
  // flag to name in messages, and the fourth a phrase put after an unknown name, which is how " in
  // m.json" gets into them.
  const struct {
    const char *axis, *message;
  } cases[] = {
      {"a", "--x takes WHAT=VALUES (users=1..200, servers:CPU=1..8:1, users=1,5,10), not \"a\""},
      {"a=", "--x takes WHAT=VALUES"},
      {"a=1..x", "--x: to \"x\" is not a number"},
      {"a=1..4:0", "--x step must be greater than 0, not 0"},
      {"a=4..1", "--x from 4 is beyond --x to 1"},
      {"a=1.5..3", "populations are whole numbers: --x from 1.5"},
      {"a=1,,2", "--x: value \"\" is not a number"},
      {"nobody=1..3", "--x CLASS: no class \"nobody\" in m.json"},
      {"servers:=1..3", "--x takes servers:STATION=VALUES, not \"\""},
      {"servers:disk9=1..3", "--x servers: no station \"disk9\" in m.json"},
      {"service:n0=1", "--x takes service:STATION:CLASS=VALUES, not \"n0\""},
      {"mix:a,b:x=0..1", "--x: total \"x\" is not a number"},
      {"think:=0..1", "--x takes think:CLASS=VALUES, not \"\""},
      {"think:nobody=0..1", "--x think: no class \"nobody\" in m.json"},
      {"think:a=-1..1", "think times are not negative: --x from -1"},
      {"speed:n0=1", "--x: unknown axis \"speed:n0\""},
  };
  // Looks for the expected text anywhere in the message, because some entries give just its
  // beginning, as the one for "a=" does. The action runs a second time to show the actual message
  // if the check fails.
  for (const auto &c : cases)
    EXPECT_NE(sweep_message([&] { vorn::studio::plan_axis(model, c.axis, "--x", " in m.json"); })
                  .find(c.message),
              std::string::npos)
        << c.axis << ": "
        << sweep_message([&] { vorn::studio::plan_axis(model, c.axis, "--x", " in m.json"); });
}

// Station and class names holding the grammar's own characters, quoted,
// name what they name on every form of axis; a class whose name is an
// axis word is its load when quoted.
TEST(GridRequest, AnyNameQuotedAsTheGrammarWritesItIsTheNameOfItsAxis) {
  // A fixed seed repeats the same names from run to run, so a failure can be reproduced with the
  // same standard library.
  std::mt19937 rng(11);
  // Names are strung together from the separators, the quote and its escape, white space, an axis
  // word, the range dots and a letter outside ASCII, mixed with a plain letter.
  const std::string pieces[] = {":", ",", "=", "\"", "\\", " ", "servers", "a", "..", "é", "\t"};
  const auto draw = [&] {
    std::string name;
    // At least one piece is drawn, so no name is empty.
    const int length = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int i = 0; i < length; i++)
      name += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng)];
    return name;
  };
  for (int trial = 0; trial < 200; trial++) {
    // The endings 1 and 2 keep the two class names apart even where the same pieces are drawn for
    // both. The station needs none, as no mix of the pieces spells "plain".
    const std::string station = draw(), cls = draw() + "1", other = draw() + "2";
    // The order of the additions fixes the indices expected below: the drawn station is 1 after
    // "plain", cls is class 0 and other is class 1.
    vorn::Model m("names");
    m.add_queue("plain");
    m.add_queue(station);
    m.add_closed(cls, 3, 1);
    m.add_closed(other, 3, 1);
    for (const std::string &c : {cls, other}) {
      m.set_demand("plain", c, 0.1);
      m.set_demand(station, c, 0.2);
    }
    // The second argument lists the characters that separate parts of an axis. A name holding one
    // of them has to be quoted, or it would be split in the wrong place.
    const std::string k = vorn::studio::grammar_name(station, ":,="), c = vorn::studio::grammar_name(cls, ":,="),
                      o = vorn::studio::grammar_name(other, ":,=");
    const vorn::studio::GridAxis servers = vorn::studio::plan_axis(m, "servers:" + k + "=1..2", "--x", "");
    EXPECT_EQ(servers.what_if.station, 1u) << k;
    const vorn::studio::GridAxis demand = vorn::studio::plan_axis(m, "demand:" + k + ":" + c + "=0.1,0.2", "--x", "");
    EXPECT_EQ(demand.what_if.station, 1u) << k;
    EXPECT_EQ(demand.what_if.cls, 0u) << c;
    // The classes are given in the opposite of the model's order, so first and second must come
    // out as 1 and 0. A parser that sorted them or mixed them up would be caught.
    const vorn::studio::GridAxis mix = vorn::studio::plan_axis(m, "mix:" + o + "," + c + ":6=0..1", "--x", "");
    EXPECT_EQ(mix.what_if.cls, 1u) << o;
    EXPECT_EQ(mix.what_if.second, 0u) << c;
    // With no axis word in front, the quoted name alone is read as a class whose load varies. The
    // class is closed, so its load is its population, and the values go up by 1.
    const vorn::studio::GridAxis load = vorn::studio::plan_axis(m, vorn::quoted_name(other) + "=1..3", "--x", "");
    EXPECT_EQ(load.what_if.parameter, vorn::studio::Parameter::Population);
    EXPECT_EQ(load.what_if.cls, 1u) << other;
    EXPECT_EQ(load.values, (std::vector<double>{1, 2, 3}));
  }
  // A class named as an axis word is its load when quoted, and a quote left
  // open or followed by more is named with the axis.
  const vorn::Model model = model_of("central-server.json");
  // The open quote swallows the equals sign and the values too, so the message quotes the text
  // right to its end. The quote inside it is escaped in the message.
  EXPECT_EQ(sweep_message([&] { vorn::studio::plan_axis(model, "servers:\"CPU=1..2", "--x", ""); }),
            "--x: \"servers:\\\"CPU=1..2\": no closing quote");
  // Here the quote closes, so the equals sign still divides the text. The message quotes the part
  // before it and leaves the values out.
  EXPECT_EQ(sweep_message([&] { vorn::studio::plan_axis(model, "servers:\"CPU\"x=1..2", "--x", ""); }),
            "--x: \"servers:\\\"CPU\\\"x\": a quoted name ends at its closing quote");
  // Quoted, an axis word loses its meaning and is looked up as a class, of which this model has
  // none by that name.
  EXPECT_EQ(sweep_message([&] { vorn::studio::plan_axis(model, "\"servers\"=1..2", "--x", " in m.json"); }),
            "--x CLASS: no class \"servers\" in m.json");
  EXPECT_EQ(vorn::studio::plan_axis(model, "servers:\"CPU\"=1..2", "--x", "").what_if.station, 0u);
}

// The command with a model whose names hold ')' and ':': a grid runs (its
// heat map's default figure names the class quoted), and the capacity
// questions take the names quoted.
TEST(GridRequest, NamesHoldingTheGrammarsCharactersRunThroughTheCommand) {
  ScratchDir dir;
  const std::string model = dir.file("odd.json");
  // The raw string needs its own delimiter because the text holds a parenthesis followed by a
  // quote, in "web (v2)", which would end a plain raw string early.
  cli_test::write_text(model, R"json({"model": "Odd", "nodes": [{"name": "Disk:1", "sched": "FCFS"},
    {"name": "CPU", "sched": "FCFS"}], "streams": [{"name": "web (v2)", "class": "TERM",
    "population": 4, "think": 1}], "demands": [{"node": "Disk:1", "stream": "web (v2)",
    "demand": 0.3}, {"node": "CPU", "stream": "web (v2)", "demand": 0.2}]})json");
  // The inner quotes are part of the axis grammar: without them the colon in Disk:1 would be taken
  // for a separator.
  const std::vector<std::string> grid{"sweep", model, "--x", "servers:\"Disk:1\"=1..2", "--y",
                                      "\"web (v2)\"=1..3"};
  const Outcome plain = vorn(grid);
  EXPECT_EQ(plain.status, 0) << plain.err;
  std::vector<std::string> drawn = grid;
  drawn.insert(drawn.end(), {"--svg", dir.file("map.svg")});
  const Outcome map = vorn(drawn);
  EXPECT_EQ(map.status, 0) << map.err;
  // No figure is asked for, so the map picks R of the class, written with its quotes. The file's
  // text is searched unparsed, which is why they appear as XML entities.
  EXPECT_NE(cli_test::slurp(dir.file("map.svg")).find("R(&quot;web (v2)&quot;)"), std::string::npos);
  // Three grammars meet in one request: a target, a range of servers and a range of growth. Each
  // has to accept the quoted form of the same names.
  const Outcome size = vorn({"size", model, "-t", "R(\"web (v2)\")<=2", "--servers",
                             "\"Disk:1\"=1..3", "--growth", "\"web (v2)\"=1..1.5"});
  EXPECT_EQ(size.status, 0) << size.err;
  EXPECT_NE(size.out.find("R(\"web (v2)\")<=2 holds"), std::string::npos) << size.out;
  // The target is in a grammar and needs the quotes, while --class takes a bare name as its whole
  // value and is given without them.
  const Outcome room = vorn({"headroom", model, "-t", "R(\"web (v2)\")<=3", "--class", "web (v2)"});
  EXPECT_EQ(room.status, 0) << room.err;
}

TEST(GridRequest, AxesThatSetOneThingTwiceAndHugeGridsAreRefused) {
  const vorn::Model model = model_of("two-class.json");
  // Plans an axis against this test's model, so that the checks below differ in nothing but the
  // pair of axes.
  const auto axis = [&](const char *text) { return vorn::studio::plan_axis(model, text, "--x", ""); };
  // The opening shared by the refusals below. What follows it depends on whether the two axes set
  // the same parameter or two that overwrite each other.
  const char *twice = "the two axes of a grid set the same thing";
  EXPECT_EQ(sweep_message([&] { vorn::studio::check_axes(model, axis("a=1..3"), axis("a=4..5")); }),
            std::string(twice) + "; give them different parameters");
  // A mix sets the populations of both its classes, so an axis over b alone would overwrite half
  // of it.
  EXPECT_NE(sweep_message([&] { vorn::studio::check_axes(model, axis("mix:a,b:6=0..1"), axis("b=1..3")); })
                .find(twice),
            std::string::npos);
  EXPECT_EQ(sweep_message([&] { vorn::studio::check_axes(model, axis("a=1..3"), axis("b=1..3")); }),
            "(no error)");
  // The ranges 0..1 and 2..3 do not overlap, and the pair is still refused: what counts is the
  // parameter that is set, not its values.
  EXPECT_NE(sweep_message([&] {
              vorn::studio::check_axes(model, axis("think:a=0..1"), axis("think:a=2..3"));
            }).find(twice),
            std::string::npos);
  // One class but two parameters, its think time and its population, so neither axis undoes the
  // other.
  EXPECT_EQ(sweep_message([&] { vorn::studio::check_axes(model, axis("think:a=0..1"), axis("a=1..3")); }),
            "(no error)");
  // A service time and a demand of one class at one station: the second
  // axis would undo the first.
  EXPECT_EQ(sweep_message([&] {
              vorn::studio::check_axes(model, axis("service:n0:a=0.1,0.2"), axis("demand:n0:a=0.1..0.5"));
            }),
            std::string(twice) + ": the service time of class \"a\" at station \"n0\" and the "
                                 "demand of class \"a\" at station \"n0\"");
  // The counterpart of the refusal above: at the same station, but for another class, a service
  // time and a demand are independent.
  EXPECT_EQ(sweep_message([&] {
              vorn::studio::check_axes(model, axis("service:n0:a=0.1,0.2"), axis("demand:n0:b=0.1..0.5"));
            }),
            "(no error)");
  // Both ends count, so 0..1 in steps of 0.001 is 1001 values, and 2000 x 1001 makes 2002000
  // points. The axes alone are enough to refuse it, with nothing solved.
  EXPECT_EQ(sweep_message([&] {
              vorn::studio::check_axes(model, axis("a=1..2000"), axis("service:n0:b=0..1:0.001"));
            }),
            "the grid would have more than 1000000 points (2000 x 1001)");
}

// A grid's CSV names what each axis sets, so that two axes of one
// parameter (the servers of two stations) can be told apart.
TEST(GridReport, ACsvNamesWhatEachAxisSets) {
  // The last entry of each case is how the header line must begin. A mix takes three columns, its
  // share and the two populations it sets, and a column name that holds a comma is put in quotes.
  const struct {
    const char *model, *x, *y, *header;
  } cases[] = {
      {"central-server.json", "servers:CPU=1..2", "servers:Disk1=1..2", "servers(CPU),servers(Disk1),"},
      {"open.json", "t1=0.5", "service:CPU:t2=0.2", "rate(t1),\"service_time(CPU,t2)\","},
      {"two-class.json", "mix:a,b:6=0..1", "think:a=1", "\"beta(a,b)\",population(a),population(b),think_time(a),"},
      {"central-server.json", "demand:Disk2:users=0.1", "users=1",
       "\"demand(Disk2,users)\",population(users),"},
  };
  for (const auto &c : cases) {
    const Outcome o = vorn({"sweep", example(c.model), "--x", c.x, "--y", c.y, "--format", "csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Searching backwards from position 0 can match at the very start and nowhere else, so this is
    // a test of the prefix. The columns after the axes are left open, and the first line is
    // printed on failure.
    EXPECT_EQ(o.out.rfind(c.header, 0), 0u) << o.out.substr(0, o.out.find('\n'));
  }
}

TEST(GridFigures, AHeatMapsFigureIsATargetsMeasureAndItsMistakesAreNamed) {
  const vorn::Model model = model_of("central-server.json");
  // Spaces around the letter, the parentheses and the name are accepted, and the label comes out
  // without them.
  EXPECT_EQ(vorn::studio::parse_measure(model, " U ( Disk1 ) ").label, "U(Disk1)");
  // R with no class in parentheses is the response time of the whole system, so the measure has no
  // class set.
  const vorn::studio::Measure system = vorn::studio::parse_measure(model, "R");
  EXPECT_FALSE(system.cls);
  EXPECT_EQ(system.label, "R");
  // These are compared as whole messages. The first three mistakes are an unknown letter, a full
  // target where a figure is wanted, and a station given where R needs a class; the last is a U
  // without its station.
  const struct {
    const char *figure, *message;
  } cases[] = {
      {"W(users)", "figure \"W(users)\": begins with R (response time), X (throughput), U "
                   "(utilization) or Q (jobs at a station), as in R(users)<=2"},
      {"R(users)<=2", "figure \"R(users)<=2\": the figure ends at its name, as R(users) or "
                      "U(CPU); a comparison belongs to a target"},
      {"R(CPU)", "figure \"R(CPU)\": no class \"CPU\" in the model"},
      {"U", "figure \"U\": U is of a station: U(station) or Q(station)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sweep_message([&] { vorn::studio::parse_measure(model, c.figure); }), c.message) << c.figure;
  // Five targets is one more than a map can draw, so this is the smallest list to be refused.
  const char *five[] = {"R<=1", "R<=2", "R<=3", "R<=4", "R<=5"};
  EXPECT_EQ(sweep_message([&] { vorn::studio::heat_map_of(model, "", {five, five + 5}); }),
            "the heat map draws the edges of at most 4 targets, not 5; vorn size takes them all "
            "at once");
}

TEST(GridFigures, ARowsFiguresAreTheSolvesTheSystemsIncludedAndARefusedRowMeetsNothing) {
  // With t2 at 0.5, the station still copes at t1 = 0.5 and is saturated at 1.5. That gives one
  // solved and one refused row to judge targets by.
  const vorn::Model model = model_of("open.json");
  const vorn::studio::GridAxis x = vorn::studio::plan_axis(model, "t1=0.5,1.5", "--x", "");
  const vorn::studio::GridAxis y = vorn::studio::plan_axis(model, "t2=0.5", "--y", "");
  const vorn::studio::Grid grid = vorn::studio::run_grid(model, x, y);
  ASSERT_TRUE(grid.rows[0].solved());
  ASSERT_FALSE(grid.rows[1].solved());
  // Builds the model of point 0 and solves it directly, as an independent source for the figures
  // read from the row.
  const vorn::Result r = vorn::solve(vorn::studio::at_point(model, x, y, 0));
  const vorn::SystemFigures system = vorn::system_figures(r);
  const vorn::studio::Target response = vorn::studio::parse_target(model, "R<=1000");
  // This grid was run without keeping Results, so the system's response time has to be worked out
  // from the row's own lists. It must still agree bit for bit with the figure taken from a Result.
  EXPECT_TRUE(same_bits(vorn::studio::target_value(response, grid.rows[0]), system.response));
  EXPECT_TRUE(same_bits(vorn::studio::target_value(vorn::studio::parse_target(model, "X>=0"), grid.rows[0]),
                        system.throughput));
  // One target each of a class's response time, a station's utilization and its queue.
  // target_value takes a row or a Result, and both must give the same bits.
  for (const char *text : {"R(t1)<=3", "U(CPU)<=1", "Q(CPU)<=1000"}) {
    const vorn::studio::Target t = vorn::studio::parse_target(model, text);
    EXPECT_TRUE(same_bits(vorn::studio::target_value(t, grid.rows[0]), vorn::studio::target_value(t, r))) << text;
  }
  EXPECT_TRUE(vorn::studio::target_holds(response, vorn::studio::target_value(response, grid.rows[0])));
  // A refused row has no response time, and even a limit as loose as 1000 must not count as met by
  // it.
  EXPECT_FALSE(vorn::studio::target_holds(response, vorn::studio::target_value(response, grid.rows[1])));
}

// ---- the heat map -------------------------------------------------------------

std::size_t count_of(const pugi::xml_node &node, const char *name) {
  // Counts direct children of that name and not deeper descendants. If the parent was not found,
  // pugixml hands over a null node without children and the count is 0, so a missing group fails
  // the comparison instead of crashing.
  std::size_t n = 0;
  for (pugi::xml_node child : node.children(name)) n += !child.empty();
  return n;
}

TEST(HeatMap, ACellPerPointRefusedOnesMarkedAndTheTargetsEdgeBetweenCells) {
  const vorn::Model model = model_of("open.json");
  const vorn::studio::GridAxis x = vorn::studio::plan_axis(model, "t1=0.1..1.5:0.2", "--x", "");
  const vorn::studio::GridAxis y = vorn::studio::plan_axis(model, "t2=0.1,0.3,0.5", "--y", "");
  const vorn::studio::Grid grid = vorn::studio::run_grid(model, x, y);
  // The figure is left empty, so the map chooses it itself, and two targets are given, so that two
  // separate edges must be drawn.
  const std::string svg =
      vorn::studio::grid_svg(grid, {}, vorn::studio::heat_map_of(model, "", {"R(t1)<=3", "U(CPU)<=0.5"}));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(svg.c_str()));
  const pugi::xml_node cells = doc.child("svg").find_child_by_attribute("g", "id", "cells");
  EXPECT_EQ(count_of(cells, "rect"), grid.size());
  // The refused points are counted from the rows, independently of the drawing, and the marked
  // cells must then come to the same number.
  std::size_t refused = 0;
  for (const vorn::studio::SweepRow &r : grid.rows) refused += !r.solved();
  // Without a refused point, the next check would pass by comparing 0 with 0.
  ASSERT_GT(refused, 0u);
  EXPECT_EQ(cells.select_nodes("rect[@class='refused']").size(), refused);
  const pugi::xml_node contour =
      doc.child("svg").find_child_by_attribute("path", "id", "target-contour");
  ASSERT_FALSE(contour.empty());
  // A path without a move command draws nothing, so finding the element is not enough to show that
  // there is an edge.
  EXPECT_NE(std::string(contour.attribute("d").value()).find('M'), std::string::npos);
  // The second target's edge in a line of its own, each named under the map.
  const pugi::xml_node second =
      doc.child("svg").find_child_by_attribute("path", "id", "target-contour-2");
  ASSERT_FALSE(second.empty());
  // The two targets have different edges on this grid, so equal path data would mean that one was
  // drawn twice. The strokes must differ as well, for a reader to tell them apart.
  EXPECT_STRNE(second.attribute("d").value(), contour.attribute("d").value());
  EXPECT_STRNE(second.attribute("stroke").value(), contour.attribute("stroke").value());
  // The SVG is searched as text here, hence the escaped comparison signs. The first target is
  // announced in white and the second in black.
  EXPECT_NE(svg.find("White line: the edge of the points where R(t1)&lt;=3"), std::string::npos);
  EXPECT_NE(svg.find("Black line: the edge of the points where U(CPU)&lt;=0.5"),
            std::string::npos);
  // A target met nowhere, or everywhere, has no edge, and its line says so.
  const vorn::Model central = model_of("central-server.json");
  const vorn::studio::Grid small =
      vorn::studio::run_grid(central, vorn::studio::plan_axis(central, "users=1..3", "--x", ""),
                     vorn::studio::plan_axis(central, "servers:CPU=1..2", "--y", ""));
  // The two limits lie far outside what this small model reaches: the first target holds at each
  // of its six points and the second at none.
  const std::string edgeless =
      vorn::studio::grid_svg(small, {}, vorn::studio::heat_map_of(central, "", {"R<=1000", "X(users)>=1000"}));
  EXPECT_NE(edgeless.find("where R&lt;=1000 (met at every point)"), std::string::npos);
  EXPECT_NE(edgeless.find("where X(users)&gt;=1000 (met at no point)"), std::string::npos);
  // Without a target, no edge; a figure of its own.
  const std::string plain = vorn::studio::grid_svg(grid, {}, vorn::studio::heat_map_of(model, "U(CPU)", {}));
  // The search for the id also covers the numbered ones, since "target-contour-2" begins with the
  // same text.
  EXPECT_EQ(plain.find("target-contour"), std::string::npos);
  EXPECT_NE(plain.find("U(CPU)"), std::string::npos);
}

TEST(HeatMap, ALargeGridIsDrawnFromEvenlySpacedValues) {
  const vorn::Model model = model_of("open.json");
  // The t1 axis has 500 values from 0.001 to 0.5, more than the map has cells across, while t2 has
  // two.
  const vorn::studio::Grid grid = vorn::studio::run_grid(model, vorn::studio::plan_axis(model, "t1=0.001..0.5:0.001", "--x", ""),
                                         vorn::studio::plan_axis(model, "t2=0.1,0.2", "--y", ""));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(vorn::studio::grid_svg(grid, {}, vorn::studio::heat_map_of(model, "", {})).c_str()));
  // Thinning works on each axis by itself: t1 is cut down to kHeatMapCells columns and both t2
  // rows stay, which gives the factor of 2.
  EXPECT_EQ(count_of(doc.child("svg").find_child_by_attribute("g", "id", "cells"), "rect"),
            vorn::studio::kHeatMapCells * 2);
}

// The cells' fills and the figure at each, in row order (every point
// drawn in these small grids, x-major as the rows are).
struct Cell {
  // The corner at the smaller x and y, then the width and the height, in the drawing's own
  // coordinates, so a point can be tested against a cell directly.
  double x, y, w, h;
  // Two channels of the fill, each 0 to 255. Green is left out, since the tests ask no more than
  // whether a cell is rather blue or rather orange.
  int red, blue;
};

// The position in the returned list is the row's index in the grid. That holds while every point
// is drawn, so callers must use grids small enough not to be thinned.
std::vector<Cell> cells_of(const pugi::xml_document &doc) {
  std::vector<Cell> cells;
  for (pugi::xml_node r : doc.child("svg").find_child_by_attribute("g", "id", "cells").children("rect")) {
    // Expects a fill written as a hash sign and six hex digits. From "#2040c0" it takes 20 for
    // red, which is 32, and c0 for blue, which is 192. A cell with no fill would make substr
    // throw.
    const std::string fill = r.attribute("fill").value();
    cells.push_back({r.attribute("x").as_double(), r.attribute("y").as_double(),
                     r.attribute("width").as_double(), r.attribute("height").as_double(),
                     std::stoi(fill.substr(1, 2), nullptr, 16), std::stoi(fill.substr(5, 2), nullptr, 16)});
  }
  return cells;
}

// A round number: 1, 2 or 5 times a power of ten.
bool round_number(double v) {
  // Zero has no logarithm, so it is settled before the division below.
  if (v == 0) return true;
  // Scales the number to between 1 and 10: for 0.05 the exponent is -2 and the mantissa 5, which
  // is round, while 0.03 gives 3, which is not.
  const double mantissa = std::fabs(v) / std::pow(10, std::floor(std::log10(std::fabs(v))));
  // 10 is in the list for numbers a rounding error below a power of ten. Their exponent comes out
  // one lower and their mantissa just under 10 instead of 1.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (std::fabs(mantissa - m) < 1e-9) return true;
  return false;
}

// Round ticks: on a logarithmic bar round numbers themselves; on a linear
// one the multiples of a round step, evenly spaced.
void expect_round_ticks(const std::vector<double> &ticks, bool log) {
  // The step is taken from the first two ticks, so a scale with fewer cannot be judged.
  ASSERT_GE(ticks.size(), 2u);
  if (log) {
    for (double t : ticks) EXPECT_TRUE(round_number(t)) << t;
    return;
  }
  const double step = ticks[1] - ticks[0];
  EXPECT_TRUE(round_number(step)) << step;
  for (std::size_t i = 0; i < ticks.size(); i++) {
    // Even spacing alone is not enough. Ticks at 0.3, 0.5 and 0.7 have the round step 0.2, but 0.3
    // is one and a half steps and fails here, whereas 0.2, 0.4 and 0.6 pass.
    EXPECT_NEAR(ticks[i] / step, std::round(ticks[i] / step), 1e-9) << ticks[i];
    if (i > 0) {
      // The tolerance is relative to the step, so it is as strict for a utilization as for a queue
      // of many jobs.
      EXPECT_NEAR(ticks[i] - ticks[i - 1], step, 1e-9 * step) << ticks[i];
    }
  }
}

// Reads the numbers beside the colour bar in the order they stand in the file. Labels with an id,
// such as the target's limit, are skipped, and so is text that does not begin with a digit. The
// cast is needed because isdigit is undefined for negative char values, which bytes outside ASCII
// can be.
std::vector<double> scale_ticks(const pugi::xml_document &doc) {
  std::vector<double> ticks;
  const pugi::xml_node scale = doc.child("svg").find_child_by_attribute("g", "id", "scale");
  for (pugi::xml_node t : scale.children("text"))
    if (t.attribute("id").empty() && std::isdigit(static_cast<unsigned char>(t.child_value()[0])))
      ticks.push_back(std::stod(t.child_value()));
  return ticks;
}

// 30 populations by 4 server counts, 120 points. The map draws them all, which cells_of relies on
// to pair cells with rows.
vorn::studio::Grid central_grid() {
  const vorn::Model m = model_of("central-server.json");
  return vorn::studio::run_grid(m, vorn::studio::plan_axis(m, "users=1..30", "--x", ""),
                        vorn::studio::plan_axis(m, "servers:CPU=1..4", "--y", ""));
}

// About a target on the figure shown, the scale's halves are the two sides
// of its limit: the cells that meet it in blues, the others in oranges;
// the bar's ticks are round numbers in the figure's unit, the limit marked.
TEST(HeatMap, AScaleAboutTheTargetColoursEachSideApart) {
  const vorn::studio::Grid grid = central_grid();
  const vorn::Model &m = grid.model;
  // The units of jobs and of time, and the method. The units reappear in the titles expected
  // below, as in Job/Sec for a throughput.
  const vorn::studio::SweepLabels labels{"Job", "Sec", "EXACT"};
  const struct {
    const char *target, *title;
  } cases[] = {{"R(users)<=2", "R(users) (Sec)"},
               {"X(users)>=2.5", "X(users) (Job/Sec)"},
               {"U(Disk1)<=0.6", "U(Disk1) (per server)"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target);
    // With the figure left empty, the map shows the figure of its first target, which is why each
    // case expects a title naming the target's own measure.
    const vorn::studio::HeatMap map = vorn::studio::heat_map_of(m, "", {c.target});
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(vorn::studio::grid_svg(grid, labels, map).c_str()));
    const std::vector<Cell> cells = cells_of(doc);
    // Cell k is compared with row k below, and that holds only if no point was left out of the
    // drawing.
    ASSERT_EQ(cells.size(), grid.size());
    std::size_t met = 0;
    for (std::size_t k = 0; k < cells.size(); k++) {
      // Whether the point meets the target is decided from its row and not from the picture, so
      // the colour is checked against an independent answer.
      const bool meets = vorn::studio::target_holds(map.targets[0], vorn::studio::target_value(map.figure, grid.rows[k]));
      met += meets;
      // Compares two booleans, so it fails both for an orange cell that meets the target and for a
      // blue one that does not.
      EXPECT_EQ(cells[k].blue > cells[k].red, meets) << k;
    }
    // There must be cells on both sides of the limit, or a map all in one colour could pass.
    EXPECT_GT(met, 0u);
    EXPECT_LT(met, cells.size());
    const pugi::xml_node svg = doc.child("svg");
    EXPECT_FALSE(svg.find_node([&](pugi::xml_node n) { return std::string(n.child_value()) == c.title; }).empty());
    // The limit's label is found by its id and read back as a number. It must equal the limit
    // exactly, so it cannot have been rounded like a tick.
    EXPECT_EQ(std::stod(svg.find_node([](pugi::xml_node n) {
                             return std::string(n.attribute("id").value()) == "scale-limit";
                           }).child_value()),
              map.targets[0].limit);
    const std::vector<double> ticks = scale_ticks(doc);
    EXPECT_GE(ticks.size(), 2u);
    // Round ticks, at most two significant digits each (a tick near the
    // limit gives way to the limit's own label, so they need not be evenly
    // spaced), in order up the bar.
    for (std::size_t i = 0; i < ticks.size(); i++) {
      // Scales a tick so that its first two significant digits stand before the point. 0.25
      // becomes 25 and passes, and 0.125 becomes 12.5 and fails. Zero is set apart because it has
      // no logarithm.
      const double digits = ticks[i] == 0 ? 0
                                          : ticks[i] * 10 / std::pow(10, std::floor(std::log10(std::fabs(ticks[i]))));
      EXPECT_NEAR(digits, std::round(digits), 1e-9) << ticks[i];
      if (i > 0) {
        // Strictly greater, so a label repeated by rounding fails as well as one out of order.
        EXPECT_GT(ticks[i], ticks[i - 1]);
      }
    }
  }
}

// Without a target on it, the figure has one dark-to-light scale, linear
// over a narrow range and logarithmic over one spanning a factor of 10.
TEST(HeatMap, AFigureAloneHasOneScaleLogarithmicWhereItSpansFar) {
  const vorn::studio::Grid grid = central_grid();
  const struct {
    const char *figure;
  } cases[] = {{"R(users)"}, {"U(Disk1)"}, {"X(users)"}, {"Q(CPU)"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.figure);
    const vorn::studio::HeatMap map = vorn::studio::heat_map_of(grid.model, c.figure, {});
    // Starting from the infinities, the first value replaces both bounds. The range is taken from
    // the rows, to predict the scale without asking the drawing code.
    double lo = INFINITY, hi = -INFINITY;
    for (const vorn::studio::SweepRow &r : grid.rows) {
      const double v = vorn::studio::target_value(map.figure, r);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    const std::string svg = vorn::studio::grid_svg(grid, {}, map);
    // The scale should be logarithmic when the smallest value is above zero and the largest at
    // least ten times it. From 0.05 to 0.6 is such a range; from 0.7 to 0.9, or from 0 to
    // anything, is not.
    EXPECT_EQ(svg.find("log scale") != std::string::npos, lo > 0 && hi >= 10 * lo);
    // Neither the limit's mark nor the side that meets a target may appear on a map that has no
    // target.
    EXPECT_EQ(svg.find("scale-limit"), std::string::npos);
    EXPECT_EQ(svg.find("scale-meets"), std::string::npos);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(svg.c_str()));
    expect_round_ticks(scale_ticks(doc), lo > 0 && hi >= 10 * lo);
  }
  // A narrow range: Disk2's utilization over the populations at 4 CPUs.
  const vorn::Model m = grid.model;
  const vorn::studio::Grid narrow = vorn::studio::run_grid(m, vorn::studio::plan_axis(m, "users=20..30", "--x", ""),
                                           vorn::studio::plan_axis(m, "servers:CPU=3..4", "--y", ""));
  // Utilization of Disk2 varies little at these larger populations, which makes this the case that
  // exercises the linear branch for certain.
  const std::string linear = vorn::studio::grid_svg(narrow, {}, vorn::studio::heat_map_of(m, "U(Disk2)", {}));
  EXPECT_EQ(linear.find("log scale"), std::string::npos);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(linear.c_str()));
  expect_round_ticks(scale_ticks(doc), false);
}

// Each tick along a target's edge reaches into a cell that meets it.
TEST(HeatMap, EachEdgeIsTickedOnTheSideThatMeetsItsTarget) {
  const vorn::studio::Grid grid = central_grid();
  const vorn::studio::HeatMap map = vorn::studio::heat_map_of(grid.model, "", {"R(users)<=2", "U(CPU)<=0.5"});
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(vorn::studio::grid_svg(grid, {}, map).c_str()));
  const std::vector<Cell> cells = cells_of(doc);
  // Each target is judged by its own path, so a tick on the wrong side of one edge cannot hide
  // behind the other.
  for (std::size_t t = 0; t < map.targets.size(); t++) {
    SCOPED_TRACE(map.targets[t].text);
    // The first path has no number, and the numbering goes on from 2: "target-side", then
    // "target-side-2".
    const std::string id = t == 0 ? "target-side" : "target-side-" + std::to_string(t + 1);
    const std::string d =
        doc.child("svg").find_child_by_attribute("path", "id", id.c_str()).attribute("d").value();
    // The path is a run of short strokes, each a move and a line. With the letters turned into
    // spaces, four numbers are left for each stroke: its start on the edge and its tip.
    std::istringstream path(std::regex_replace(d, std::regex("[ML]"), " "));
    std::size_t ticks = 0;
    double x1, y1, x2, y2;
    while (path >> x1 >> y1 >> x2 >> y2) {
      ticks++;
      // The comparisons are strict, so a tip lying exactly on a border belongs to no cell and
      // fails below. The tip is what tells the sides apart, since the start lies on the edge
      // between two cells.
      const auto inside = std::find_if(cells.begin(), cells.end(), [&](const Cell &c) {
        return x2 > c.x && x2 < c.x + c.w && y2 > c.y && y2 < c.y + c.h;
      });
      ASSERT_NE(inside, cells.end()) << x2 << "," << y2;
      // The cell's place in the list is the row's index, so its distance from the beginning finds
      // the row to judge.
      const vorn::studio::SweepRow &row = grid.rows[static_cast<std::size_t>(inside - cells.begin())];
      EXPECT_TRUE(vorn::studio::target_holds(map.targets[t], vorn::studio::target_value(map.targets[t], row)));
    }
    // If the path were missing or could not be read, the loop would end at once without checking
    // anything. The count makes that a failure.
    EXPECT_GT(ticks, 2u);
  }
  EXPECT_NE(vorn::studio::grid_svg(grid, {}, map).find("ticked on the side that meets it"), std::string::npos);
}

// The title names the method that solved the points: AUTO's choice, or
// the method asked.
TEST(HeatMap, TheTitleNamesTheMethodUsed) {
  const vorn::studio::Grid grid = central_grid();
  const vorn::studio::HeatMap map = vorn::studio::heat_map_of(grid.model, "", {});
  // AUTO solves these points by the exact methods.
  const std::string used = vorn::studio::methods_used(grid.rows, "AUTO");
  // Which of the exact methods AUTO takes at which point is left open here. The title below is
  // then compared with whatever methods_used reports.
  EXPECT_TRUE(used == "EXACT" || used == "RECAL" || used == "AUTO: RECAL and EXACT" ||
              used == "AUTO: EXACT and RECAL")
      << used;
  // The closing tag is part of the search, so the method has to be the last thing in the title.
  // The label passed is "AUTO", the word asked, which the title has to replace with what was used.
  EXPECT_NE(vorn::studio::grid_svg(grid, {"Job", "Sec", "AUTO"}, map)
                .find("servers of station &quot;CPU&quot;, " + used + "</title>"),
            std::string::npos);
  // Rows made by hand, with no solve behind them, since just the method and the refusal matter
  // here.
  std::vector<vorn::studio::SweepRow> rows(3);
  rows[0].method = vorn::Method::Exact;
  rows[1].method = vorn::Method::Linearizer;
  rows[2].method = vorn::Method::Schweitzer;
  // Several methods are listed in the order of the rows, after the word asked. Schweitzer goes by
  // its command word, APPROX.
  EXPECT_EQ(vorn::studio::methods_used(rows, "AUTO"), "AUTO: EXACT, LINEARIZER and APPROX");
  // A method asked by name is reported as asked, whatever the rows hold. It is AUTO alone that is
  // looked up in them.
  EXPECT_EQ(vorn::studio::methods_used(rows, "APPROX"), "APPROX");
  rows.resize(1);
  // One method throughout stands alone, without the "AUTO:" in front.
  EXPECT_EQ(vorn::studio::methods_used(rows, "AUTO"), "EXACT");
  // A refused row was not solved by any method, so its method field must not be believed. With no
  // solved row left, the word asked is the answer.
  rows[0].refusal = "refused";
  EXPECT_EQ(vorn::studio::methods_used(rows, "AUTO"), "AUTO");
}

// ---- parts and the merge ------------------------------------------------------

std::string vorn_bin() { return VORN_BIN; }

// Runs the parts of `args` through GNU parallel into dir/partK.json.
Outcome run_parts(const ScratchDir &dir, const std::vector<std::string> &args, int parts) {
  // Tells GNU parallel to stop at the first job that fails and to fail itself, so that a broken
  // part shows in the status its caller checks.
  std::vector<std::string> command{"--halt", "now,fail=1", vorn_bin()};
  command.insert(command.end(), args.begin(), args.end());
  // GNU parallel puts each number given after ":::" in place of the braces, both in the shard and
  // in the file name. The ">" is one of the words handed to it, so the redirection is done for
  // each job and each part gets its own file.
  command.insert(command.end(), {"--shard", "{}/" + std::to_string(parts), ">",
                                 dir.file("part{}.json"), ":::"});
  for (int k = 1; k <= parts; k++) command.push_back(std::to_string(k));
  return cli_test::run("parallel", command);
}

std::vector<std::string> part_files(const ScratchDir &dir, int parts) {
  std::vector<std::string> files;
  for (int k = parts; k >= 1; k--) files.push_back(dir.file("part" + std::to_string(k) + ".json"));
  return files;  // in reverse: the merge orders them by their numbers
}

TEST(Parts, PartsRunByGnuParallelMergeIntoTheReportOfOneRunByteForByte) {
  // The test needs an outside program, so where that is not installed it is skipped and not
  // failed.
  if (std::system("parallel --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "GNU parallel (Debian's parallel) is not installed";
  const std::string central = example("central-server.json"), open = example("open.json");
  // Two grids and two plain sweeps, chosen to send refused and approximate rows through the part
  // files as well as exact ones.
  const std::vector<std::vector<std::string>> sweeps{
      {"sweep", central, "--x", "users=1..30", "--y", "servers:CPU=1..4"},
      {"sweep", open, "--x", "t1=0.1..2:0.1", "--y", "t2=0.1,0.3"},  // refused rows
      {"sweep", central, "--stream", "users", "--from", "1", "--to", "40"},
      {"sweep", example("multi-server-two-times.json"), "--servers", "CPU", "--from", "1", "--to",
       "3"},  // approximate rows
  };
  for (const auto &sweep : sweeps)
    for (const char *format : {"text", "csv", "json"})
      for (int parts : {1, 3, 7}) {
        // A new directory for every combination, so that a run in three parts cannot pick up a
        // file left by the run in seven.
        ScratchDir dir;
        std::vector<std::string> args = sweep;
        args.insert(args.end(), {"--format", format});
        const Outcome ran = run_parts(dir, args, parts);
        ASSERT_EQ(ran.status, 0) << ran.err;
        std::vector<std::string> merge{"merge"};
        for (const std::string &f : part_files(dir, parts)) merge.push_back(f);
        // The merge is told nothing of the format: it has to take it from the parts. The whole run
        // gets the very arguments the parts had, less the shard.
        const Outcome merged = vorn(merge), whole = vorn(args);
        ASSERT_EQ(whole.status, 0) << whole.err;
        EXPECT_EQ(merged.status, 0) << merged.err;
        // The sweep over 1 to 3 servers has three points, so of its seven parts four are empty.
        // They too must be written, accepted and leave no trace in the report.
        EXPECT_EQ(merged.out, whole.out) << args[1] << " " << format << " in " << parts;
      }
}

TEST(Parts, TheMergedChartIsTheChartOfOneRun) {
  const std::string central = example("central-server.json");
  // The sweep's options go to the parts and the chart's to the merge, while the single run takes
  // both. A part alone cannot draw a chart.
  const struct {
    std::vector<std::string> sweep, chart;
  } cases[] = {
      {{"--x", "users=1..20", "--y", "servers:CPU=1..3"}, {"--target", "R(users)<=2"}},
      {{"--x", "users=1..20", "--y", "servers:CPU=1..3"}, {"--figure", "U(Disk1)"}},
      {{"--stream", "users", "--from", "1", "--to", "30"}, {"--panels", "utilization,queue"}},
      // The title names AUTO's choice at each point, which the parts keep.
      {{"--x", "users=1..20", "--y", "servers:CPU=1..3", "--method", "auto"}, {}},
  };
  for (const auto &c : cases) {
    ScratchDir dir;
    std::vector<std::string> merge{"merge", "--svg", dir.file("merged.svg")};
    merge.insert(merge.end(), c.chart.begin(), c.chart.end());
    // The parts are run one after another here, so this test does not depend on GNU parallel.
    for (const char *k : {"1", "2", "3"}) {
      std::vector<std::string> args{"sweep", central};
      args.insert(args.end(), c.sweep.begin(), c.sweep.end());
      args.insert(args.end(), {"--shard", std::string(k) + "/3"});
      // A part is written to standard output, so the test saves it to a file itself.
      const Outcome part = vorn(args);
      ASSERT_EQ(part.status, 0) << part.err;
      cli_test::write_text(dir.file(k), part.out);
      merge.push_back(dir.file(k));
    }
    std::vector<std::string> whole{"sweep", central, "--svg", dir.file("whole.svg")};
    whole.insert(whole.end(), c.sweep.begin(), c.sweep.end());
    whole.insert(whole.end(), c.chart.begin(), c.chart.end());
    const Outcome merged = vorn(merge), one = vorn(whole);
    ASSERT_EQ(merged.status, 0) << merged.err;
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(merged.out, one.out);
    // The two drawings are compared as text, so a figure that lost a digit on its way through a
    // part could show up here.
    EXPECT_EQ(cli_test::slurp(dir.file("merged.svg")), cli_test::slurp(dir.file("whole.svg")));
  }
}

// A part edited as by hand, its fingerprint and digest made anew from
// what it then holds, so that only the merge's checks of what it holds can
// refuse it.
std::string resealed(nlohmann::json part) {
  // The order matters: the rows' digest is taken over the new fingerprint together with the part's
  // number and its rows. The argument is a copy, so the caller's part stays as it was.
  part["fingerprint"] = vorn::studio::part_fingerprint(part.at("whole").dump());
  part["rows_digest"] = vorn::studio::part_rows_digest(part["fingerprint"], part.at("part"),
                                               part.at("rows").dump());
  return part.dump();
}

TEST(Parts, TheMergeRefusesMissingRepeatedForeignAndDamagedParts) {
  ScratchDir dir;
  const std::string model = example("central-server.json");
  // The nine populations make three parts of three rows. The position of each word matters, since
  // the variants below replace one by its index.
  const std::vector<std::string> users{model, "--stream", "users", "--from", "1", "--to", "9"};
  // Runs one shard of a request, saves what it prints under a name and returns the path. The
  // request is taken by value, so adding the shard does not change the caller's list.
  const auto part = [&](const std::string &name, const std::string &shard,
                        std::vector<std::string> request) {
    request.insert(request.begin(), "sweep");
    request.insert(request.end(), {"--shard", shard});
    const Outcome o = vorn(request);
    cli_test::write_text(dir.file(name), o.out);
    return dir.file(name);
  };
  // A copy of a request with one word replaced. In users, word 0 is the model's path and word 6
  // the last population, "9".
  const auto but = [&](std::vector<std::string> request, std::size_t at, const char *word) {
    request[at] = word;
    return request;
  };
  const std::string p1 = part("p1", "1/3", users), p2 = part("p2", "2/3", users),
                    p3 = part("p3", "3/3", users), other = part("other", "3/3", but(users, 6, "10"));
  std::vector<std::string> csv = users;
  csv.insert(csv.end(), {"--format", "csv"});
  // Each of these stands in for part 3 and differs from the first two parts in one respect. The
  // grid of 3 x 3 has nine points, as many as the sweep, so the number of points cannot give it
  // away.
  const struct {
    std::string part, difference;
  } foreign[] = {
      {other, "other parameters or values"},
      {part("grid", "3/3", {model, "--x", "users=1..3", "--y", "servers:CPU=1..3"}),
       "a grid, not a sweep of one parameter"},
      {part("model", "3/3", but(users, 0, example("load-dependent.json").c_str())),
       "another model"},
      {part("parts", "3/4", users), "cut into 4 parts, not 3"},
      {part("csv", "3/3", csv), "a csv report, not text"},
  };
  for (const auto &f : foreign) {
    // The first part given sets the standard, so the message must name the odd one and compare it
    // with p1.
    const Outcome o = vorn({"merge", p1, p2, f.part});
    EXPECT_EQ(o.err, "vorn: " + f.part + " is a part of another sweep than " + p1 + ": " +
                         f.difference + "\n");
  }
  // A heat map's options without a chart to draw, as vorn sweep refuses them.
  const std::vector<std::string> grid{model, "--x", "users=1..3", "--y", "servers:CPU=1..3"};
  // The three grid parts are complete and belong together, the third being the one made for the
  // table above. The target without a chart is therefore the one thing left to refuse.
  const Outcome unseen = vorn({"merge", part("grid1", "1/3", grid), part("grid2", "2/3", grid),
                               foreign[1].part, "--target", "R<=2"});
  EXPECT_EQ(unseen.status, 2);
  EXPECT_EQ(unseen.err,
            "vorn: --figure and --target choose what the heat map shows; give --svg FILE\n");
  cli_test::write_text(dir.file("short"), cli_test::slurp(p3).substr(0, 40));
  // A row of part 2 cut short: one figure fewer than the model has stations.
  nlohmann::json cut = nlohmann::json::parse(cli_test::slurp(p2));
  // Element 4 of a row is a list with one entry per station. The part is sealed again afterwards,
  // so it is the check of the list's length that must refuse it, not the digest.
  cut["rows"][0][4].erase(0);
  cli_test::write_text(dir.file("cut"), resealed(cut));
  const struct {
    std::vector<std::string> parts;
    std::string message;
  } cases[] = {
      {{p1, p3}, "vorn: part 2 of 3 is missing\n"},
      {{p1}, "vorn: parts 2, 3 of 3 are missing\n"},
      {{p1, p2, p2, p3}, "vorn: part 2 of 3 is given twice: " + p2 + " and " + p2 + "\n"},
      {{p1, p2, dir.file("short")},
       "vorn: " + dir.file("short") + ": not a part of a sweep (vorn sweep --shard K/N writes them)\n"},
      {{p1, p2, model}, "vorn: " + model + ": not a part of a sweep"},
      {{p1, dir.file("cut"), p3}, "vorn: " + dir.file("cut") + ": a damaged part of a sweep\n"},
      {{dir.file("none")}, dir.file("none") + ": cannot read"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args{"merge"};
    args.insert(args.end(), c.parts.begin(), c.parts.end());
    const Outcome o = vorn(args);
    EXPECT_EQ(o.status, 2);
    // A prefix is compared, as some entries give only the beginning of the message. The status and
    // the empty output show that nothing was reported before the refusal.
    EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << o.err;
    EXPECT_EQ(o.out, "");
  }
  // Writing the result over one of the parts would destroy the input, so such an output is refused
  // by name.
  const Outcome o = vorn({"merge", p1, p2, p3, "-o", p2});
  EXPECT_EQ(o.err, "vorn: -o " + p2 + " is the part " + p2 + "; choose another output\n");
}

// A part changed since vorn sweep --shard wrote it: its request or rows
// edited, its rows moved, or figures that no solve gives behind a digest
// made anew; each refused naming the file, and nothing written.
TEST(Parts, APartChangedSinceItWasWrittenIsRefusedNamingIt) {
  ScratchDir dir;
  const std::string model = example("open.json");
  // Rows 0.5 and 0.6 solve; from 1.8 on the CPU is saturated, a refused row.
  std::vector<std::string> files;
  // Cut in two, the values alternate: part 1 gets 0.5 and 1.8, and part 2 gets 0.6 and 1.9. Each
  // part then holds one solved and one refused row.
  for (const char *k : {"1", "2"}) {
    const Outcome o = vorn({"sweep", model, "--stream", "t1", "--values", "0.5,0.6,1.8,1.9",
                            "--shard", std::string(k) + "/2"});
    ASSERT_EQ(o.status, 0) << o.err;
    files.push_back(dir.file(std::string("p") + k));
    cli_test::write_text(files.back(), o.out);
  }
  const nlohmann::json second = nlohmann::json::parse(cli_test::slurp(files[1]));
  // The edits below address rows by position, row 0 as the solved one and row 1 as the refused
  // one. A row begins with its refusal, which is empty when it solved.
  ASSERT_TRUE(second["rows"][0][0].get<std::string>().empty());
  ASSERT_FALSE(second["rows"][1][0].get<std::string>().empty());
  const std::string changed = ": the part was changed after vorn sweep --shard wrote it\n";
  // Three kinds of refusal: the request no longer fits its fingerprint, the rows no longer fit
  // their digest, or both fit and the contents cannot be true.
  const std::string request = ": its request does not match its fingerprint" + changed,
                    rows = ": its rows do not match their digest" + changed,
                    damaged = ": a damaged part of a sweep";
  // Without resealing, an edit under "whole" must break the fingerprint, and one to the rows or
  // the part's number the digest. With resealing both fit again, so the edit must be caught by
  // what it says. Infinity and NaN are written as words, since JSON has no numbers for them.
  const struct {
    const char *what;
    std::function<void(nlohmann::json &)> edit;
    bool reseal;
    std::string message;
  } cases[] = {
      {"a value", [](nlohmann::json &p) { p["whole"]["axes"][0]["values"][1] = 0.65; }, false,
       request},
      {"the model", [](nlohmann::json &p) { p["whole"]["model"]["model"] = "Other"; }, false,
       request},
      {"a figure", [](nlohmann::json &p) { p["rows"][0][1][0] = 0.61; }, false, rows},
      {"the rows' order", [](nlohmann::json &p) { std::swap(p["rows"][0], p["rows"][1]); }, false,
       rows},
      {"the part's number", [](nlohmann::json &p) { p["part"] = 1; }, false, rows},
      {"a negative throughput", [](nlohmann::json &p) { p["rows"][0][1][0] = -0.6; }, true,
       damaged + "\n"},
      {"an endless queue", [](nlohmann::json &p) { p["rows"][0][5][0] = "inf"; }, true,
       damaged + "\n"},
      {"a response time of no flow", [](nlohmann::json &p) { p["rows"][0][2][0] = "nan"; }, true,
       damaged + "\n"},
      {"figures in a refused row", [](nlohmann::json &p) { p["rows"][1][1][0] = 1.8; }, true,
       damaged + "\n"},
      {"a report of no format", [](nlohmann::json &p) { p["whole"]["format"] = "xml"; }, true,
       damaged + ": its report is neither text, csv nor json\n"},
      {"a trillion parts", [](nlohmann::json &p) { p["whole"]["parts"] = 1000000000000; }, true,
       damaged + ": part 2 of 1000000000000\n"},
  };
  for (const auto &c : cases) {
    // A fresh copy for each case, so that the edits do not add up.
    nlohmann::json part = second;
    c.edit(part);
    const std::string edited = dir.file("edited");
    cli_test::write_text(edited, c.reseal ? resealed(part) : part.dump());
    const Outcome o = vorn({"merge", files[0], edited, "-o", dir.file("out")});
    EXPECT_EQ(o.status, 2) << c.what;
    EXPECT_EQ(o.err, "vorn: " + edited + c.message) << c.what;
    // The output was named on the command line, so its absence shows that the part was refused
    // before the file was opened for writing.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << c.what;
  }
  // Resealed unchanged, the part merges as written.
  cli_test::write_text(dir.file("same"), resealed(second));
  // This guards the cases above: if resealing itself spoiled a part, they would be refused for the
  // wrong reason.
  EXPECT_EQ(vorn({"merge", files[0], dir.file("same")}).out, vorn({"merge", files[0], files[1]}).out);
}

// N is bounded where parts are cut and merged, and the parts missing are
// named as ranges, the first few of them.
TEST(Parts, PartsMissingAreNamedAsRangesAndTheirNumberIsBounded) {
  ScratchDir dir;
  const std::string model = example("central-server.json");
  // Writes part k of n of a sweep of nine points, to a file such as "5of12". n may be far larger
  // than nine, in which case most parts are empty and still valid.
  const auto part = [&](std::size_t k, std::size_t n) {
    const std::string shard = std::to_string(k) + "/" + std::to_string(n);
    const Outcome o = vorn({"sweep", model, "--stream", "users", "--from", "1", "--to", "9",
                            "--shard", shard});
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string file = dir.file(std::to_string(k) + "of" + std::to_string(n));
    cli_test::write_text(file, o.out);
    return file;
  };
  // The bound is checked when a part is cut, before any is written, and the message repeats the
  // shard as it was given.
  const Outcome huge = vorn({"sweep", model, "--stream", "users", "--from", "1", "--to", "9",
                             "--shard", "1/1000000000000"});
  EXPECT_EQ(huge.status, 2);
  EXPECT_EQ(huge.err, "vorn: --shard 1/1000000000000: at most 1000000 parts, as many as a sweep "
                      "has points\n");
  std::vector<std::string> odd{"merge"};
  // Takes the odd parts 1 to 21 of 22, which leaves eleven gaps of one part each. Ten of them are
  // named and the last is counted as "1 more".
  for (std::size_t k = 1; k <= 22; k += 2) odd.push_back(part(k, 22));
  // One part of a million leaves 999999 missing, and these must come out as one range. In the
  // second case parts 1, 5, 6 and 12 are there, so the gaps are 2-4 and 7-11.
  const struct {
    std::vector<std::string> parts;
    std::string message;
  } cases[] = {
      {{"merge", part(1, 1000000)}, "vorn: parts 2-1000000 of 1000000 are missing\n"},
      {{"merge", part(1, 12), part(5, 12), part(6, 12), part(12, 12)},
       "vorn: parts 2-4, 7-11 of 12 are missing\n"},
      {odd, "vorn: parts 2, 4, 6, 8, 10, 12, 14, 16, 18, 20 and 1 more of 22 are missing\n"},
  };
  for (const auto &c : cases) {
    const Outcome o = vorn(c.parts);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.message);
  }
  // One above the limit, asked of the function itself, where the message speaks of the sweep and
  // not of a flag.
  EXPECT_EQ(sweep_message([] { vorn::studio::check_shard({1, 1000001}); }),
            "a sweep is cut into 1 to 1000000 parts, not 1000001");
}

// A part names its parameters and method by their words, so that a part
// reads the same whatever order the lists of a later vorn keep; a part
// that names them by position (the first version) is refused.
TEST(Parts, APartNamesItsParameterAndMethodByTheirWords) {
  ScratchDir dir;
  // A shard of 1/1 is the whole sweep in a single part, which is enough to look at how a part is
  // written.
  const Outcome o = vorn({"sweep", example("three-class.json"), "--x", "think:a=0..3", "--shard",
                          "1/1"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json part = nlohmann::json::parse(o.out);
  EXPECT_EQ(part.at("vorn_part"), 3);
  EXPECT_EQ(part.at("whole").at("axes").at(0).at("parameter"), "think time");
  // The first of the options is the method, which has to be a word and not a number.
  EXPECT_TRUE(part.at("whole").at("options").at(0).is_string());
  nlohmann::json old = part;
  // Neither the fingerprint nor the digest covers the version, so changing it leaves both intact
  // and the version check must do the refusing.
  old["vorn_part"] = 1;
  cli_test::write_text(dir.file("old"), old.dump());
  EXPECT_EQ(vorn({"merge", dir.file("old")}).err,
            "vorn: " + dir.file("old") + ": a part of another version of vorn\n");
  nlohmann::json unknown = part;
  unknown["whole"]["axes"][0]["parameter"] = "speed";
  // Sealed again, so that the unknown word is what the merge stumbles over, not a fingerprint that
  // no longer fits.
  cli_test::write_text(dir.file("unknown"), resealed(unknown));
  EXPECT_EQ(vorn({"merge", dir.file("unknown")}).err,
            "vorn: " + dir.file("unknown") + ": a damaged part of a sweep\n");
}

// --x alone sweeps the one parameter it names, as the sweep's own flags do.
TEST(Parts, AnAxisAloneIsASweepOfItsParameter) {
  const std::string model = example("three-class.json");
  // Each pair asks for one sweep in two ways: of a think time with a step, of a service time by
  // listed values, and of a population by a range.
  const struct {
    std::vector<std::string> axis, flags;
  } cases[] = {
      {{"--x", "think:a=0..6:1.5"}, {"--think", "a", "--from", "0", "--to", "6", "--step", "1.5"}},
      {{"--x", "service:n1:b=0.1,0.2"}, {"--stream", "b", "--node", "n1", "--values", "0.1,0.2"}},
      {{"--x", "c=1..4"}, {"--stream", "c", "--from", "1", "--to", "4"}},
  };
  for (const auto &c : cases) {
    for (const char *format : {"text", "json"}) {
      std::vector<std::string> axis{"sweep", model, "--format", format};
      // Both requests start from the same words, so the way the parameter is named is their one
      // difference.
      std::vector<std::string> flags = axis;
      axis.insert(axis.end(), c.axis.begin(), c.axis.end());
      flags.insert(flags.end(), c.flags.begin(), c.flags.end());
      const Outcome a = vorn(axis), f = vorn(flags);
      EXPECT_EQ(a.status, 0) << a.err;
      // The reports must be identical, so nothing in them may show which form of the request was
      // used.
      EXPECT_EQ(a.out, f.out) << c.axis[1];
    }
  }
}

TEST(Parts, MistakesInAGridOrShardRequestAreOneLineEach) {
  const std::string model = example("central-server.json");
  // Each entry holds the words that follow "sweep" and the model, with the start of the message
  // they must earn.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--y", "users=1..3"}, "vorn: a grid takes both --x and --y, not --y alone"},
      {{"--x", "users=1..3", "--from", "1"},
       "vorn: --x gives the parameter and its values; leave out --class"},
      {{"--x", "users=1..3", "--y", "servers:CPU=1..2", "--stream", "users"},
       "vorn: --x and --y give a grid's parameters and values; leave out --class"},
      {{"--stream", "users", "--from", "1", "--to", "3", "--target", "R(users)<=2"},
       "vorn: --figure and --target are of a grid's heat map (--x, --y and --svg)"},
      {{"--x", "users=1..3", "--y", "servers:CPU=1..2", "--figure", "R(users)"},
       "vorn: --figure and --target choose what the heat map shows; give --svg FILE"},
      {{"--x", "users=1..3", "--y", "servers:CPU=1..2", "--svg", "/tmp/h.svg", "--target",
        "R(users)=2"},
       "vorn: target \"R(users)=2\": the comparison is <= or >="},
      {{"--x", "users=1..3", "--y", "servers:CPU=1..2", "--shard", "1/2", "--target",
        "R<=2"},
       "vorn: --figure and --target draw the heat map of the whole grid: give them, with --svg, "
       "to vorn merge"},
      {{"--x", "users=1..3", "--y", "servers:CPU=1..2", "--shard", "4/3"},
       "vorn: --shard 4/3: part 4 of 3 does not exist"},
      {{"--stream", "users", "--from", "1", "--to", "3", "--shard", "0/2"},
       "vorn: --shard takes K/N, part K of N from 1 to N, not \"0/2\""},
      {{"--stream", "users", "--from", "1", "--to", "3", "--shard", "2/x"},
       "vorn: --shard takes K/N, part K of N from 1 to N, not \"2/x\""},
      {{"--stream", "users", "--from", "1", "--to", "3", "--shard", "1/2", "--svg", "/tmp/c.svg"},
       "vorn: --shard writes one part, and a chart needs the whole sweep: give --svg to vorn "
       "merge"},
      {{"--x", "users=1..3", "--y", "users=4..5"},
       "vorn: the two axes of a grid set the same thing; give them different parameters"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args{"sweep", model};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = vorn(args);
    EXPECT_EQ(o.status, 2);
    // Checked as a prefix, since some messages go on after the part given here.
    EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << o.err;
    // The first line break has to be the last character, so the message is one line and is
    // properly ended. An empty message is caught by the check before this one.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  }
}

}  // namespace
