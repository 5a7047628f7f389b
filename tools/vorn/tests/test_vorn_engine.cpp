// test_vorn_engine.cpp - `vorn solve` on the engine: every reference model
// of the engine, as a model file, solved by the command to the reference
// figures; the report's station and class keys; --digits, -o, standard input,
// "not applicable" against infinite figures, and CSV cells a spreadsheet
// would run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_support.h"
#include "document/json_format.h"
#include "reference.h"

namespace {

using json = nlohmann::json;
using cli_test::data_file;
using cli_test::example;
using cli_test::Outcome;
using cli_test::ScratchDir;
using cli_test::vorn;

using Matrix = std::vector<std::vector<double>>;  // classes × stations

std::string reference_file(const std::string &name) {
  return data_file("reference/" + name);
}

// Each reference model of the engine as a model file, and the relative
// tolerance the command meets its figures to (the approximate method stops
// short of the last digits).
struct ModelFile {
  const char *reference_case;
  std::string file;
  double tolerance;
};

const std::vector<ModelFile> &model_files() {
  static const std::vector<ModelFile> files = {
      {"delay_station", example("delay-station.json"), 1e-12},
      {"two_server_visits", example("multi-server.json"), 1e-12},
      {"five_classes", reference_file("five-class.json"), 1e-12},
      {"four_server", reference_file("four-server.json"), 1e-12},
      {"load_dependent", example("load-dependent.json"), 1e-12},
      {"mixed", example("mixed.json"), 1e-12},
      {"four_classes_schweitzer", reference_file("four-class-approx.json"), 1e-9},
      {"four_classes_exact", reference_file("four-class-exact.json"), 1e-12},
      {"open_three_server", example("open-multi-server.json"), 1e-12},
  };
  return files;
}

const ModelFile *model_file_of(const reference::Case &ref) {
  for (const ModelFile &m : model_files())
    if (std::string(m.reference_case) == ref.name) return &m;
  return nullptr;
}

// The reference throughput of each class; where the figures give none (open
// classes), the arrival rate of the reference model.
std::vector<double> throughputs(const reference::Case &ref) {
  if (!ref.figures.X.empty()) return ref.figures.X;
  std::vector<double> X;
  const vorn::Model model = ref.build();
  for (const vorn::Class &c : model.classes()) X.push_back(c.arrival_rate);
  return X;
}

void expect_close(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected));
}

// Visits of each stream at each node, from the file ([stream][node]).
Matrix visits_of(const vorn::studio::ModelFile &spec) {
  Matrix v(spec.classes.size(), std::vector<double>(spec.stations.size(), 0));
  for (const vorn::studio::DemandSpec &d : spec.demands) {
    size_t s = 0, k = 0;
    while (spec.classes[s].name != d.cls) s++;
    while (spec.stations[k].name != d.station) k++;
    v[s][k] = d.demand ? 1.0 : *d.visits;
  }
  return v;
}

json solve_json(const std::string &file) {
  Outcome run = vorn({"solve", file, "--format", "json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return json::parse(run.out);
}

TEST(EngineReports, ReferenceModelsSolveToTheReferenceFigures) {
  for (const reference::Case &ref : reference::cases()) {
    SCOPED_TRACE(ref.name);
    const ModelFile *model = model_file_of(ref);
    ASSERT_NE(model, nullptr) << "no model file for " << ref.name;
    SCOPED_TRACE(model->file);
    const double tolerance = model->tolerance;
    const reference::Figures &f = ref.figures;
    const std::vector<double> X = throughputs(ref);
    const json doc = solve_json(model->file);
    const vorn::studio::ModelFile spec = vorn::studio::read_model_file(model->file);
    const Matrix visits = visits_of(spec);
    ASSERT_EQ(doc["classes"].size(), f.R.size());
    ASSERT_EQ(X.size(), f.R.size());
    for (size_t c = 0; c < f.R.size(); c++) {
      expect_close(doc["classes"][c]["throughput"], X[c], tolerance);
      expect_close(doc["classes"][c]["response"], f.R[c], tolerance);
    }
    ASSERT_EQ(doc["stations"].size(), f.U[0].size());
    for (size_t k = 0; k < f.U[0].size(); k++)
      for (size_t c = 0; c < f.U.size(); c++) {
        SCOPED_TRACE("station " + std::to_string(k) + ", class " +
                     std::to_string(c));
        const json &n = doc["stations"][k]["classes"][c];
        expect_close(n["utilization"], f.U[c][k], tolerance);
        expect_close(n["queue_length"], f.Q[c][k], tolerance);
        expect_close(n["residence_time"].get<double>() / visits[c][k],
                     f.Rvisit[c][k], tolerance);
        expect_close(n["throughput"], X[c] * visits[c][k], tolerance);
      }
  }
}

// The exact method solves a delay node as a delay now: 9 jobs at a delay of
// 1 give a throughput of 9 and a response time of 1 (the classic path
// queues there: 1 and 9), and no warning is written.
TEST(EngineReports, ExactMethodSolvesADelayNodeAsADelay) {
  Outcome run = vorn({"solve", example("fescmodel-bus.json"), "--format", "json"});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const json doc = json::parse(run.out);
  EXPECT_EQ(doc["method"], "EXACT");
  EXPECT_EQ(doc["classes"][0]["throughput"], 9.0);
  EXPECT_EQ(doc["classes"][0]["response"], 1.0);
  EXPECT_EQ(doc["stations"][0]["classes"][0]["residence_time"], 1.0);
  const json classic = json::parse(
      vorn({"solve", "--classic", example("fescmodel-bus.json"), "--format",
            "json"})
          .out);
  EXPECT_EQ(classic["streams"][0]["response"], 9.0);
}

// Every figure of the classic report is there, under the station and class
// keys (the classic report's stream and node keys are not), and the
// engine's own figures too.
TEST(EngineReports, JsonHoldsTheClassicFiguresUnderStationAndClassKeysAndAddsTheEngines) {
  const json doc = solve_json(example("multi-server.json"));
  for (const char *key : {"model", "method", "units", "classes", "stations",
                          "system", "passes"})
    EXPECT_TRUE(doc.contains(key)) << key;
  for (const char *key :
       {"name", "kind", "population", "think", "throughput", "response",
        "residency", "throughput_bound", "min_response", "optimal_population"})
    EXPECT_TRUE(doc["classes"][0].contains(key)) << key;
  EXPECT_EQ(doc["classes"][0]["kind"], "TERM");
  const json &cpu = doc["stations"][0];
  for (const char *key : {"name", "sched", "utilization", "classes", "servers",
                          "queue_length", "throughput", "residence_time"})
    EXPECT_TRUE(cpu.contains(key)) << key;
  EXPECT_EQ(cpu["servers"], 2);
  for (const char *key :
       {"class", "utilization", "queue_length", "residence_time", "throughput"})
    EXPECT_TRUE(cpu["classes"][1].contains(key)) << key;
  EXPECT_EQ(cpu["classes"][1]["class"], "b");
  for (const char *key : {"streams", "nodes"})
    EXPECT_FALSE(doc.contains(key)) << key;
  EXPECT_FALSE(doc["classes"][0].contains("class"));
  EXPECT_FALSE(cpu.contains("streams"));
  EXPECT_FALSE(cpu["classes"][1].contains("stream"));
  EXPECT_EQ(doc["passes"], 0);
  // Totals are the sums over the classes; the system row too.
  const double q = cpu["classes"][0]["queue_length"].get<double>() +
                   cpu["classes"][1]["queue_length"].get<double>();
  expect_close(cpu["queue_length"], q, 1e-15);
  const double x = doc["classes"][0]["throughput"].get<double>() +
                   doc["classes"][1]["throughput"].get<double>();
  const double n = doc["classes"][0]["residency"].get<double>() +
                   doc["classes"][1]["residency"].get<double>();
  expect_close(doc["system"]["throughput"], x, 1e-15);
  expect_close(doc["system"]["residency"], n, 1e-15);
  expect_close(doc["system"]["response"], n / x, 1e-15);

  const json ld = solve_json(example("load-dependent.json"));
  EXPECT_EQ(ld["stations"][0]["rates"].size(), 5u);
  EXPECT_FALSE(ld["stations"][0].contains("servers"));
  const json approx = solve_json(reference_file("four-class-approx.json"));
  EXPECT_EQ(approx["method"], "APPROX");
  EXPECT_GT(approx["passes"].get<long>(), 1);
  EXPECT_LE(approx["tolerance_reached"].get<double>(), 1e-12);
}

TEST(EngineReports, AutomaticMethodNamesTheMethodItChose) {
  ScratchDir dir;
  const std::string path = dir.file("auto.json");
  cli_test::write_text(path, R"({"model": "m",
    "nodes": [{"name": "cpu", "sched": "FCFS"}],
    "streams": [{"name": "u", "class": "TERM", "population": 3, "think": 1}],
    "demands": [{"node": "cpu", "stream": "u", "demand": 0.5}]})");
  EXPECT_EQ(solve_json(path)["method"], "EXACT");
}

// Linearizer's rounds beside its passes, in every report; no other method
// has them.
TEST(EngineReports, LinearizerReportsItsRoundsBesideItsPasses) {
  ScratchDir dir;
  const std::string path = dir.file("linearizer.json");
  cli_test::write_text(path, R"({"model": "m",
    "nodes": [{"name": "cpu", "sched": "FCFS"}, {"name": "disk", "sched": "FCFS"}],
    "streams": [{"name": "u", "class": "TERM", "population": 3, "think": 1},
                {"name": "b", "class": "BATCH", "population": 2}],
    "demands": [{"node": "cpu", "stream": "u", "demand": 0.5},
                {"node": "disk", "stream": "u", "demand": 0.2},
                {"node": "cpu", "stream": "b", "demand": 0.1},
                {"node": "disk", "stream": "b", "demand": 0.4}],
    "method": "LINEARIZER"})");
  const json doc = solve_json(path);
  EXPECT_EQ(doc["method"], "LINEARIZER");
  const long rounds = doc["outer_iterations"].get<long>();
  EXPECT_GT(rounds, 1);
  EXPECT_GE(doc["passes"].get<long>(), 3 * rounds);
  Outcome text = vorn({"solve", path});
  EXPECT_NE(text.out.find(" passes over " + std::to_string(rounds) + " rounds"), std::string::npos)
      << text.out;
  Outcome csv = vorn({"solve", path, "--format", "csv"});
  EXPECT_NE(csv.out.find(",,outer_iterations," + std::to_string(rounds) + ","), std::string::npos)
      << csv.out;
  EXPECT_FALSE(solve_json(reference_file("four-class-approx.json")).contains("outer_iterations"));
}

// Text: a fixed number of decimals, "-" where a figure does not apply and
// "inf" where it is infinite (a class that only visits a delay station has
// no throughput bound).
TEST(EngineReports, TextShowsFixedDecimalsAndTellsNotApplicableFromInfinite) {
  ScratchDir dir;
  const std::string path = dir.file("delay-only.json");
  cli_test::write_text(path, R"({"model": "m",
    "nodes": [{"name": "cpu", "sched": "FCFS"}, {"name": "lan", "sched": "ISRV"}],
    "streams": [{"name": "u", "class": "BATCH", "population": 2},
                {"name": "t", "class": "TRANS", "rate": 0.5}],
    "demands": [{"node": "cpu", "stream": "u", "demand": 0.25},
                {"node": "lan", "stream": "t", "demand": 2}],
    "method": "EXACT"})");
  Outcome run = vorn({"solve", path, "--digits", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  // u: population 2, no think time (BATCH), no rate, X = 4, R = 0.5;
  // t: no population or think time, rate 0.5, throughput bound infinite.
  EXPECT_NE(run.out.find("\nu      BATCH       2.000      -        -       "
                         "4.000     0.500      2.000       4.000     0.250"
                         "       1.000           -\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nt      TRANS           -      -    0.500       "
                         "0.500     2.000      1.000         inf     2.000"
                         "           -         inf\n"),
            std::string::npos)
      << run.out;
  Outcome wide = vorn({"solve", example("central-server.json"), "--digits", "0"});
  EXPECT_NE(wide.out.find("\nusers  TERM          20      5           3"),
            std::string::npos)
      << wide.out;
  Outcome json_run = vorn({"solve", path, "--format", "json"});
  const json doc = json::parse(json_run.out);
  EXPECT_TRUE(doc["classes"][1]["throughput_bound"].is_null());
  EXPECT_FALSE(doc["classes"][1].contains("population"));
}

// Fixed notation of a figure beyond 1e15 would print hundreds of digits
// that mean nothing: such figures are shown in exponent form.
TEST(EngineReports, TextShowsHugeFiguresInExponentForm) {
  ScratchDir dir;
  const std::string path = dir.file("huge.json");
  cli_test::write_text(path, R"({"model": "m",
    "nodes": [{"name": "cpu", "sched": "FCFS"}],
    "streams": [{"name": "b", "class": "BATCH", "population": 1e300}],
    "demands": [{"node": "cpu", "stream": "b", "demand": 1}],
    "method": "APPROX"})");
  Outcome run = vorn({"solve", path, "--digits", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nb      BATCH   1.00e+300      -        1.00  1.00e+300  1.00e+300"),
            std::string::npos)
      << run.out;
}

TEST(EngineReports, DigitsOutOfRangeIsAMisuse) {
  Outcome run = vorn({"solve", example("central-server.json"), "--digits", "18"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "vorn: --digits: Value 18 not in range 0 to 17 (see vorn solve "
            "--help)\n");
}

// The CSV report holds the JSON report's figures, one per row.
TEST(EngineReports, CsvHoldsTheSameFiguresAsJson) {
  const std::string file = reference_file("four-class-approx.json");
  const json doc = solve_json(file);
  Outcome csv = vorn({"solve", file, "--format", "csv"});
  ASSERT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n') + 1),
            "station,class,quantity,value,unit\n");
  auto row = [&](const std::string &station, const std::string &cls,
                 const std::string &quantity, double value,
                 const std::string &unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    const std::string prefix = station + "," + cls + "," + quantity + ",";
    const size_t at = csv.out.find("\n" + prefix);
    if (at == std::string::npos) return std::string("no row ") + prefix;
    const size_t start = at + 1 + prefix.size();
    const std::string rest = csv.out.substr(start, csv.out.find('\n', start) - start);
    const size_t comma = rest.rfind(',');
    if (std::strtod(rest.substr(0, comma).c_str(), nullptr) != value)
      return prefix + rest + " is not " + text;
    if (rest.substr(comma + 1) != unit) return prefix + rest + ": unit";
    return std::string("ok");
  };
  const json &s2 = doc["stations"][1];
  EXPECT_EQ(row("s2", "c3", "throughput", s2["classes"][2]["throughput"], "Job/Sec"), "ok");
  EXPECT_EQ(row("s2", "", "servers", 1, ""), "ok");
  EXPECT_EQ(row("s2", "", "queue_length", s2["queue_length"], "Job"), "ok");
  EXPECT_EQ(row("s2", "", "throughput", s2["throughput"], "Job/Sec"), "ok");
  EXPECT_EQ(row("s2", "", "residence_time", s2["residence_time"], "Sec"), "ok");
  EXPECT_EQ(row("", "c1", "optimal_population",
                doc["classes"][0]["optimal_population"], "Job"),
            "ok");
  EXPECT_EQ(row("", "", "system_throughput", doc["system"]["throughput"], "Job/Sec"), "ok");
  EXPECT_EQ(row("", "", "system_response", doc["system"]["response"], "Sec"), "ok");
  EXPECT_EQ(row("", "", "system_residency", doc["system"]["residency"], "Job"), "ok");
  EXPECT_EQ(row("", "", "passes", doc["passes"], ""), "ok");
}

// Names a spreadsheet would take for formulas are written as text; numbers,
// negative ones included, stay numbers.
TEST(EngineReports, CsvCellsThatLookLikeFormulasAreNeutralised) {
  ScratchDir dir;
  const std::string path = dir.file("formulas.json");
  cli_test::write_text(path, R"json({"model": "=HYPERLINK(\"x\")",
    "units": {"work": "@job", "time": "-s"},
    "nodes": [{"name": "+cmd|' /C calc'!A0", "sched": "FCFS"}],
    "streams": [{"name": "=1+1", "class": "TERM", "population": 2, "think": 1}],
    "demands": [{"node": "+cmd|' /C calc'!A0", "stream": "=1+1", "demand": 0.5}]})json");
  Outcome run = vorn({"solve", path, "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n,'=1+1,population,2,'@job\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\n,'=1+1,think,1,'-s\n"), std::string::npos);
  EXPECT_NE(run.out.find("\n'+cmd|' /C calc'!A0,'=1+1,utilization,"),
            std::string::npos);
  for (const char *raw : {"\n=", "\n+", "\n@", ",=", ",+", ",@", ",-s"})
    EXPECT_EQ(run.out.find(raw), std::string::npos) << raw;
}

// -o writes the report whole; an output naming the model file (the same
// file by device and inode) is refused before anything is solved.
TEST(EngineReports, OutputFileAndTheModelFileItMustNotReplace) {
  ScratchDir dir;
  const std::string model = dir.file("m.json"), link = dir.file("link.json");
  const std::string text = cli_test::slurp(example("central-server.json"));
  cli_test::write_text(model, text);
  ASSERT_EQ(::link(model.c_str(), link.c_str()), 0);
  Outcome to_file = vorn({"solve", model, "-o", dir.file("report.txt")});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(cli_test::slurp(dir.file("report.txt")),
            vorn({"solve", model}).out);
  for (const std::string &out : {model, link}) {
    Outcome run = vorn({"solve", model, "-o", out});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vorn: -o " + out + " is the model file " + model +
                           "; choose another output\n");
    EXPECT_EQ(cli_test::slurp(model), text);
  }
}

TEST(EngineReports, ModelFromStandardInputOfEitherForm) {
  for (const std::string &file :
       {example("mixed.json"), example("delay-station.jmva")}) {
    SCOPED_TRACE(file);
    Outcome piped = cli_test::run(
        "sh", {"-c", std::string(VORN_BIN) + " solve - --format json < '" +
                         file + "'"});
    Outcome direct = vorn({"solve", file, "--format", "json"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, direct.out);
  }
}

// The text of the first fenced block after `marker` in the README.
std::string readme_block(const std::string &readme, const std::string &marker) {
  const size_t at = readme.find(marker);
  if (at == std::string::npos) return "(no " + marker + ")";
  const size_t open = readme.find("```", at);
  const size_t start = readme.find('\n', open) + 1;
  const size_t close = readme.find("\n```", start);
  return readme.substr(start, close + 1 - start);
}

// The README shows the example model file and, under it, what vorn prints
// for it.
TEST(EngineReports, ReadmeSnippetIsTheExampleAndItsOutput) {
  const std::string readme = cli_test::slurp(VORN_SOURCE_DIR "/README.md");
  EXPECT_EQ(readme_block(readme, "## A planner's tour"),
            cli_test::slurp(example("three-tier.json")));
  EXPECT_EQ(readme_block(readme,
                         "    build/default/tools/vorn/vorn solve "
                         "examples/three-tier.json\n"),
            vorn({"solve", example("three-tier.json")}).out);
}

}  // namespace
