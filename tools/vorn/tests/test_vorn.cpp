// test_vorn.cpp - the `vorn solve --classic` path: report figures against
// the library's own queries and independent reference figures, the three
// output formats, the delay-node warning, and the command's handling of
// misuse, bad model files and models the library refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "VORN_Lib.h"
#include "cli_support.h"
#include "document/json_format.h"
#include "classic_report.h"
#include "classic_solve.h"

namespace {

using json = nlohmann::json;
using cli_test::data_file;
using cli_test::example;
using cli_test::Outcome;
using cli_test::ScratchDir;
using cli_test::vorn;

// The models whose JSON reports are compared, figure by figure, with the library's own answers.
const char *const kExamples[] = {"central-server.json", "two-class.json",
                                 "three-class.json",    "open.json",
                                 "snoopmodel.json",     "fescmodel-bus.json"};

// Reads the example inside the test process, so a test has the parsed model to set beside what the
// command printed.
vorn::studio::ModelFile load(const std::string &name) {
  return vorn::studio::read_model_file(example(name));
}

// The stream's demands added in node order, straight from the file.
double demand_sum(const vorn::studio::ModelFile &spec, const std::string &stream) {
  double sum = 0.0;
  // Stations are the outer loop because the result is compared exactly with the reported
  // min_response. Floating-point addition depends on its order, and adding in the order of the
  // demands could change the last bit. A demand is given either directly or as visits times
  // service time, and the latter two are read only when the first is absent.
  for (const vorn::studio::StationSpec &n : spec.stations)
    for (const vorn::studio::DemandSpec &d : spec.demands)
      if (d.station == n.name && d.cls == stream)
        sum = sum + (d.demand ? *d.demand : *d.visits * *d.service);
  return sum;
}

// The mean number of a class's customers in the system, without those thinking. A TERM class has
// its population less X times the think time; a BATCH class has no think time, so all of it is
// inside; otherwise Little's law gives X times R. In two-class.json, class a has population 4,
// think time 2 and X of 0.908785, so 4 - 1.81757 = 2.18243, which is also the sum of its three
// queue lengths in kReferences.
double expected_residency(const vorn::studio::ClassSpec &s, double X, double R) {
  const int cls = vorn::classic::class_code(s);
  if (cls == TERM) return s.population - X * s.think_time;
  if (cls == BATCH) return s.population;
  return X * R;
}

// Compares one stream of the JSON report with the library's queries. Those take a class and a name
// but no model: they answer for the model last built and solved, so build_model and VORN_Solve
// must have run on this same spec before the call.
void expect_stream_matches_library(const json &j, const vorn::studio::ModelFile &spec,
                                   const vorn::studio::ClassSpec &s) {
  SCOPED_TRACE(s.name);
  const char *name = s.name.c_str();
  const int cls = vorn::classic::class_code(s);
  EXPECT_EQ(j["name"], s.name);
  EXPECT_EQ(j["class"], vorn::classic::class_name(cls));
  const double X = VORN_GetThruput(cls, name);
  const double R = VORN_GetResponse(cls, name);
  EXPECT_EQ(j["throughput"].get<double>(), X);
  EXPECT_EQ(j["response"].get<double>(), R);
  EXPECT_EQ(j["residency"].get<double>(), expected_residency(s, X, R));
  EXPECT_EQ(j["throughput_bound"].get<double>(), VORN_GetThruMax(cls, name));
  // The shortest possible response is the one without queueing, which is the plain sum of the
  // stream's demands.
  EXPECT_EQ(j["min_response"].get<double>(), demand_sum(spec, s.name));
  // A TRANS stream is driven by an arrival rate and has no population, so the report gives its
  // rate and must leave out optimal_population. The other classes report both population figures.
  if (cls == TRANS) {
    EXPECT_EQ(j["rate"].get<double>(), s.arrival_rate);
    EXPECT_FALSE(j.contains("optimal_population"));
  } else {
    EXPECT_EQ(j["population"].get<double>(), s.population);
    EXPECT_EQ(j["optimal_population"].get<double>(),
              VORN_GetLoadOpt(cls, name));
  }
}

// Compares one node of the JSON report with the library, stream by stream. As with the streams,
// the library must already hold this model, solved.
void expect_node_matches_library(const json &j, const vorn::studio::ModelFile &spec,
                                 const vorn::studio::StationSpec &n) {
  SCOPED_TRACE(n.name);
  EXPECT_EQ(j["name"], n.name);
  EXPECT_EQ(j["sched"], vorn::classic::sched_name(vorn::classic::sched_code(n)));
  // This stops the check before the loop indexes the report's streams by the model's classes.
  ASSERT_EQ(j["streams"].size(), spec.classes.size());
  double total = 0.0;
  for (size_t s = 0; s < spec.classes.size(); s++) {
    const json &f = j["streams"][s];
    const char *node = n.name.c_str(), *work = spec.classes[s].name.c_str();
    const int cls = vorn::classic::class_code(spec.classes[s]);
    EXPECT_EQ(f["stream"], spec.classes[s].name);
    const double U = VORN_GetUtilization(node, work, cls);
    EXPECT_EQ(f["utilization"].get<double>(), U);
    EXPECT_EQ(f["queue_length"].get<double>(),
              VORN_GetQueueLength(node, work, cls));
    EXPECT_EQ(f["residence_time"].get<double>(),
              VORN_GetResidenceTime(node, work, cls));
    // The total is built up in class order because it is compared exactly with the reported one.
    // Adding the same shares in another order could round differently.
    total = total + U;
  }
  EXPECT_EQ(j["utilization"].get<double>(), total);
}

// The JSON report, read back, holds exactly the library's figures: every
// double survives printing and parsing.
TEST(ExampleReports, JsonFiguresAreTheLibrarysOwnQueries) {
  for (const char *name : kExamples) {
    SCOPED_TRACE(name);
    Outcome run =
        vorn({"solve", "--classic", example(name), "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json doc = json::parse(run.out);
    const vorn::studio::ModelFile spec = load(name);
    // The order matters: the model is built, then solved, and only then do the two helpers query
    // it. The method comes from the file, so the library solves as the command was asked to.
    vorn::classic::build_model(spec);
    VORN_Solve(vorn::classic::method_code(spec));
    EXPECT_EQ(doc["model"], spec.name);
    EXPECT_EQ(doc["method"], vorn::classic::method_name(vorn::classic::method_code(spec)));
    EXPECT_EQ(doc["units"]["work"], spec.work_unit);
    EXPECT_EQ(doc["units"]["time"], spec.time_unit);
    // Streams and nodes are matched by position, so the report has to keep the order of the file.
    // The sizes are asserted first because the loops index by them.
    ASSERT_EQ(doc["streams"].size(), spec.classes.size());
    for (size_t s = 0; s < spec.classes.size(); s++)
      expect_stream_matches_library(doc["streams"][s], spec, spec.classes[s]);
    ASSERT_EQ(doc["nodes"].size(), spec.stations.size());
    for (size_t n = 0; n < spec.stations.size(); n++)
      expect_node_matches_library(doc["nodes"][n], spec, spec.stations[n]);
  }
}

// Figures of an independent solver, per stream (rows) and node (columns).
struct Reference {
  const char *file;
  // Throughput, one entry for each stream.
  std::vector<double> X;
  // Utilization, residence time and queue length, indexed by stream and then by node. A table left
  // empty is simply not checked, because expect_table loops over the rows that are there.
  std::vector<std::vector<double>> U, R, Q;
};

// The tables agree with one another by Little's law, which helps when a figure has to be checked:
// in central-server.json X is 2.90370 and R at the first node is 0.435486, and their product is
// the 1.26452 given for Q there.
const Reference kReferences[] = {
    {"central-server.json",
     {2.90370241130339},
     {{0.580740482260678, 0.871110723391018, 0.348444289356407}},
     {{0.435486407349661, 1.27258488827376, 0.179686872067928}},
     {{1.26452293111106, 3.69520780866877, 0.521757203703207}}},
    {"two-class.json",
     {0.908785470055378, 1.06718943657253},
     {{0.454392735027689, 0.272635641016613, 0.181757094011076},
      {0.106718943657253, 0.640313661943516, 0.426875774629011}},
     {{0.871909922420643, 1.09366177643521, 0.435907122935005},
      {0.204211779194575, 1.8143639883507, 0.792546510459127}},
     {{0.792379068692993, 0.993903931579275, 0.396146059616976},
      {0.217932653580131, 1.93627008246547, 0.845797263954398}}},
    {"three-class.json",
     {1.34539411720054, 1.6593426630117, 0.324445214308496},
     {},
     {{0.841524737618456, 0.227302716307935, 1.06455469757407,
       0.083000978228009},
      {0.868027215579746, 0.404279009693009, 0.306134285063748,
       0.229504326418917},
      {0.185751671698404, 0.917386319494281, 0.596101564035696,
       0.46512937917765}},
     {}},
};

// The tolerance is relative, one part in 10^12 of the expected figure: about 2.9e-12 for a
// throughput of 2.9037. An expected value of 0 leaves no tolerance, so the actual figure would
// have to be exactly 0.
void expect_close(double actual, double expected) {
  EXPECT_NEAR(actual, expected, 1e-12 * std::fabs(expected));
}

using Figure = double vorn::classic::NodeStreamResult::*;

// The pointer to member chooses which figure to compare, so one function serves U, R and Q. The
// reference tables run stream first and node second, while Results holds nodes first and streams
// within them, hence the swapped indexes.
void expect_table(const vorn::classic::Results &r,
                  const std::vector<std::vector<double>> &table, Figure f) {
  for (size_t s = 0; s < table.size(); s++)
    for (size_t k = 0; k < table[s].size(); k++) {
      // Names the stream and node in a failure, since the numbers alone do not tell which cell is
      // wrong.
      SCOPED_TRACE(r.streams[s].name + " at " + r.nodes[k].name);
      expect_close(r.nodes[k].streams[s].*f, table[s][k]);
    }
}

TEST(ExampleReports, ClosedReferenceModelsMatchAnIndependentSolver) {
  for (const Reference &ref : kReferences) {
    SCOPED_TRACE(ref.file);
    // Solves in the test process without a report in between, so these figures are not affected by
    // printing or parsing.
    const vorn::classic::Results r = vorn::classic::solve_model(load(ref.file));
    ASSERT_EQ(r.streams.size(), ref.X.size());
    for (size_t s = 0; s < ref.X.size(); s++)
      expect_close(r.streams[s].throughput, ref.X[s]);
    expect_table(r, ref.U, &vorn::classic::NodeStreamResult::utilization);
    expect_table(r, ref.R, &vorn::classic::NodeStreamResult::residence_time);
    expect_table(r, ref.Q, &vorn::classic::NodeStreamResult::queue_length);
  }
}

TEST(ExampleReports, OpenReferenceModelMatchesTheHandDerivedFigures) {
  const vorn::classic::Results r = vorn::classic::solve_model(load("open.json"));
  ASSERT_EQ(r.nodes.size(), 3u);
  // The first stream arrives at rate 0.5 and has demands 0.4 and 0.6 at the first two nodes, so it
  // puts 0.5 × 0.4 = 0.2 into this total and 0.5 × 0.6 = 0.3 into the next. The second stream
  // makes up the rest.
  expect_close(r.nodes[0].total_utilization, 0.44);
  expect_close(r.nodes[1].total_utilization, 0.45);
  // Each demand is stretched by the total utilization of its node: 0.4 / (1 - 0.44) + 0.6 / (1 -
  // 0.45) + 0.3 = 0.714286 + 1.090909 + 0.3 = 2.105195. The third node adds its demand
  // unstretched.
  expect_close(r.streams[0].response, 2.105194805194805);
  expect_close(r.streams[1].response, 2.5376623376623377);
  expect_close(r.streams[0].throughput, 0.5);
  // For an open stream this is Little's law, rate times response: 0.3 × 2.53766 is about 0.7613
  // transactions in the system.
  expect_close(r.streams[1].residency, 0.3 * 2.5376623376623377);
  // With no queueing the response is the sum of the three demands, 1.3.
  expect_close(r.streams[0].min_response, 0.4 + 0.6 + 0.3);
}

// The snoop model's report lines, worked out from vorn's figures with the
// program's own formulas, are the lines that program prints.
TEST(ExampleReports, SnoopModelFiguresGiveTheModelProgramsReport) {
  const vorn::studio::ModelFile spec = load("snoopmodel.json");
  // The sizes are asserted before fixed positions are read, and the names and populations that
  // follow pin the order of the file. The formulas below count on station 0 being the bus.
  ASSERT_EQ(spec.stations.size(), 16u);
  ASSERT_EQ(spec.classes.size(), 15u);
  EXPECT_EQ(spec.stations[0].name, "MBus");
  EXPECT_EQ(spec.stations[15].name, "L2C14");
  EXPECT_EQ(spec.classes[11].name, "RWhit11");
  EXPECT_EQ(spec.classes[12].population, 1.2750000000000001);
  EXPECT_EQ(spec.classes[14].population, 0.22499999999999998);
  const vorn::classic::Results r = vorn::classic::solve_model(spec);
  // Streams are looked up by name, so the formulas do not depend on where a stream stands in the
  // file. The name passed in must be one the model has.
  auto stream = [&](const char *name) {
    return static_cast<size_t>(vorn::classic::find_stream(spec, name));
  };
  // Nodes are given by position and streams by name. The result is the share of one stream in the
  // node's utilization, not the node's total.
  auto U = [&](size_t node, const char *name) {
    return r.nodes[node].streams[stream(name)].utilization;
  };
  auto X = [&](const char *name) { return r.streams[stream(name)].throughput; };
  // A family of fewer than one stream weighs its one stream by its count.
  const double Wwrite = spec.classes[stream("Write0")].population;
  // The population serves as the weight, and the utilizations of Write0 and Inval0 are multiplied
  // by it below, at the bus and at the cache alike.
  const double Winval = spec.classes[stream("Inval0")].population;
  // Position 0 was checked above to be MBus. Position 1 is the station that stands next in the
  // file.
  const size_t bus = 0, cache0 = 1;
  const double bus_reads = U(bus, "Read0") * 1.0;
  const double bus_write = U(bus, "Write0") * Wwrite;
  const double bus_inval = U(bus, "Inval0") * Winval;
  // The sum is built in separate steps, each using the result before it, so the order of the
  // floating-point operations is fixed. Regrouping them could change the last bits, though only
  // the two printed decimals are compared.
  double Pcpu = X("RWhit0") * 1.0 * 2.5 + 0.0;
  Pcpu = X("Read0") * 1.0 * 2.5 + Pcpu;
  Pcpu = Pcpu * 1.88;
  const double hits = U(cache0, "RWhit0") * 1.0,
               reads = U(cache0, "Read0") * 1.0;
  const double write = U(cache0, "Write0") * Wwrite;
  const double inval = U(cache0, "Inval0") * Winval;

  // Formats one figure with the C conversions, so that width and rounding come out as in the
  // golden text. The buffer of 64 bytes is ample for the short labels used here.
  auto line = [](const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return std::string(text);
  };
  const std::string golden =
      cli_test::slurp(VORN_SOURCE_DIR "/tests/snoopmodel.golden");
  ASSERT_FALSE(golden.empty());
  // Utilizations are fractions and are printed as percentages, hence the factor 100. Totals are
  // added before rounding, so a printed total may differ in its last digit from the sum of the
  // printed parts.
  const std::string expected[] = {
      line("Ucpu:        %5.2f %%\n", Pcpu * 100.0 / 15.0),
      line("Pcpu:        %5.2f\n", Pcpu),
      line("Ubus[reads]: %5.2f %%\n", bus_reads * 100.0),
      line("Ubus[write]: %5.2f %%\n", bus_write * 100.0),
      line("Ubus[inval]: %5.2f %%\n", bus_inval * 100.0),
      line("Ubus[total]: %5.2f %%\n",
           (bus_reads + bus_write + bus_inval) * 100.0),
      line("Uca0[hits]:  %5.2f %%\n", hits * 100.0),
      line("Uca0[reads]: %5.2f %%\n", reads * 100.0),
      line("Uca0[write]: %5.2f %%\n", write * 100.0),
      line("Uca0[inval]: %5.2f %%\n", inval * 100.0),
      line("Uca0[total]: %5.2f %%\n", (hits + reads + write + inval) * 100.0),
  };
  // Each line only has to occur somewhere in the golden text. Its other lines and the order of
  // these are not checked.
  for (const std::string &l : expected)
    EXPECT_NE(golden.find(l), std::string::npos) << l;
}

TEST(ExampleReports, FescBusModelQueuesAtItsDelayNodeUnderTheExactMethod) {
  const vorn::classic::Results r = vorn::classic::solve_model(load("fescmodel-bus.json"));
  // The comparisons are exact, without a tolerance. The three figures fit Little's law: a
  // throughput of 1 and a response of 9 keep 9 customers at the node.
  EXPECT_EQ(r.streams[0].throughput, 1.0);
  EXPECT_EQ(r.streams[0].response, 9.0);
  EXPECT_EQ(r.nodes[0].streams[0].queue_length, 9.0);
}

// ---- report formats ------------------------------------------------------

TEST(TextReport, MatchesGoldenFiles) {
  const std::pair<const char *, const char *> cases[] = {
      {"central-server.json", "central-server.txt"},
      {"open.json", "open.txt"},
  };
  for (const auto &[model, golden] : cases) {
    SCOPED_TRACE(model);
    Outcome run = vorn({"solve", "--classic", example(model)});
    EXPECT_EQ(run.status, 0);
    // An empty standard error also shows that these two models draw no warning under --classic.
    EXPECT_EQ(run.err, "");
    // The whole report is compared, spacing included, so any change to the layout means new golden
    // files.
    EXPECT_EQ(run.out, cli_test::slurp(data_file(golden)));
  }
}

TEST(TextReport, LeavesOutStationClassPairsWithoutFiguresButCsvKeepsThem) {
  // Both runs go through the engine, not --classic. They differ only in format, so a pair missing
  // from one and present in the other is the doing of the report.
  Outcome text = vorn({"solve", example("snoopmodel.json")});
  Outcome csv = vorn({"solve", example("snoopmodel.json"), "--format", "csv"});
  ASSERT_EQ(text.status, 0);
  ASSERT_EQ(csv.status, 0);
  // The search includes the padding between the two columns, so it depends on their width. The
  // check for L2C0 and Inval0 uses the same layout and would fail if that width changed, which
  // keeps this one from passing for the wrong reason.
  EXPECT_EQ(text.out.find("L2C12    RWhit0"), std::string::npos);
  EXPECT_NE(text.out.find("L2C0     Inval0"), std::string::npos);
  EXPECT_NE(
      text.out.find("(station and class pairs without figures are left out)\n"),
      std::string::npos);
  // The line breaks on both sides pin the entire row: the value is 0 and the unit after the last
  // comma is empty.
  EXPECT_NE(csv.out.find("\nL2C12,RWhit0,utilization,0,\n"), std::string::npos);
}

// Splits CSV text into rows of fields, undoing the quoting.
std::vector<std::vector<std::string>> parse_csv(const std::string &text) {
  // Starts with one row holding one empty field, so that there is always a current field to append
  // to, even for the first character.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); i++) {
    const char ch = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one quote character, and the extra step skips the
      // second of the pair. This has to be tried before the closing quote is, or the field would
      // end early. For instance, "disk, ""fast""" in quotes is read as disk, "fast" with its comma
      // kept.
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        i++;
      } else if (ch == '"') {
        quoted = false;
      } else {
        // Commas and line breaks inside quotes are data and land here, so they split neither
        // fields nor rows.
        rows.back().back() += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      rows.back().emplace_back();
    } else if (ch == '\n') {
      // The argument is a count: the new row begins with one empty field, ready for the next
      // character.
      rows.emplace_back(1);
    } else {
      rows.back().back() += ch;
    }
  }
  // A line break at the end of the text has already opened another row. It holds a single empty
  // field and is dropped, so that the number of rows is the number of lines.
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

// Reads a figure back as a double. A number printed with enough digits returns to the very same
// value, which is what lets the callers compare without a tolerance.
double bits_of(const std::string &text) {
  return std::strtod(text.c_str(), nullptr);
}

TEST(CsvReport, OneFigurePerRowWithFullPrecisionAndUnits) {
  // The same model is solved here and by the command below. The figures of this run are the
  // expected values for the rows of that one.
  const vorn::classic::Results r = vorn::classic::solve_model(load("two-class.json"));
  Outcome run = vorn(
      {"solve", "--classic", example("two-class.json"), "--format", "csv"});
  ASSERT_EQ(run.status, 0);
  // With three nodes and two streams the count below is 1 header, 8 and 7 stream rows, and 3 × 7
  // node rows: 37 in all.
  const auto rows = parse_csv(run.out);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"node", "stream", "quantity",
                                               "value", "unit"}));
  // TERM: 8 figures, BATCH: 7 (no think time); per node 3 per stream and
  // the total.
  EXPECT_EQ(rows.size(), 1u + 8 + 7 + 3 * (3 * 2 + 1));
  for (const auto &row : rows) EXPECT_EQ(row.size(), 5u);
  // Finds the first row with this node, stream and quantity, or null. An empty node asks for a
  // figure of the whole stream, an empty stream for a node's total. The pointer refers into rows,
  // which must stay unchanged while it is used.
  auto find =
      [&](const std::string &node, const std::string &stream,
          const std::string &quantity) -> const std::vector<std::string> * {
    for (const auto &row : rows)
      if (row[0] == node && row[1] == stream && row[2] == quantity) return &row;
    return nullptr;
  };
  // One row to look for and what it should hold. An empty unit is the expected one for a
  // utilization, which is a plain ratio.
  struct Expected {
    const char *node, *stream, *quantity;
    double value;
    const char *unit;
  };
  // Streams a and b are positions 0 and 1 in the results, and n0 to n2 are nodes 0 to 2. The
  // population and think time are figures of the model file itself, so they are written out as
  // numbers.
  const Expected expected[] = {
      {"", "a", "population", 4, "Job"},
      {"", "a", "think", 2, "Sec"},
      {"", "a", "throughput", r.streams[0].throughput, "Job/Sec"},
      {"", "b", "response", r.streams[1].response, "Sec"},
      {"", "b", "residency", r.streams[1].residency, "Job"},
      {"", "b", "throughput_bound", r.streams[1].throughput_bound, "Job/Sec"},
      {"", "a", "min_response", r.streams[0].min_response, "Sec"},
      {"", "b", "optimal_population", r.streams[1].optimal_population, "Job"},
      {"n1", "b", "utilization", r.nodes[1].streams[1].utilization, ""},
      {"n2", "a", "queue_length", r.nodes[2].streams[0].queue_length, "Job"},
      {"n0", "b", "residence_time", r.nodes[0].streams[1].residence_time,
       "Sec"},
      {"n1", "", "utilization", r.nodes[1].total_utilization, ""},
  };
  for (const Expected &e : expected) {
    SCOPED_TRACE(std::string(e.node) + "/" + e.stream + "/" + e.quantity);
    const std::vector<std::string> *row = find(e.node, e.stream, e.quantity);
    // An assertion, because the row is dereferenced next.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(bits_of((*row)[3]), e.value);
    EXPECT_EQ((*row)[4], e.unit);
  }
  // Class b is a BATCH stream, so there is no row for a think time rather than a row with 0.
  EXPECT_EQ(find("", "b", "think"), nullptr);
}

// Names and a unit that hold the characters CSV, JSON and markup treat specially: commas, quotes,
// angle brackets, an ampersand and an apostrophe.
const char kOddNames[] = R"({
  "model": "A<&>\"'",
  "units": { "work": "Req,s", "time": "ms" },
  "nodes": [ { "name": "disk, \"fast\"", "sched": "FCFS" } ],
  "streams": [ { "name": "a,b", "class": "TERM", "population": 2, "think": 1 } ],
  "demands": [ { "node": "disk, \"fast\"", "stream": "a,b", "demand": 0.5 } ],
  "method": "APPROX"
})";

TEST(CsvReport, QuotesNamesThatHoldCommasAndQuotes) {
  ScratchDir dir;
  const std::string path = dir.file("odd.json");
  cli_test::write_text(path, kOddNames);
  Outcome run = vorn({"solve", "--classic", path, "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = parse_csv(run.out);
  // A name whose comma was not quoted would split in two and give its row a sixth field.
  for (const auto &row : rows) EXPECT_EQ(row.size(), 5u);
  // The row after the header is the first figure of the only stream. It has a comma both in the
  // stream's name and in the unit.
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{"", "a,b", "population", "2", "Req,s"}));
  EXPECT_EQ(rows.back()[0], "disk, \"fast\"");
  // This second run leaves out --classic, so the same odd names also pass through the engine's
  // JSON report.
  Outcome doc = vorn({"solve", path, "--format", "json"});
  ASSERT_EQ(doc.status, 0);
  EXPECT_EQ(json::parse(doc.out)["model"], "A<&>\"'");
}

// ---- the delay-node warning ----------------------------------------------

vorn::studio::ModelFile with_nodes(vorn::Method method, const std::vector<int> &scheds) {
  // Builds a model with just a method and stations named n0, n1 and so on. It has no classes or
  // demands, so it serves to word the warning and is not a model to solve.
  vorn::studio::ModelFile spec;
  spec.method = method;
  for (size_t i = 0; i < scheds.size(); i++) {
    vorn::studio::StationSpec station;
    station.name = std::to_string(i);
    station.name.insert(0, 1, 'n');  // not "n" + ...: GCC 12 warns falsely of overlap there
    // Only ISRV changes the station. The other scheduling codes all leave the default kind, so for
    // the warning they count simply as nodes that are not delays.
    if (scheds[i] == ISRV) station.kind = vorn::StationKind::Delay;
    spec.stations.push_back(station);
  }
  return spec;
}

TEST(DelayWarning, OneLineNamingTheDelayNodesOfAnExactModel) {
  const std::string head =
      "vorn: warning: the exact method treats delay (ISRV) ";
  struct Case {
    vorn::Method method;
    std::vector<int> scheds;
    std::string expected;
  };
  // The wording depends on the number of delay nodes. None, or a method other than Exact, gives an
  // empty string; one is in the singular; two or three are all named. Beyond three, the first
  // three are named and the rest counted: with delays at n0, n1, n3, n4 and n5, the text names n0,
  // n1 and n3 and ends in "2 more".
  const Case cases[] = {
      {vorn::Method::Exact, {FCFS, PSHR, LCFS}, ""},
      {vorn::Method::Schweitzer, {ISRV, FCFS}, ""},
      {vorn::Method::Exact, {FCFS, ISRV}, head + "node \"n1\" as a queueing node"},
      {vorn::Method::Exact,
       {ISRV, FCFS, ISRV},
       head + "nodes \"n0\" and \"n2\" as queueing nodes"},
      {vorn::Method::Exact,
       {ISRV, ISRV, ISRV},
       head + "nodes \"n0\", \"n1\" and \"n2\" as queueing nodes"},
      {vorn::Method::Exact,
       {ISRV, ISRV, FCFS, ISRV, ISRV, ISRV},
       head + "nodes \"n0\", \"n1\", \"n3\" and 2 more as queueing nodes"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vorn::classic::exact_delay_warning(with_nodes(c.method, c.scheds)),
              c.expected);
}

// The nodes d2 and d3 have no demand and are still named in the warning, so it goes by a node's
// scheduling and not by whether a stream visits it.
const char kThreeDelays[] = R"({
  "model": "Delays",
  "nodes": [ { "name": "d1", "sched": "ISRV" }, { "name": "cpu", "sched": "FCFS" },
             { "name": "d2", "sched": "ISRV" }, { "name": "d3", "sched": "ISRV" } ],
  "streams": [ { "name": "u", "class": "TERM", "population": 3, "think": 1 } ],
  "demands": [ { "node": "d1", "stream": "u", "demand": 0.5 },
               { "node": "cpu", "stream": "u", "demand": 0.2 } ],
  "method": "EXACT"
})";

TEST(DelayWarning, TheCommandWritesItOnceOnStandardError) {
  ScratchDir dir;
  const std::string path = dir.file("delays.json");
  cli_test::write_text(path, kThreeDelays);
  const std::string line =
      "vorn: warning: the exact method treats delay (ISRV) nodes \"d1\", "
      "\"d2\" and \"d3\" as queueing nodes\n";
  // The JSON run shows that the warning goes to standard error whatever the format, so it does not
  // mix with a report that another program parses.
  const std::vector<std::string> commands[] = {
      {"solve", "--classic", path},
      {"solve", "--classic", path, "--format", "json"},
  };
  for (const auto &args : commands) {
    Outcome run = vorn(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, line);
    EXPECT_FALSE(run.out.empty());
  }
  // This example has a single delay node, so the command is also seen to use the singular form.
  Outcome fesc = vorn({"solve", "--classic", example("fescmodel-bus.json")});
  EXPECT_EQ(fesc.err,
            "vorn: warning: the exact method treats delay (ISRV) node \"bus\" "
            "as a queueing node\n");
  // The engine's exact method solves delay nodes as delays: no warning.
  const std::vector<std::string> engine_commands[] = {
      {"solve", path},
      {"sweep", path, "--stream", "u", "--from", "1", "--to", "4"},
  };
  for (const auto &args : engine_commands) {
    Outcome run = vorn(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(run.out.empty());
  }
}

// ---- the command line ----------------------------------------------------

TEST(CommandLine, HelpAndVersion) {
  Outcome version = vorn({"--version"});
  EXPECT_EQ(version.status, 0);
  // regex_match has to cover the whole output, so nothing may stand before the name or after the
  // line break.
  EXPECT_TRUE(std::regex_match(version.out,
                               std::regex("vorn [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  struct Case {
    std::vector<std::string> args;
    // Pieces the help must contain. Its full text is not pinned, so the wording around them can
    // change freely.
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {{"--help"}, {"Usage: vorn", "solve", "sweep", "Exit status"}},
      {{"-h"}, {"Usage: vorn", "solve", "sweep"}},
      {{"solve", "--help"}, {"Usage: vorn solve", "MODEL", "--format"}},
      {{"sweep", "--help"},
       {"Usage: vorn sweep", "--stream", "--from", "--to", "--step", "--svg"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Outcome run = vorn(c.args);
    EXPECT_EQ(run.status, 0);
    // Help that was asked for is output and not an error, hence status 0 and an empty standard
    // error.
    EXPECT_EQ(run.err, "");
    for (const std::string &m : c.mentions)
      EXPECT_NE(run.out.find(m), std::string::npos) << m;
  }
}

TEST(CommandLine, EveryMisuseIsOneLineAndStatusTwo) {
  // One closed and one open model, because the range checks depend on the class: populations are
  // whole numbers from 1 up, while arrival rates are any numbers above 0.
  const std::string cs = example("central-server.json"),
                    op = example("open.json");
  struct Case {
    std::vector<std::string> args;
    // Without the final line break, which the comparison below adds.
    std::string message;
  };
  const Case cases[] = {
      {{},
       "vorn: no command given; the commands are solve, sweep, compare, size, headroom, "
       "merge, convert, explore and calibrate (see vorn --help)"},
      {{"frob"},
       "vorn: unknown command \"frob\"; the commands are solve, sweep, compare, size, "
       "headroom, merge, convert, explore and calibrate (see vorn --help)"},
      {{"fr\"ob\n"},
       "vorn: unknown command \"fr\\\"ob\\u000a\"; the commands are solve, sweep, compare, "
       "size, headroom, merge, convert, explore and calibrate (see vorn --help)"},
      {{"--frob"}, "vorn: unknown option --frob (see vorn --help)"},
      // Help asked of a command that is none is no help.
      {{"calibrat", "--help"},
       "vorn: unknown command \"calibrat\"; the commands are solve, sweep, compare, size, "
       "headroom, merge, convert, explore and calibrate (see vorn --help)"},
      {{"solve"}, "vorn: MODEL is required (see vorn solve --help)"},
      {{"solve", cs, cs},
       "vorn: The following argument was not expected: " + cs +
           " (see vorn solve --help)"},
      {{"solve", cs, "--format", "xml"},
       "vorn: --format: xml not in {text,csv,json,jmva} (see vorn solve "
       "--help)"},
      {{"solve", cs, "--svg", "x.svg"},
       "vorn: --svg charts the model file's what-if, and " + cs +
           " has none (vorn sweep charts any parameter)"},
      {{"sweep", cs, "--from", "1", "--to", "2"},
       "vorn: say what to sweep: --class, --station with --class, --servers, "
       "--mix or --think (see vorn sweep --help)"},
      {{"sweep", cs, "--stream", "users", "--to", "2"},
       "vorn: --from is required (see vorn sweep --help)"},
      {{"sweep", cs, "--stream", "users", "--from", "abc", "--to", "2"},
       "vorn: Could not convert: --from = abc (see vorn sweep --help)"},
      {{"sweep", cs, "--stream", "users", "--from", "1", "--to", "2", "--step"},
       "vorn: --step: 1 required FLOAT missing (see vorn sweep --help)"},
      {{"sweep", cs, "--stream", "nobody", "--from", "1", "--to", "2"},
       "vorn: --class: no class \"nobody\" in " + cs},
      {{"sweep", cs, "--stream", "n\xff" "body", "--from", "1", "--to", "2"},
       "vorn: --class: no class \"n\\xFFbody\" in " + cs},
      {{"sweep", cs, "--stream", "users", "--from", "1", "--to", "5", "--step",
        "0"},
       "vorn: --step must be greater than 0, not 0"},
      {{"sweep", cs, "--stream", "users", "--from", "1", "--to", "5", "--step",
        "-1"},
       "vorn: --step must be greater than 0, not -1"},
      {{"sweep", cs, "--stream", "users", "--from", "5", "--to", "1"},
       "vorn: --from 5 is beyond --to 1"},
      {{"sweep", cs, "--stream", "users", "--from", "1.5", "--to", "5"},
       "vorn: populations are whole numbers: --from 1.5"},
      {{"sweep", cs, "--stream", "users", "--from", "0", "--to", "5"},
       "vorn: populations are at least 1: --from 0"},
      {{"sweep", cs, "--stream", "users", "--from", "1", "--to", "5", "--step",
        "0.5"},
       "vorn: a population step is a whole number: --step 0.5"},
      {{"sweep", cs, "--servers", "CPU", "--from", "0", "--to", "3"},
       "vorn: servers are at least 1: --from 0"},
      {{"sweep", cs, "--servers", "Tape", "--from", "1", "--to", "3"},
       "vorn: --servers: no station \"Tape\" in " + cs},
      {{"sweep", cs, "--node", "CPU", "--from", "1", "--to", "3"},
       "vorn: --station needs --class"},
      {{"sweep", cs, "--stream", "users", "--servers", "CPU", "--from", "1",
        "--to", "3"},
       "vorn: sweep one thing: --class, --servers, --mix or --think, not more"},
      {{"sweep", cs, "--think", "users", "--stream", "users", "--from", "0", "--to", "3"},
       "vorn: sweep one thing: --class, --servers, --mix or --think, not more"},
      {{"sweep", cs, "--think", "nobody", "--from", "0", "--to", "3"},
       "vorn: --think: no class \"nobody\" in " + cs},
      {{"sweep", cs, "--think", "users", "--from", "-2", "--to", "3"},
       "vorn: think times are not negative: --from -2"},
      {{"sweep", cs, "--stream", "users", "--from", "1", "--to", "3", "--svg",
        cs},
       "vorn: --svg " + cs + " is the model file " + cs +
           "; choose another chart file"},
      {{"sweep", cs, "--stream", "users", "--from", "1", "--to", "3",
        "--panels", "throughput,speed"},
       "vorn: --panels: unknown panel \"speed\" (throughput, response, "
       "utilization or queue)"},
      {{"sweep", op, "--stream", "t1", "--from", "0", "--to", "0.5"},
       "vorn: arrival rates are greater than 0: --from 0"},
      {{"sweep", op, "--stream", "t1", "--from", "nan", "--to", "0.5"},
       "vorn: --from must be a finite number, not nan"},
      {{"sweep", op, "--stream", "t1", "--from", "0.1", "--to", "0.5", "--step",
        "1e-7"},
       "vorn: the sweep would have more than 1000000 points"},
      {{"sweep", cs, "--stream", "users", "--from", "1", "--to", "3", "--svg",
        "/nonexistent-dir/chart.svg"},
       "vorn: cannot write /nonexistent-dir/chart.svg: No such file or "
       "directory"},
  };
  for (const Case &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += " " + a;
    SCOPED_TRACE("vorn" + shown);
    Outcome run = vorn(c.args);
    EXPECT_EQ(run.status, 2);
    // Nothing may reach standard output, so a script that redirects it is not left with part of a
    // report.
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared, so a second line or a usage text after the message
    // fails the case.
    EXPECT_EQ(run.err, c.message + "\n");
  }
}

// A mistake in the model file is the reader's one line, whichever command
// reads the file, and nothing is solved.
TEST(CommandLine, ModelFileMistakeIsTheReadersLine) {
  ScratchDir dir;
  struct Case {
    const char *file;
    const char *text;
    // Null where the wording is not pinned here. The command must then still print what
    // parse_model says.
    const char *problem;  // after "FILE: "
  };
  const Case cases[] = {
      {"population.json",
       R"({"model":"m","nodes":[{"name":"a","sched":"FCFS"}],)"
       R"("streams":[{"name":"s","class":"TERM","population":"x"}],"demands":[],"method":"EXACT"})",
       "streams[0].population: expected a number"},
      {"truncated.json", R"({"model":"m",)", nullptr},
      {"sched.json",
       R"({"model":"m","nodes":[{"name":"a","sched":"FIFO"}],)"
       R"("streams":[{"name":"s","class":"TERM","population":1}],"demands":[],"method":"EXACT"})",
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    cli_test::write_text(path, c.text);
    std::string expected;
    try {
      // Gives the reader the same text and path as the command will see, so its message can be
      // compared word for word, with the file's name included.
      vorn::studio::parse_model(c.text, path);
      // FAIL leaves the test at once, so a text that parses never reaches the command runs with an
      // empty expectation.
      FAIL() << "the reader took the file";
    } catch (const vorn::studio::ModelError &e) {
      expected = std::string(e.what()) + "\n";
    }
    if (c.problem) {
      // The reader's message begins with the path and has no "vorn: " before it, and the command
      // must pass it on that way.
      EXPECT_EQ(expected, path + ": " + c.problem + "\n");
    }
    // A solve and a sweep both have to stop at the reader. The sweep names class s and a valid
    // range, so its own arguments give it nothing to complain of first.
    for (const auto &args :
         {std::vector<std::string>{"solve", path},
          std::vector<std::string>{"sweep", path, "--stream", "s", "--from",
                                   "1", "--to", "2"}}) {
      Outcome run = vorn(args);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, expected);
    }
  }
  // A file that cannot be opened is reported in the same form, with the path first and then the
  // reason from the system.
  Outcome missing = vorn({"solve", dir.file("absent.json")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, dir.file("absent.json") +
                             ": cannot read: No such file or directory\n");
}

// Models that pass the reader but that only solving can refuse end, under
// --classic, with the library's own report and status, and no report of
// vorn's.
TEST(CommandLine, LibraryRefusalsKeepTheLibrarysReport) {
  struct Case {
    std::vector<std::string> args;
    // The library's text exactly as it prints it, including the space before the line break in the
    // two-line messages.
    std::string err;
    std::string out;  // the library's extra line break after a two-line message
  };
  // The folder of the refused models, with its final slash, so that a file name can be added
  // directly.
  const std::string refused = data_file("refused/");
  // In the first case the limit is worked out from the largest demand: 1/0.400 = 2.500 arrivals,
  // and a rate of 3.000 is above it. The zero-demand cases are refused by different functions
  // depending on the method, so their wording differs as well.
  const Case cases[] = {
      {{"solve", "--classic", refused + "saturated.json"},
       "ERROR in model:\"Saturated\" at canonical(): \n"
       "Arrival rate 3.000 exceeds system saturation 2.500 = 1/0.400\n",
       "\n"},
      {{"solve", "--classic", refused + "overloaded-node.json"},
       "ERROR in model:\"Overloaded\" at canonical(): \n"
       "Total utilization of node CPU is 120.00% (>100%)\n",
       "\n"},
      {{"solve", "--classic", refused + "zero-demand-open.json"},
       "ERROR in model:\"Idle transactions\" at canonical(): Dsat = 0.000\n",
       ""},
      {{"solve", "--classic", refused + "zero-demand-exact.json"},
       "ERROR in model:\"Idle users\" at exact(): sumR is zero\n",
       ""},
      {{"solve", "--classic", refused + "zero-demand-approx.json"},
       "ERROR in model:\"Idle batch\" at solve(): Sum of demands is zero for "
       "workload \"idle\"\n",
       ""},
  };
  for (const Case &c : cases) {
    // The third argument is the path of the model, which tells the cases apart.
    SCOPED_TRACE(c.args[2]);
    Outcome run = vorn(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    // Standard output holds either nothing or the single line break, so any part of a report would
    // fail here.
    EXPECT_EQ(run.out, c.out);
  }
}

// The same models through the engine: one line naming the file and what
// the engine refuses, status 2, nothing on standard output.
TEST(CommandLine, EngineRefusalsAreOneLine) {
  const std::string refused = data_file("refused/");
  // The utilization in the first message fits the figures the library gives for the same file: a
  // rate of 3 times a demand of 0.4 is 1.2. The library speaks of a saturation rate there, while
  // the engine names the station and uses one wording for both overloaded models. The last file is
  // refused because of its method, and the message names methods that would take it.
  const std::pair<std::string, std::string> cases[] = {
      {"saturated.json",
       "station \"Disk\" is saturated by the open classes: utilization 1.2 (it "
       "must stay below 1)"},
      {"overloaded-node.json",
       "station \"CPU\" is saturated by the open classes: utilization 1.2 (it "
       "must stay below 1)"},
      {"zero-demand-open.json", "class \"idle\" has no demand at any station"},
      {"exact-two-service-times.json",
       "station \"CPU\": classes \"short\" and \"long\" have different service times there (0.1 and "
       "0.5), which the exact solution of a multi-server station needs to be equal; use AUTO, "
       "APPROX or LINEARIZER, which take Seidmann's approximation"},
  };
  for (const auto &[file, message] : cases) {
    SCOPED_TRACE(file);
    Outcome run = vorn({"solve", refused + file});
    EXPECT_EQ(run.status, 2);
    // Unlike a mistake found by the reader, a refusal by the engine has "vorn: " before the file's
    // name.
    EXPECT_EQ(run.err, "vorn: " + refused + file + ": " + message + "\n");
    EXPECT_EQ(run.out, "");
  }
}

// --classic reads the files the library's C calls take, with their limits;
// the general reader's keys are unknown there.
TEST(CommandLine, ClassicTakesOnlyClassicFiles) {
  ScratchDir dir;
  const std::string path = dir.file("servers.json");
  // The model is ordinary apart from the key "servers" on its first node, so that key alone
  // decides whether a reader takes the file.
  cli_test::write_text(path, R"({"model": "m",
    "nodes": [{"name": "cpu", "sched": "FCFS", "servers": 2},
              {"name": "disk", "sched": "FCFS"}],
    "streams": [{"name": "u", "class": "BATCH", "population": 3}],
    "demands": [{"node": "cpu", "stream": "u", "demand": 1},
                {"node": "disk", "stream": "u", "demand": 0.5}],
    "method": "EXACT"})");
  Outcome classic = vorn({"solve", "--classic", path});
  EXPECT_EQ(classic.status, 2);
  // The reader gives the position of the node and the keys it does allow, so the line is enough to
  // correct the file.
  EXPECT_EQ(classic.err, path +
                             ": nodes[0]: unknown key \"servers\" (allowed: "
                             "name, sched)\n");
  // The same file without --classic is solved, which shows that the refusal above comes from the
  // classic limits and not from a malformed file.
  Outcome engine = vorn({"solve", path, "--format", "json"});
  ASSERT_EQ(engine.status, 0) << engine.err;
  const json doc = json::parse(engine.out);
  EXPECT_EQ(doc["method"], "EXACT");
  // The count has to come back in the report, so the key was read and used rather than passed
  // over.
  EXPECT_EQ(doc["stations"][0]["servers"], 2);
}

}  // namespace
