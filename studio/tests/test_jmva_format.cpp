// test_jmva_format.cpp - .jmva files: the reader's one-line messages, JSON ->
// .jmva -> JSON giving the same model, solutions written by vorn read back
// with the same figures, the hand-written example, and `vorn convert`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "VORN_Lib.h"
#include "cli_support.h"
#include "document/engine_model.h"
#include "document/formats.h"
#include "document/jmva_format.h"
#include "reports/jmva_report.h"
#include "document/json_format.h"
#include "questions/solve_question.h"
#include "reports/solution_report.h"

namespace {

using cli_test::example;
using cli_test::Outcome;
using cli_test::ScratchDir;
using cli_test::vorn;

const char *const kGeneralExamples[] = {
    "central-server.json", "two-class.json",     "three-class.json",
    "open.json",           "delay-station.json", "multi-server.json",
    "load-dependent.json", "mixed.json",         "open-multi-server.json",
    "multi-server-two-times.json"};

// A pair's demand as visits and service time, whichever form the file used.
using Pair = std::tuple<double, double>;

std::map<std::pair<std::string, std::string>, Pair> pairs(
    const vorn::studio::ModelFile &spec) {
  std::map<std::pair<std::string, std::string>, Pair> out;
  for (const vorn::studio::DemandSpec &d : spec.demands)
    out[{d.station, d.cls}] = d.demand ? Pair{1.0, *d.demand}
                                       : Pair{*d.visits, *d.service};
  return out;
}

// A model file as JMT keeps it, which is how a JSON model comes back from
// .jmva: the think times a delay station (`terminals`, ahead of the
// others) that each TERM class visits once, the class then one without
// terminals whose response time counts the think time.
vorn::studio::ModelFile think_as_delay(vorn::studio::ModelFile spec, const std::string &terminals = "Think") {
  std::vector<vorn::studio::DemandSpec> thinking;
  for (vorn::studio::ClassSpec &c : spec.classes) {
    if (c.kind != vorn::ClassKind::Closed || c.batch) continue;
    thinking.push_back({terminals, c.name, std::nullopt, 1.0, c.think_time});
    c.batch = true;
    c.think_time = 0;
  }
  if (thinking.empty()) return spec;
  vorn::studio::StationSpec station;
  station.name = terminals;
  station.kind = vorn::StationKind::Delay;
  spec.stations.insert(spec.stations.begin(), station);
  spec.demands.insert(spec.demands.begin(), thinking.begin(), thinking.end());
  return spec;
}

// The same model: names, kinds, numbers and every pair's visits and service
// time.  Scheduling of a queue, units and the demand form are not kept by
// .jmva files, so FCFS, PSHR and LCFS count as one, and so do a demand and
// one visit of that service time.
void expect_same_model(const vorn::studio::ModelFile &a, const vorn::studio::ModelFile &b) {
  EXPECT_EQ(a.name, b.name);
  ASSERT_EQ(a.stations.size(), b.stations.size());
  for (size_t k = 0; k < a.stations.size(); k++) {
    SCOPED_TRACE(a.stations[k].name);
    EXPECT_EQ(a.stations[k].name, b.stations[k].name);
    // JMT's stations carry no discipline: they all come back FCFS.
    EXPECT_EQ(a.stations[k].kind, b.stations[k].kind);
    EXPECT_EQ(a.stations[k].servers, b.stations[k].servers);
    // A load-dependent station keeps service times per number of jobs, so
    // its rates come back as ratios of those, to the last bits.
    ASSERT_EQ(a.stations[k].rates.size(), b.stations[k].rates.size());
    for (size_t i = 0; i < a.stations[k].rates.size(); i++)
      EXPECT_DOUBLE_EQ(a.stations[k].rates[i], b.stations[k].rates[i]);
  }
  ASSERT_EQ(a.classes.size(), b.classes.size());
  for (size_t s = 0; s < a.classes.size(); s++) {
    SCOPED_TRACE(a.classes[s].name);
    EXPECT_EQ(a.classes[s].name, b.classes[s].name);
    EXPECT_EQ(a.classes[s].kind, b.classes[s].kind);
    EXPECT_EQ(a.classes[s].batch, b.classes[s].batch);
    EXPECT_EQ(a.classes[s].population, b.classes[s].population);
    EXPECT_EQ(a.classes[s].think_time, b.classes[s].think_time);
    EXPECT_EQ(a.classes[s].arrival_rate, b.classes[s].arrival_rate);
  }
  EXPECT_EQ(pairs(a), pairs(b));
  EXPECT_EQ(a.method, b.method);
  EXPECT_EQ(a.tolerance, b.tolerance);
}

TEST(JmvaRoundTrip, JsonToJmvaToJsonGivesTheSameModel) {
  for (const char *name : kGeneralExamples) {
    SCOPED_TRACE(name);
    const vorn::studio::ModelFile spec = vorn::studio::read_model_file(example(name));
    const vorn::studio::Document back =
        vorn::studio::parse_jmva(vorn::studio::write_jmva(spec), "m.jmva");
    vorn::studio::ModelFile expected = think_as_delay(spec);
    expected.canon = false;  // CANON and EXACT are both "MVA"
    expect_same_model(expected, back.spec);
    EXPECT_FALSE(back.spec.what_if.has_value());
    EXPECT_TRUE(back.solutions.empty());
    // And through the JSON text of the model file once more.
    expect_same_model(back.spec,
                      vorn::studio::parse_model(vorn::studio::model_file_json(back.spec), "m"));
  }
}

// A batch stream at a delay node alone takes that node as its reference
// station; read back, the node stays a node and the stream a batch.
TEST(JmvaRoundTrip, ModelOfADelayAloneStaysWhole) {
  const vorn::studio::ModelFile spec = vorn::studio::parse_model(R"({"model": "m",
    "nodes": [{"name": "lan", "sched": "ISRV"}],
    "streams": [{"name": "u", "class": "BATCH", "population": 2}],
    "demands": [{"node": "lan", "stream": "u", "visits": 1, "service": 0.5}],
    "method": "EXACT"})",
                                                 "m.json");
  expect_same_model(spec, vorn::studio::parse_jmva(vorn::studio::write_jmva(spec), "m.jmva").spec);
}

// A name holding "]]>" goes out as two CDATA sections and comes back whole.
TEST(JmvaRoundTrip, ANameHoldingTheEndOfCdataComesBackWhole) {
  vorn::studio::ModelFile spec = vorn::studio::read_model_file(example("central-server.json"));
  spec.name = "a]]>b]]>";
  const std::string text = vorn::studio::write_jmva(spec);
  EXPECT_EQ(vorn::studio::parse_jmva(text, "m.jmva").spec.name, "a]]>b]]>") << text;
}

// A model file of what .jmva carries (FCFS and delay stations, visits and
// service times in station order, closed classes without terminals), with every
// method and tolerance a file may name: through .jmva and back it is the
// same file, to the byte.
TEST(JmvaRoundTrip, JsonToJmvaToJsonKeepsTheMethodAndTolerance) {
  const std::string model = R"({"model": "m",
    "nodes": [{"name": "CPU", "sched": "FCFS", "servers": 2}, {"name": "Disk", "sched": "FCFS"},
              {"name": "LAN", "sched": "ISRV"}],
    "streams": [{"name": "u", "class": "BATCH", "population": 4},
                {"name": "b", "class": "BATCH", "population": 2}],
    "demands": [{"node": "CPU", "stream": "u", "visits": 3, "service": 0.1},
                {"node": "CPU", "stream": "b", "visits": 1, "service": 0.1},
                {"node": "Disk", "stream": "u", "visits": 2, "service": 0.05},
                {"node": "Disk", "stream": "b", "visits": 4, "service": 0.3},
                {"node": "LAN", "stream": "u", "visits": 1, "service": 0.2}])";
  const char *const methods[] = {
      R"(})",
      R"(, "method": "AUTO"})",
      R"(, "tolerance": 1e-6})",
      R"(, "method": "EXACT"})",
      R"(, "method": "RECAL"})",
      R"(, "method": "APPROX"})",
      R"(, "method": "APPROX", "tolerance": 1e-9})",
      R"(, "method": "LINEARIZER", "tolerance": 0.001})",
  };
  for (const char *method : methods) {
    SCOPED_TRACE(method);
    const vorn::studio::ModelFile file = vorn::studio::parse_model(model + method, "m.json");
    const vorn::studio::ModelFile back = vorn::studio::parse_jmva(vorn::studio::write_jmva(file), "m.jmva").spec;
    EXPECT_EQ(vorn::studio::model_file_json(back), vorn::studio::model_file_json(file));
  }
}

// What JMT writes for the engine's default tolerance is no tolerance at all
// once read, and a file written without one says the engine's default.
TEST(JmvaRoundTrip, TheDefaultToleranceIsTheEngines) {
  vorn::studio::ModelFile file = vorn::studio::read_model_file(example("central-server.json"));
  file.method = vorn::Method::Schweitzer;
  const std::string jmva = vorn::studio::write_jmva(file);
  EXPECT_NE(jmva.find(R"(tolerance="1.0E-10")"), std::string::npos);
  EXPECT_FALSE(vorn::studio::parse_jmva(jmva, "m.jmva").spec.tolerance.has_value());
}

// What vorn stores as solutions reads back as the very figures it solved.
TEST(JmvaSolutions, WrittenByVornReadBackWithTheSameFigures) {
  for (const char *name : kGeneralExamples) {
    SCOPED_TRACE(name);
    const vorn::studio::ModelFile spec = vorn::studio::read_model_file(example(name));
    const vorn::studio::Solution s = vorn::studio::ask_solve(spec);
    const vorn::studio::Document back = vorn::studio::parse_jmva(
        vorn::studio::write_jmva(spec, {}, {{std::nullopt, s.result}}), "m.jmva");
    ASSERT_EQ(back.solutions.size(), 1u);
    EXPECT_TRUE(back.solutions[0].ok);
    std::map<std::tuple<std::string, std::string, std::string>, double> got;
    for (const vorn::studio::JmvaMeasure &m : back.solutions[0].measures)
      got[{m.station, m.cls, m.type}] = m.value;
    for (size_t k = 0; k < spec.stations.size(); k++)
      for (size_t c = 0; c < spec.classes.size(); c++) {
        const std::string &n = spec.stations[k].name, &st = spec.classes[c].name;
        SCOPED_TRACE(n + " / " + st);
        EXPECT_EQ((got[{n, st, "Number of Customers"}]),
                  s.result.queue_length(c, k));
        EXPECT_EQ((got[{n, st, "Throughput"}]), s.result.throughput(c, k));
        EXPECT_EQ((got[{n, st, "Residence time"}]),
                  s.result.residence_time(c, k));
        EXPECT_EQ((got[{n, st, "Utilization"}]), s.result.utilization(c, k));
      }
  }
}

// The hand-written example holds the delay-station model with its think
// times as a delay station, Terminals, and a what-if over one population;
// the solution at population 6 is that model's, Terminals a station of it.
TEST(JmvaSolutions, HandWrittenExampleSolvesAtEveryWhatIfValue) {
  Outcome run = vorn({"solve", example("delay-station.jmva"), "--format", "jmva"});
  ASSERT_EQ(run.status, 0) << run.err;
  const vorn::studio::Document solved = vorn::studio::parse_jmva(run.out, "out.jmva");
  ASSERT_TRUE(solved.spec.what_if.has_value());
  EXPECT_EQ(solved.spec.what_if->values, (std::vector<double>{2, 4, 6, 8}));
  ASSERT_EQ(solved.solutions.size(), 4u);
  const vorn::studio::JmvaSolution &at6 = solved.solutions[2];
  EXPECT_EQ(at6.iteration_value, 6.0);
  std::map<std::pair<std::string, std::string>, double> q;
  for (const vorn::studio::JmvaMeasure &m : at6.measures)
    if (m.type == "Number of Customers") q[{m.station, m.cls}] = m.value;
  EXPECT_NEAR((q[{"CPU", "interactive"}]), 0.143608378634278, 1e-12);
  EXPECT_NEAR((q[{"Disk", "reports"}]), 0.0879033745310625, 1e-12);
  EXPECT_NEAR((q[{"LAN", "interactive"}]), 0.508441065793969, 1e-12);
  EXPECT_GT((q[{"Terminals", "interactive"}]), 0);

  const vorn::studio::ModelFile json_spec =
      vorn::studio::read_model_file(example("delay-station.json"));
  vorn::studio::ModelFile jmva_spec = vorn::studio::read_model_document(example("delay-station.jmva"));
  expect_same_model(think_as_delay(json_spec, "Terminals"), jmva_spec);
}

// `what_if` added to the .jmva form of an example, solved at every value.
vorn::studio::Document solved_what_if(const char *name, const std::string &what_if) {
  std::string text =
      vorn::studio::write_jmva(vorn::studio::read_model_file(example(name)));
  text.insert(text.rfind("</model>"), what_if);
  return vorn::studio::parse_jmva(vorn::studio::solved_jmva(vorn::studio::parse_jmva(text, "in.jmva")),
                          "out.jmva");
}

double measure(const vorn::studio::JmvaSolution &s, const std::string &station,
               const std::string &cls, const std::string &type) {
  for (const vorn::studio::JmvaMeasure &m : s.measures)
    if (m.station == station && m.cls == cls && m.type == type) return m.value;
  return -1;
}

// Each what-if value is solved as the model with that change made.
TEST(JmvaSolutions, DemandAndMixWhatIfsSolveTheChangedModels) {
  const vorn::studio::Document demand = solved_what_if(
      "delay-station.json",
      R"(<whatIf className="interactive" stationName="CPU" type="Service Demands" values="0.05;0.1"/>)");
  ASSERT_EQ(demand.solutions.size(), 2u);
  vorn::studio::ModelFile changed = vorn::studio::read_model_file(example("delay-station.json"));
  for (vorn::studio::DemandSpec &d : changed.demands)
    if (d.station == "CPU" && d.cls == "interactive") d.demand = 0.1;
  const vorn::studio::Solution at = vorn::studio::ask_solve(changed);
  EXPECT_NEAR(measure(demand.solutions[1], "CPU", "interactive",
                      "Number of Customers"),
              at.result.queue_length(0, 1), 1e-12);
  EXPECT_NEAR(measure(demand.solutions[0], "CPU", "interactive",
                      "Number of Customers"),
              0.143608378634278, 1e-12);

  // β of stream a in the 9 jobs of a and b: 1/3 gives a 3 jobs, b 6.
  const vorn::studio::Document mix = solved_what_if(
      "multi-server.json",
      R"(<whatIf className="a" stationName="" type="Population Mix" values="0.3333333333333333;1"/>)");
  ASSERT_EQ(mix.solutions.size(), 2u);
  changed = vorn::studio::read_model_file(example("multi-server.json"));
  changed.classes[0].population = 3;
  changed.classes[1].population = 6;
  const vorn::studio::Solution third = vorn::studio::ask_solve(changed);
  EXPECT_NEAR(measure(mix.solutions[0], "Disk1", "b", "Utilization"),
              third.result.utilization(1, 1), 1e-12);
  EXPECT_TRUE(mix.solutions[1].ok);
  EXPECT_EQ(measure(mix.solutions[1], "Disk1", "b", "Throughput"), 0.0);
}

// A what-if that names no class scales every class of its kind (and a
// demand what-if every class's demand at its station) by each value.
TEST(JmvaSolutions, WhatIfsOfEveryClassScaleThemAll) {
  struct Case {
    const char *model, *what_if;
    std::function<void(vorn::studio::ModelFile &)> at_second;  // the model at the second value
  };
  const Case cases[] = {
      {"delay-station.json",
       R"(<whatIf className="" stationName="" type="Number of Customers" values="1;2"/>)",
       [](vorn::studio::ModelFile &f) {
         for (vorn::studio::ClassSpec &c : f.classes) c.population *= 2;
       }},
      {"open.json", R"(<whatIf type="Arrival Rates" values="1;2"/>)",
       [](vorn::studio::ModelFile &f) {
         for (vorn::studio::ClassSpec &c : f.classes) c.arrival_rate *= 2;
       }},
      // One class's arrival rate, for the record beside the every-class kinds.
      {"open.json", R"(<whatIf className="t1" type="Arrival Rates" values="0.25;0.75"/>)",
       [](vorn::studio::ModelFile &f) { f.classes[0].arrival_rate = 0.75; }},
      {"delay-station.json",
       R"(<whatIf className="" stationName="LAN" type="Service Demands" values="1;2"/>)",
       [](vorn::studio::ModelFile &f) {
         for (vorn::studio::DemandSpec &d : f.demands)
           if (d.station == "LAN") *(d.demand ? d.demand : d.service) *= 2;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what_if);
    const vorn::studio::Document solved = solved_what_if(c.model, c.what_if);
    ASSERT_EQ(solved.solutions.size(), 2u);
    vorn::studio::ModelFile changed = think_as_delay(vorn::studio::read_model_file(example(c.model)));
    c.at_second(changed);
    const vorn::studio::Solution at = vorn::studio::ask_solve(changed);
    for (size_t k = 0; k < changed.stations.size(); k++)
      for (size_t i = 0; i < changed.classes.size(); i++)
        EXPECT_NEAR(measure(solved.solutions[1], changed.stations[k].name,
                            changed.classes[i].name, "Number of Customers"),
                    at.result.queue_length(i, k), 1e-12);
  }
}

// A what-if the sweep cannot follow is one line, before anything is solved.
TEST(JmvaSolutions, WhatIfTheSweepCannotFollowIsRefusedInOneLine) {
  ScratchDir dir;
  const std::string path = dir.file("mix.jmva");
  std::string text = vorn::studio::write_jmva(vorn::studio::read_model_file(example("three-class.json")));
  text.insert(text.rfind("</model>"),
              R"(<whatIf className="a" stationName="" type="Population Mix" values="0;1"/>)");
  cli_test::write_text(path, text);
  for (const char *format : {"text", "jmva"}) {
    SCOPED_TRACE(format);
    Outcome run = vorn({"solve", path, "--format", format});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vorn: " + path +
                           ": whatIf: a population-mix what-if needs exactly two closed "
                           "classes, not 3\n");
  }
}

// A what-if of a class's arrival rate or population whose class has the
// other one is refused, not run as the other.
TEST(JmvaSolutions, AWhatIfOfTheWrongKindForItsClassIsRefused) {
  ScratchDir dir;
  struct Case {
    const char *model, *what_if, *message;
  } cases[] = {
      {"three-class.json",
       R"(<whatIf className="a" stationName="" type="Arrival Rates" values="0.5;1.5"/>)",
       R"(whatIf: an arrival-rate what-if is of an open class, but "a" is closed)"},
      {"open.json",
       R"(<whatIf className="t1" stationName="" type="Number of Customers" values="1;2"/>)",
       R"(whatIf: a population what-if is of a closed class, but "t1" is open)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what_if);
    const std::string path = dir.file("kind.jmva");
    std::string text = vorn::studio::write_jmva(vorn::studio::read_model_file(example(c.model)));
    text.insert(text.rfind("</model>"), c.what_if);
    cli_test::write_text(path, text);
    Outcome run = vorn({"solve", path});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vorn: " + path + ": " + c.message + "\n");
  }
}

struct Mistake {
  const char *what;
  std::string text;
  std::string message;  // after "m.jmva: "
};

std::string refusal(const std::string &text) {
  try {
    vorn::studio::parse_jmva(text, "m.jmva");
  } catch (const vorn::studio::ModelError &e) {
    return e.what();
  }
  return "(accepted)";
}

const std::string kClass = R"(<closedclass name="a" population="2"/>)";

std::string with(const std::string &classes, const std::string &stations,
                 const std::string &rest = "") {
  return "<model><parameters><classes>" + classes + "</classes><stations>" +
         stations + "</stations></parameters>" + rest + "</model>";
}

std::string station(const std::string &open, const std::string &close,
                    const std::string &times, const std::string &visits) {
  return open + "<servicetimes>" + times + "</servicetimes><visits>" + visits +
         "</visits>" + close;
}

const std::string kCpu =
    station(R"(<listation name="cpu">)", "</listation>",
            R"(<servicetime customerclass="a">0.5</servicetime>)",
            R"(<visit customerclass="a">1</visit>)");

// A population what-if of class "a" over `count` values: 1, 2, ... 50, 1, ...
std::string population_what_if(std::size_t count) {
  std::string values;
  for (std::size_t i = 0; i < count; i++) {
    if (i) values += ';';
    values += std::to_string(1 + i % 50);
  }
  return R"(<whatIf className="a" type="Number of Customers" values=")" + values + R"("/>)";
}

TEST(JmvaMistakes, OneLineNamingTheFileAndTheElement) {
  const Mistake cases[] = {
      {"not XML", "model", "line 1, column 6: malformed XML: No document element found"},
      {"cut short", "<model><parameters>",
       "line 1, column 19: malformed XML: Start-end tags mismatch"},
      {"another document", "<jmodel/>", "/: expected a <model> element"},
      {"no parameters", "<model/>", "/model: missing element <parameters>"},
      {"no stations", "<model><parameters><classes>" + kClass +
                          "</classes></parameters></model>",
       "/model/parameters: missing element <stations>"},
      {"no classes", with("", kCpu), "/model/parameters/classes: must hold at least one class"},
      {"population not a number",
       with(R"(<closedclass name="a" population="many"/>)", kCpu),
       R"(/model/parameters/classes/closedclass: attribute "population": expected a number, not "many")"},
      {"negative rate",
       with(kClass + R"(<openclass name="b" rate="-1"/>)", kCpu),
       R"(/model/parameters/classes/openclass: attribute "rate": must be greater than 0)"},
      {"class without a name", with(R"(<closedclass population="2"/>)", kCpu),
       R"(/model/parameters/classes/closedclass: missing attribute "name")"},
      {"two classes of one name", with(kClass + kClass, kCpu),
       R"(/model/parameters/classes/closedclass[2]: duplicate class name "a")"},
      {"unknown class element", with("<class/>", kCpu),
       "/model/parameters/classes/class: unknown class element (expected "
       "closedclass or openclass)"},
      {"unknown station element", with(kClass, "<queue name=\"q\"/>"),
       "/model/parameters/stations/queue: unknown station element (expected "
       "delaystation, listation, ldstation, prsstation or holstation)"},
      {"no service times", with(kClass, R"(<listation name="cpu"/>)"),
       "/model/parameters/stations/listation: missing element <servicetimes>"},
      {"servers of zero",
       with(kClass, station(R"(<listation name="cpu" servers="0">)", "</listation>", "", "")),
       R"(/model/parameters/stations/listation: attribute "servers": must be a whole number from 1 to 1000000)"},
      {"service time of an unknown class",
       with(kClass, station(R"(<listation name="cpu">)", "</listation>",
                            R"(<servicetime customerclass="b">1</servicetime>)", "")),
       R"(/model/parameters/stations/listation/servicetimes/servicetime: unknown class "b")"},
      {"a name quoted with JSON escapes",
       with(kClass, station(R"(<listation name="cpu">)", "</listation>",
                            R"(<servicetime customerclass="b&quot;c\">1</servicetime>)", "")),
       R"(/model/parameters/stations/listation/servicetimes/servicetime: unknown class "b\"c\\")"},
      {"a long name cut at a character boundary",
       with(kClass, station(R"(<listation name="cpu">)", "</listation>",
                            "<servicetime customerclass=\"" + std::string(39, 'x') +
                                "\xc3\xa9yz\">1</servicetime>",
                            "")),
       "/model/parameters/stations/listation/servicetimes/servicetime: unknown class \"" +
           std::string(39, 'x') + "\"..."},
      {"service time not a number",
       with(kClass, station(R"(<listation name="cpu">)", "</listation>",
                            R"(<servicetime customerclass="a">0,5</servicetime>)", "")),
       R"(/model/parameters/stations/listation/servicetimes/servicetime: service time: expected a number, not "0,5")"},
      {"negative visits",
       with(kClass, station(R"(<listation name="cpu">)", "</listation>", "",
                            R"(<visit customerclass="a">-1</visit>)")),
       "/model/parameters/stations/listation/visits/visit: visits: must not be negative"},
      {"a list of service times at a load-independent station",
       with(kClass, station(R"(<listation name="cpu">)", "</listation>",
                            R"(<servicetime customerclass="a">1;2</servicetime>)", "")),
       "/model/parameters/stations/listation/servicetimes/servicetime: one "
       "service time expected (lists belong to ldstation)"},
      {"a load-dependent service time of 0",
       with(kClass, station(R"(<ldstation name="disk">)", "</ldstation>",
                            R"(<servicetimes customerclass="a">1;0</servicetimes>)",
                            R"(<visit customerclass="a">1</visit>)")),
       "/model/parameters/stations/ldstation: service time with 2 jobs must be greater than 0"},
      {"what-if of an unknown type",
       with(kClass, kCpu, R"(<whatIf className="a" type="Think Times" values="1"/>)"),
       "/model/whatIf: unknown what-if type \"Think Times\" (expected Number of "
       "Customers, Customer Numbers, Arrival Rates, Service Demands or "
       "Population Mix)"},
      {"what-if value not a number",
       with(kClass, kCpu, R"(<whatIf className="a" type="Number of Customers" values="1;x"/>)"),
       R"(/model/whatIf: attribute "values": expected a number, not "x")"},
      {"more what-if values than a sweep takes",
       with(kClass, kCpu, population_what_if(1000001)),
       R"(/model/whatIf: attribute "values": more than 1000000 values, the most a sweep takes)"},
      {"a name that is not UTF-8",
       with("<closedclass name=\"a\xff\" population=\"2\"/>", kCpu),
       R"(/model/parameters/classes/closedclass: attribute "name": not valid UTF-8)"},
      {"a value that is not UTF-8 is shown escaped",
       with(kClass, kCpu, "<whatIf className=\"a\" type=\"Number of Customers\" values=\"1;\xc3\xa9\xff\xed\xa0\x80\"/>"),
       "/model/whatIf: attribute \"values\": expected a number, not \"\xc3\xa9\\xFF\\xED\\xA0\\x80\""},
      {"what-if demand at an unknown station",
       with(kClass, kCpu, R"(<whatIf className="a" stationName="disk" type="Service Demands" values="1"/>)"),
       R"(/model/whatIf: unknown station "disk")"},
  };
  for (const Mistake &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(c.text), "m.jmva: " + c.message);
  }
}

// A million what-if values is the most, as for a sweep.
TEST(JmvaWhatIf, AMillionValuesIsTheMost) {
  const vorn::studio::Document read =
      vorn::studio::parse_jmva(with(kClass, kCpu, population_what_if(1000000)), "m.jmva");
  EXPECT_EQ(read.spec.what_if->values.size(), 1000000u);
}

// The sanitizers reserve more address space than the limit allows.
#if !defined(__SANITIZE_ADDRESS__)

// A solved document of 200,000 what-if points takes memory for its text
// (some 140 MB here), not for a Result per point: it is written under a
// 450 MB address-space limit, which once ran out at 870 MB.
TEST(JmvaWhatIf, ASolvedDocumentTakesMemoryForItsTextAlone) {
  ScratchDir dir;
  const std::string model = dir.file("many.jmva");
  cli_test::write_text(model, with(kClass, kCpu, population_what_if(200000)));
  const Outcome run = cli_test::vorn_in_shell(
      "ulimit -v 450000;", {"solve", model, "-f", "jmva", "-o", dir.file("solved.jmva")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string solved = cli_test::slurp(dir.file("solved.jmva"));
  std::size_t solutions = 0;
  for (std::size_t at = solved.find("<solutions "); at != std::string::npos;
       at = solved.find("<solutions ", at + 1))
    solutions++;
  EXPECT_EQ(solutions, 200000u);
  EXPECT_NE(solved.find(R"(iteration="199999" iterationValue="50.0")"), std::string::npos);
  EXPECT_EQ(solved.substr(solved.size() - 9), "</model>\n");
}

#endif  // !defined(__SANITIZE_ADDRESS__)

// A load-dependent station's service times go back as the file gave them,
// not as S(1) / r(n), which can differ in the last bit (3.59 comes back
// from 1.91 / (1.91 / 3.59) as 3.5900000000000003).
TEST(JmvaRoundTrip, LoadDependentTimesGoBackAsRead) {
  const std::string text = with(kClass,
      station(R"(<ldstation name="disk" servers="1">)", "</ldstation>",
              R"(<servicetimes customerclass="a">1.91;3.59;2.5</servicetimes>)",
              R"(<visit customerclass="a">1.0</visit>)"));
  const vorn::studio::Document read = vorn::studio::parse_jmva(text, "ld.jmva");
  const std::string written = vorn::studio::write_jmva(read.spec, read.jmva);
  EXPECT_NE(written.find(">1.91;3.59;2.5<"), std::string::npos) << written;
  // Changed rates are written from the rates.
  vorn::studio::ModelFile faster = read.spec;
  faster.stations[0].rates = {1, 2};
  EXPECT_NE(vorn::studio::write_jmva(faster, read.jmva).find(">1.91;0.955<"), std::string::npos);
}

// Lists per class that change in one proportion are one rate profile and a
// demand per class (the first time of each list), solved as the engine
// solves that profile; lists of different lengths agree once the shorter
// one's last value holds on.
TEST(JmvaLoadDependent, ProportionalListsPerClassAreOneRateProfile) {
  const std::string text =
      with(kClass + R"(<closedclass name="b" population="2"/>)",
           station(R"(<ldstation name="disk">)", "</ldstation>",
                   R"(<servicetimes customerclass="a">1;0.5;0.25</servicetimes>)"
                   R"(<servicetimes customerclass="b">3;1.5;0.75;0.75</servicetimes>)",
                   R"(<visit customerclass="a">1</visit><visit customerclass="b">2</visit>)") +
               kCpu);
  const vorn::studio::ModelFile file = vorn::studio::parse_jmva(text, "ld.jmva").spec;
  EXPECT_EQ(file.stations[0].rates, (std::vector<double>{1, 2, 4}));
  vorn::Model engine("by hand");
  engine.add_load_dependent("disk", {1, 2, 4});
  engine.add_queue("cpu");
  engine.add_closed("a", 2);
  engine.add_closed("b", 2);
  engine.set_visits(0, 0, 1, 1);
  engine.set_visits(0, 1, 2, 3);
  engine.set_visits(1, 0, 1, 0.5);
  const vorn::Result read = vorn::solve(vorn::studio::to_model(file)), built = vorn::solve(engine);
  for (std::size_t c = 0; c < 2; c++) {
    EXPECT_EQ(read.classes[c].throughput, built.classes[c].throughput) << c;
    EXPECT_EQ(read.queue_length(c, 0), built.queue_length(c, 0)) << c;
  }
}

// Service times of a load-dependent station that change in different
// proportions for different classes are each class's own rates; MARKOV
// solves the station exactly, and both files write the lists back.
TEST(JmvaLoadDependent, ClassesOutOfProportionKeepTheirOwnRates) {
  const std::string text =
      with(kClass + R"(<closedclass name="b" population="1"/>)",
           station(R"(<ldstation name="disk">)", "</ldstation>",
                   R"(<servicetimes customerclass="a">1;0.5</servicetimes>)"
                   R"(<servicetimes customerclass="b">2;1.5</servicetimes>)",
                   R"(<visit customerclass="a">1</visit><visit customerclass="b">1</visit>)"));
  const vorn::studio::ModelFile file = vorn::studio::parse_jmva(text, "m.jmva").spec;
  const vorn::studio::StationSpec &disk = file.stations[0];
  EXPECT_EQ(disk.rates, (std::vector<double>{1, 2}));
  ASSERT_EQ(disk.class_rates.size(), 2u);
  EXPECT_TRUE(disk.class_rates[0].empty());
  EXPECT_EQ(disk.class_rates[1], (std::vector<double>{1, 2 / 1.5}));
  const vorn::Result r = vorn::solve(vorn::studio::to_model(file));
  EXPECT_EQ(r.method, vorn::Method::Markov);
  const std::string written = vorn::studio::write_jmva(file);
  // Its own rates for every job present (a station written from rates).
  EXPECT_NE(written.find(R"(<servicetimes customerclass="b">2.0;1.5;1.5</servicetimes>)"),
            std::string::npos)
      << written;
  const vorn::studio::ModelFile again = vorn::studio::parse_model(vorn::studio::model_file_json(file), "m.json");
  EXPECT_EQ(again.stations[0].class_rates, disk.class_rates);
  EXPECT_EQ(vorn::solve(vorn::studio::to_model(again)).classes[1].throughput, r.classes[1].throughput);
}

// A station of several servers whose classes differ in service time is
// read as it stands; the engine approximates it and says so (AUTO, where
// its chain is too large for MARKOV).
TEST(JmvaMultiServer, TwoServiceTimesAreReadAndApproximated) {
  const std::string text =
      with(kClass + R"(<closedclass name="b" population="1"/>)",
           station(R"(<listation name="cpu" servers="2">)", "</listation>",
                   R"(<servicetime customerclass="a">1</servicetime>)"
                   R"(<servicetime customerclass="b">2</servicetime>)",
                   R"(<visit customerclass="a">1</visit><visit customerclass="b">1</visit>)"));
  const vorn::studio::ModelFile file = vorn::studio::parse_jmva(text, "m.jmva").spec;
  EXPECT_EQ(file.stations[0].kind, vorn::StationKind::MultiServer);
  vorn::Options without_markov;
  without_markov.automatic_markov_states = 0;
  const vorn::Result r = vorn::solve(vorn::studio::to_model(file), without_markov);
  ASSERT_FALSE(r.approximations.empty());
  EXPECT_NE(r.approximations[0].find("station \"cpu\": 2 servers"), std::string::npos);
  for (std::size_t i = 1; i < r.approximations.size(); i++)  // the classes cautioned
    EXPECT_EQ(r.approximations[i].rfind("class \"", 0), 0u) << r.approximations[i];
  EXPECT_NE(vorn::studio::write_jmva(file).find(R"(servers="2")"), std::string::npos);
}

// vorn convert says what the other form cannot hold, one warning line each,
// and writes the rest.
TEST(JmvaConvert, WhatTheOtherFormCannotHoldIsSaid) {
  ScratchDir dir;
  const std::string jmva = dir.file("m.jmva"), json = dir.file("m.json");
  Outcome there = vorn({"convert", example("snoopmodel.json"), jmva});
  ASSERT_EQ(there.status, 0) << there.err;
  const std::string w = "vorn: warning: " + jmva + ": ";
  EXPECT_EQ(there.err,
            w + ".jmva files have no units: \"Reqs\" and \"Cycs\" are left out\n" + w +
                ".jmva files keep visits and service times: each demand is written as one "
                "visit of that service time, with the same figures\n" + w +
                "the think times of \"RWhit0\", \"RWhit1\", \"RWhit2\" and 12 more go as the "
                "delay station \"Think\", whose residence time counts in their response time\n");
  Outcome solved = vorn({"solve", example("delay-station.jmva"), "--format", "jmva", "-o", jmva});
  ASSERT_EQ(solved.status, 0) << solved.err;
  Outcome back = vorn({"convert", jmva, json});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.err, "vorn: warning: " + json +
                          ": model files hold no solutions: the 4 stored in the .jmva file are "
                          "left out\nvorn: warning: " + json +
                          ": model files name no reference stations; they change no figure\n");
  EXPECT_EQ(vorn({"convert", example("open.json"), dir.file("open.jmva")}).err,
            "vorn: warning: " + dir.file("open.jmva") +
                ": .jmva files keep visits and service times: each demand is written as one "
                "visit of that service time, with the same figures\nvorn: warning: " +
                dir.file("open.jmva") +
                ": .jmva files have no CANON: it is written as MVA, which reads back as EXACT, "
                "with the same figures\n");
}

// A model file of what .jmva holds, but for what the parts add: keys at
// the top, the class's kind, stations and their demands, the method.
std::string model_with(const std::string &top, const std::string &cls,
                       const std::string &stations, const std::string &demands,
                       const std::string &method = R"("LINEARIZER", "tolerance": 1e-6)") {
  return R"({"model": "m", )" + top +
         R"("nodes": [{"name": "CPU", "sched": "FCFS", "servers": 2}, {"name": "LAN", "sched": "ISRV"})" +
         stations + R"(], "streams": [{"name": "b", )" + cls +
         R"(}], "demands": [{"node": "CPU", "stream": "b", "visits": 3, "service": 0.1},
         {"node": "LAN", "stream": "b", "visits": 1, "service": 0.2})" + demands +
         R"(], "method": )" + method + "}";
}

// Every loss on the way to .jmva is one line of its own; a file of what
// .jmva holds has none, and comes back as it was.
TEST(JmvaConvert, EachLossToJmvaIsOneLineAndALosslessFileHasNone) {
  const std::string batch = R"("class": "BATCH", "population": 2)";
  const vorn::studio::ModelFile file = vorn::studio::parse_model(model_with("", batch, "", ""), "m.json");
  EXPECT_EQ(vorn::studio::conversion_losses({file, {}, {}}, "m.jmva"), std::vector<std::string>{});
  EXPECT_EQ(vorn::studio::model_file_json(vorn::studio::parse_jmva(vorn::studio::write_jmva(file), "m.jmva").spec),
            vorn::studio::model_file_json(file));

  const std::string canon = R"({"model": "m", "nodes": [{"name": "CPU", "sched": "PSHR"}],
    "streams": [{"name": "t", "class": "TRANS", "rate": 0.5}],
    "demands": [{"node": "CPU", "stream": "t", "demand": 1}], "method": "CANON"})";
  struct Case {
    std::string what, model;
    std::vector<std::string> losses;
  };
  const Case cases[] = {
      {"units", model_with(R"("units": {"work": "Req", "time": "ms"}, )", batch, "", ""),
       {R"(.jmva files have no units: "Req" and "ms" are left out)"}},
      {"disciplines",
       model_with("", batch,
                  R"(, {"name": "Disk", "sched": "PSHR"}, {"name": "Tape", "sched": "LCFS"})",
                  R"(, {"node": "Disk", "stream": "b", "visits": 1, "service": 1},
                      {"node": "Tape", "stream": "b", "visits": 1, "service": 1})"),
       {R"(.jmva files keep no queueing discipline: "Disk" and "Tape" are written as FCFS, with the same figures)"}},
      {"CANON, a PSHR station and a demand",
       canon,
       {R"(.jmva files keep no queueing discipline: "CPU" is written as FCFS, with the same figures)",
        ".jmva files keep visits and service times: each demand is written as one visit of "
        "that service time, with the same figures",
        ".jmva files have no CANON: it is written as MVA, which reads back as EXACT, with the "
        "same figures"}},
      {"think times", model_with("", R"("class": "TERM", "population": 2, "think": 1)", "", ""),
       {R"(the think times of "b" go as the delay station "Think", whose residence time counts in their response time)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vorn::studio::conversion_losses({vorn::studio::parse_model(c.model, "m.json"), {}, {}}, "m.jmva"), c.losses);
  }
}

TEST(JmvaConvert, BothWaysThroughTheCommand) {
  ScratchDir dir;
  const std::string jmva = dir.file("m.jmva"), back = dir.file("m.json");
  Outcome there = vorn({"convert", example("multi-server.json"), jmva});
  ASSERT_EQ(there.status, 0) << there.err;
  Outcome again = vorn({"convert", jmva, back});
  ASSERT_EQ(again.status, 0) << again.err;
  expect_same_model(think_as_delay(vorn::studio::read_model_file(example("multi-server.json"))),
                    vorn::studio::read_model_file(back));
  // Solving either form gives the same JSON report.
  EXPECT_EQ(vorn({"solve", jmva, "--format", "json"}).out,
            vorn({"solve", back, "--format", "json"}).out);
}

// A .jmva file is a model file to every command; --classic takes JSON only.
TEST(JmvaConvert, SweepReadsEitherFormAndClassicRefusesJmva) {
  const std::vector<std::string> sweep = {"--stream", "reports", "--from", "1",
                                          "--to", "3", "--format", "csv"};
  ScratchDir dir;
  const std::string json = dir.file("delay-station.json");
  ASSERT_EQ(vorn({"convert", example("delay-station.jmva"), json}).status, 0);
  std::vector<std::string> from_jmva = {"sweep", example("delay-station.jmva")};
  std::vector<std::string> from_json = {"sweep", json};
  from_jmva.insert(from_jmva.end(), sweep.begin(), sweep.end());
  from_json.insert(from_json.end(), sweep.begin(), sweep.end());
  Outcome a = vorn(from_jmva), b = vorn(from_json);
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  Outcome classic = vorn({"solve", "--classic", example("delay-station.jmva")});
  EXPECT_EQ(classic.status, 2);
  EXPECT_EQ(classic.err, "vorn: --classic takes JSON model files, not " +
                             example("delay-station.jmva") + "\n");
  Outcome format = vorn({"solve", "--classic", example("delay-station.json"),
                         "--format", "jmva"});
  EXPECT_EQ(format.status, 2);
  EXPECT_EQ(format.err, "vorn: --format jmva is not a report of --classic\n");
}

TEST(JmvaConvert, RefusesAnOutputThatIsTheInputBeforeAnyWork) {
  ScratchDir dir;
  const std::string model = dir.file("m.json"), link = dir.file("same.jmva");
  const std::string text = cli_test::slurp(example("central-server.json"));
  cli_test::write_text(model, text);
  ASSERT_EQ(::link(model.c_str(), link.c_str()), 0);
  for (const std::string &out : {model, link}) {
    Outcome run = vorn({"convert", model, out});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vorn: " + out + " is the input file " + model +
                           "; choose another output\n");
    EXPECT_EQ(cli_test::slurp(model), text);
  }
  Outcome bad = vorn({"convert", dir.file("absent.json"), dir.file("x.jmva")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, dir.file("absent.json") +
                         ": cannot read: No such file or directory\n");
}

TEST(JmvaNumbers, WrittenAsJavaWritesThem) {
  const std::pair<double, const char *> cases[] = {
      {20, "20.0"},      {0.05, "0.05"},       {1e-7, "1.0E-7"},
      {1.5e10, "1.5E10"}, {0.001, "0.001"},    {1234567.5, "1234567.5"},
      {1e7, "1.0E7"},    {0, "0.0"},           {2.5e-4, "2.5E-4"},
      {-2.5e-4, "-2.5E-4"}, {-100, "-100.0"},  {1.0 / 3, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},      {123456789012.0, "1.23456789012E11"},
      {9999999.999, "9999999.999"},            {-0.0, "-0.0"}};
  for (const auto &[value, text] : cases) EXPECT_EQ(vorn::studio::java_number(value), text);
}


// JMT's own files, as JMT wrote them with its solutions: vorn's solutions
// hold every figure JMT stored, at every what-if point, under JMT's own
// station and class names.
TEST(JmtFiles, SolveToTheFiguresJmtStored) {
  for (const char *name : {"menasce.jmva", "2cl_3stat_whatif_servtime.jmva",
                           "CorrectThroughput2Class1Station.jmva"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(VORN_TOOL_TEST_DIR) + "/jmt/" + name;
    const vorn::studio::Document jmt = vorn::studio::read_document(path);
    ASSERT_FALSE(jmt.solutions.empty());
    Outcome run = vorn({"solve", path, "--format", "jmva"});
    ASSERT_EQ(run.status, 0) << run.err;
    const vorn::studio::Document ours = vorn::studio::parse_jmva(run.out, "ours.jmva");
    ASSERT_EQ(ours.solutions.size(), jmt.solutions.size());
    for (size_t i = 0; i < jmt.solutions.size(); i++) {
      SCOPED_TRACE("point " + std::to_string(i));
      EXPECT_TRUE(ours.solutions[i].ok);
      EXPECT_EQ(ours.solutions[i].iteration_value, jmt.solutions[i].iteration_value);
      std::map<std::tuple<std::string, std::string, std::string>, double> got;
      for (const vorn::studio::JmvaMeasure &m : ours.solutions[i].measures)
        got[{m.station, m.cls, m.type}] = m.value;
      ASSERT_FALSE(jmt.solutions[i].measures.empty());
      for (const vorn::studio::JmvaMeasure &m : jmt.solutions[i].measures) {
        SCOPED_TRACE(m.station + " / " + m.cls + " / " + m.type);
        const auto found = got.find({m.station, m.cls, m.type});
        ASSERT_NE(found, got.end());
        EXPECT_NEAR(found->second, m.value, 1e-9 * std::max(1.0, std::fabs(m.value)));
      }
    }
  }
}

// JMT's exact algorithms named in its own files: RECAL reads as RECAL,
// CoMoM and the method of moments as EXACT, and each solves to every figure
// of MVA's solution to 1e-12, at every what-if point.
TEST(JmtFiles, EveryExactAlgorithmNameSolvesToTheExactFigures) {
  using Key = std::tuple<std::size_t, std::string, std::string, std::string>;
  auto figures = [](const vorn::studio::Document &d) {
    std::map<Key, double> out;
    for (std::size_t i = 0; i < d.solutions.size(); i++)
      for (const vorn::studio::JmvaMeasure &m : d.solutions[i].measures)
        out[{i, m.station, m.cls, m.type}] = m.value;
    return out;
  };
  const struct {
    const char *name;
    vorn::Method method;
    const char *written;
  } names[] = {{"RECAL", vorn::Method::Recal, "RECAL"},
               {"CoMoM", vorn::Method::Exact, "MVA"},
               {"MoM", vorn::Method::Exact, "MVA"}};
  ScratchDir dir;
  for (const char *file : {"menasce.jmva", "2cl_3stat_whatif_servtime.jmva",
                           "CorrectThroughput2Class1Station.jmva"}) {
    SCOPED_TRACE(file);
    const std::string jmt = cli_test::slurp(std::string(VORN_TOOL_TEST_DIR) + "/jmt/" + file);
    const std::string mva_name = R"(name="MVA" tolerance)";
    ASSERT_NE(jmt.find(mva_name), std::string::npos);
    Outcome mva = vorn({"solve", std::string(VORN_TOOL_TEST_DIR) + "/jmt/" + file, "--format",
                        "jmva"});
    ASSERT_EQ(mva.status, 0) << mva.err;
    const std::map<Key, double> exact = figures(vorn::studio::parse_jmva(mva.out, "mva.jmva"));
    for (const auto &n : names) {
      SCOPED_TRACE(n.name);
      std::string text = jmt;
      text.replace(text.find(mva_name), mva_name.size(),
                   std::string("name=\"") + n.name + "\" tolerance");
      const std::string path = dir.file(std::string(n.name) + ".jmva");
      cli_test::write_text(path, text);
      EXPECT_EQ(vorn::studio::parse_jmva(text, path).spec.method, n.method);
      Outcome run = vorn({"solve", path, "--format", "jmva"});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find(std::string("<algorithm name=\"") + n.written + "\""),
                std::string::npos);
      const std::map<Key, double> got = figures(vorn::studio::parse_jmva(run.out, "ours.jmva"));
      ASSERT_EQ(got.size(), exact.size());
      for (const auto &[key, value] : exact) {
        const auto found = got.find(key);
        ASSERT_NE(found, got.end());
        EXPECT_LE(std::fabs(found->second - value), 1e-12 * std::fabs(value))
            << std::get<1>(key) << " / " << std::get<2>(key) << " / " << std::get<3>(key);
      }
    }
  }
}

// JMT's file of a preemptive-resume station solved by its shadow-server
// algorithm (iterated to 1e-5): every stored figure to ten times that.
// JMT gives a class the utilization of its shadow station, X times its
// demand stretched by 1 / (1 - U_h) of the higher classes there; vorn
// reports the real busy share X × D, so that figure is compared stretched.
TEST(JmtFiles, APriorityFileSolvesToJmtsFiguresWithinItsTolerance) {
  const std::string path = std::string(VORN_TOOL_TEST_DIR) + "/jmt/Model1_SCA.jmva";
  const vorn::studio::Document jmt = vorn::studio::read_document(path);
  EXPECT_EQ(jmt.spec.method, vorn::Method::ShadowServer);
  ASSERT_EQ(jmt.solutions.size(), 6u);
  Outcome run = vorn({"solve", path, "--format", "jmva"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(R"(<algorithm name="SCA")"), std::string::npos);
  const vorn::studio::Document ours = vorn::studio::parse_jmva(run.out, "ours.jmva");
  ASSERT_EQ(ours.solutions.size(), jmt.solutions.size());
  const std::map<std::string, int> priority = {{"Class1", 2}, {"Class2", 1}};
  for (size_t i = 0; i < jmt.solutions.size(); i++) {
    SCOPED_TRACE("point " + std::to_string(i));
    std::map<std::tuple<std::string, std::string, std::string>, double> got;
    for (const vorn::studio::JmvaMeasure &m : ours.solutions[i].measures)
      got[{m.station, m.cls, m.type}] = m.value;
    for (const vorn::studio::JmvaMeasure &m : jmt.solutions[i].measures) {
      SCOPED_TRACE(m.station + " / " + m.cls + " / " + m.type);
      ASSERT_TRUE(got.count({m.station, m.cls, m.type}));
      double value = got[{m.station, m.cls, m.type}];
      if (m.station == "Station1" && m.type == "Utilization") {
        double higher = 0;
        for (const auto &[cls, p] : priority)
          if (p > priority.at(m.cls)) higher += got[{m.station, cls, m.type}];
        value /= 1 - higher;
      }
      EXPECT_NEAR(value, m.value, 1e-4 * std::fabs(m.value));
    }
  }
  // Read, written and read again: the same stations, priorities and method.
  const vorn::studio::ModelFile again = vorn::studio::parse_jmva(vorn::studio::write_jmva(jmt.spec), "again.jmva").spec;
  EXPECT_EQ(again.stations[0].kind, vorn::StationKind::PreemptiveResume);
  EXPECT_EQ(again.classes[0].priority, 2);
  EXPECT_EQ(again.classes[1].priority, 1);
  EXPECT_EQ(again.method, vorn::Method::ShadowServer);
}

// A .jmva file's priority stations and priorities: read, refused where
// they cannot be, and written with JMT's names.
TEST(JmvaPriority, StationsPrioritiesAndAlgorithms) {
  const std::string model = R"(<?xml version="1.0"?>
<model><parameters>
<classes number="2"><closedclass name="A" population="2" priority="3"/><openclass name="B" rate="0.5"/></classes>
<stations number="2">
<holstation name="Bus" servers="1"><servicetimes><servicetime customerclass="A">0.1</servicetime><servicetime customerclass="B">0.2</servicetime></servicetimes><visits><visit customerclass="A">1</visit><visit customerclass="B">1</visit></visits></holstation>
<prsstation name="CPU"><servicetimes><servicetime customerclass="A">0.1</servicetime><servicetime customerclass="B">0.2</servicetime></servicetimes><visits><visit customerclass="A">1</visit><visit customerclass="B">1</visit></visits></prsstation>
</stations></parameters>
<algParams><algType name="PRIOMVA - CL" tolerance="1.0E-4"/></algParams></model>)";
  const vorn::studio::ModelFile m = vorn::studio::parse_jmva(model, "m.jmva").spec;
  EXPECT_EQ(m.stations[0].kind, vorn::StationKind::HeadOfLine);
  EXPECT_EQ(m.stations[1].kind, vorn::StationKind::PreemptiveResume);
  EXPECT_EQ(m.classes[0].priority, 3);
  EXPECT_EQ(m.classes[1].priority, 0);
  EXPECT_EQ(m.method, vorn::Method::ChandyLakshmi);
  const std::string written = vorn::studio::write_jmva(m);
  for (const char *part : {R"(<holstation name="Bus" servers="1">)", R"(<prsstation name="CPU" servers="1">)",
                           R"(priority="3")", R"(<algType name="PRIOMVA - CL")"})
    EXPECT_NE(written.find(part), std::string::npos) << part << "\n" << written;
  EXPECT_EQ(written.find(R"(priority="0")"), std::string::npos);

  auto swapped = [&](const std::string &from, const std::string &to) {
    std::string text = model;
    return text.replace(text.find(from), from.size(), to);
  };
  auto refusal = [](const std::string &text) {
    try {
      vorn::studio::parse_jmva(text, "m.jmva");
    } catch (const vorn::studio::ModelError &e) {
      return std::string(e.what());
    }
    return std::string("(accepted)");
  };
  EXPECT_EQ(refusal(swapped(R"(<holstation name="Bus" servers="1">)",
                            R"(<holstation name="Bus" servers="2">)")),
            "m.jmva: /model/parameters/stations/holstation: attribute \"servers\": a priority "
            "station has one server");
  EXPECT_EQ(refusal(swapped(R"(priority="3")", R"(priority="1.5")")),
            "m.jmva: /model/parameters/classes/closedclass: attribute \"priority\": must be a "
            "whole number from -1000000 to 1000000");
}

// vorn's own methods, which JMT lacks, go out and come back under vorn's
// names; JMT's are written under its own.
TEST(JmvaPriority, MethodsReadBackUnderTheirNames) {
  const struct {
    const char *written;
    vorn::Method method;
  } names[] = {{"SCA", vorn::Method::ShadowServer},
               {"PRIOMVA - CL", vorn::Method::ChandyLakshmi},
               {"PRIO-ARRIVAL", vorn::Method::PriorityArrival},
               {"MARKOV", vorn::Method::Markov}};
  for (const auto &n : names) {
    vorn::studio::ModelFile m = vorn::studio::parse_jmva(R"(<?xml version="1.0" encoding="UTF-8"?>
<model><parameters><classes number="1"><closedclass name="A" population="2"/></classes>
<stations number="1"><listation name="CPU" servers="1"><servicetimes><servicetime customerclass="A">0.1</servicetime></servicetimes><visits><visit customerclass="A">1</visit></visits></listation></stations></parameters></model>)",
                                         "m.jmva")
                             .spec;
    m.method = n.method;
    const std::string written = vorn::studio::write_jmva(m);
    EXPECT_NE(written.find(std::string("<algType name=\"") + n.written + "\""), std::string::npos)
        << written;
    EXPECT_EQ(vorn::studio::parse_jmva(written, "m.jmva").spec.method, n.method) << n.written;
  }
}

// A class with neither demand nor think time in a .jmva file is left out
// as JMT leaves it, with one warning line; in a JSON file it is refused.
TEST(JmtFiles, AnIdleClassIsLeftOutWithAWarning) {
  const std::string path = std::string(VORN_TOOL_TEST_DIR) + "/jmt/CorrectThroughput2Class1Station.jmva";
  Outcome run = vorn({"solve", path, "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "vorn: warning: " + path +
                         ": class \"HTTP\" has no demand at any station: left out of the "
                         "solution, as JMT does, with figures of 0\n");
  EXPECT_NE(run.out.find("\n,HTTP,throughput,0,Job/Sec\n"), std::string::npos) << run.out;
  ScratchDir dir;
  const std::string json = dir.file("idle.json");
  ASSERT_EQ(vorn({"convert", path, json}).status, 0);
  Outcome refused = vorn({"solve", json});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "vorn: " + json + ": class \"HTTP\" has no demand at any station\n");
}

// The command line follows the file's what-if: vorn sweep runs it as
// vorn solve does, takes other values for it, and charts it; --no-whatif
// solves the model as it stands; convert carries it both ways.
TEST(JmvaWhatIfCommands, TheFilesWhatIfRunsWhereverItIsAskedFor) {
  const std::string file = example("delay-station.jmva");
  Outcome solved = vorn({"solve", file, "--format", "csv"});
  ASSERT_EQ(solved.status, 0) << solved.err;
  EXPECT_EQ(vorn({"sweep", file, "--format", "csv"}).out, solved.out);

  Outcome two = vorn({"sweep", file, "--values", "2,6", "--format", "csv"});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(std::count(two.out.begin(), two.out.end(), '\n'), 3) << two.out;
  EXPECT_EQ(two.out.find("\n2,"), solved.out.find("\n2,")) << two.out;
  EXPECT_NE(two.out.find("\n6,"), std::string::npos) << two.out;

  ScratchDir dir;
  const std::string chart = dir.file("chart.svg");
  Outcome charted = vorn({"solve", file, "--svg", chart});
  ASSERT_EQ(charted.status, 0) << charted.err;
  EXPECT_NE(cli_test::slurp(chart).find("<svg"), std::string::npos);

  const std::string json = dir.file("m.json"), back = dir.file("back.jmva");
  ASSERT_EQ(vorn({"convert", file, json}).status, 0);
  ASSERT_EQ(vorn({"convert", json, back}).status, 0);
  EXPECT_EQ(vorn({"solve", back, "--format", "csv"}).out, solved.out);
  EXPECT_EQ(vorn({"sweep", json, "--format", "csv"}).out, solved.out);

  Outcome base = vorn({"solve", file, "--no-whatif", "--format", "csv"});
  ASSERT_EQ(base.status, 0) << base.err;
  std::string text = cli_test::slurp(json);
  text.erase(text.find(",\n  \"whatif\""), text.rfind("}") - text.find(",\n  \"whatif\""));
  const std::string plain = dir.file("plain.json");
  cli_test::write_text(plain, text);
  EXPECT_EQ(base.out, vorn({"solve", plain, "--format", "csv"}).out);
}

TEST(JmvaWhatIfCommands, ValuesAndRangesAreOneOrTheOther) {
  const std::string file = example("central-server.json");
  Outcome listed = vorn({"sweep", file, "--stream", "users", "--values", "1,5,20", "--format", "csv"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  Outcome ranged = vorn({"sweep", file, "--stream", "users", "--from", "1", "--to", "20", "--format", "csv"});
  for (const char *row : {"\n1,", "\n5,", "\n20,"}) {
    const std::size_t at = ranged.out.find(row);
    ASSERT_NE(at, std::string::npos) << row;
    const std::string line = ranged.out.substr(at, ranged.out.find('\n', at + 1) - at);
    EXPECT_NE(listed.out.find(line), std::string::npos) << line;
  }
  Outcome both = vorn({"sweep", file, "--stream", "users", "--values", "1,2", "--from", "1"});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err, "vorn: give --values or a range (--from, --to, --step), not both\n");
  Outcome none = vorn({"sweep", file});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err.rfind("vorn: say what to sweep: --class", 0), 0u) << none.err;
}

// A .jmva file read, written and read again: the same model (stations,
// classes, reference stations), the same what-if and the same figures.
TEST(JmtFiles, ReadWrittenAndReadAgainAreTheSame) {
  for (const std::string &path :
       {std::string(VORN_TOOL_TEST_DIR) + "/jmt/menasce.jmva",
        std::string(VORN_TOOL_TEST_DIR) + "/jmt/2cl_3stat_whatif_servtime.jmva",
        std::string(VORN_TOOL_TEST_DIR) + "/jmt/CorrectThroughput2Class1Station.jmva",
        example("delay-station.jmva")}) {
    SCOPED_TRACE(path);
    const vorn::studio::Document read = vorn::studio::read_document(path);
    const vorn::studio::ModelFile &first = read.spec;
    const vorn::studio::Document again_read =
        vorn::studio::parse_jmva(vorn::studio::write_jmva(first, read.jmva), "again.jmva");
    const vorn::studio::ModelFile &again = again_read.spec;
    expect_same_model(first, again);
    EXPECT_EQ(again_read.jmva.references, read.jmva.references);
    EXPECT_EQ(again_read.jmva.what_if_type, read.jmva.what_if_type);
    ASSERT_EQ(again.what_if.has_value(), first.what_if.has_value());
    if (first.what_if) {
      EXPECT_EQ(again.what_if->parameter, first.what_if->parameter);
      EXPECT_EQ(again.what_if->cls, first.what_if->cls);
      EXPECT_EQ(again.what_if->station, first.what_if->station);
      EXPECT_EQ(again.what_if->values, first.what_if->values);
    }
    EXPECT_EQ(vorn::studio::solved_jmva({again, {}, {}}), vorn::studio::solved_jmva({first, {}, {}}));
  }
}

}  // namespace
