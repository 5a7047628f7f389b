// test_vorn_engine.cpp - `vorn solve` on the engine: every reference model
// of the engine, as a model file, solved by the command to the reference
// figures; the report's keys old and new; --digits, -o, standard input,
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
#include "model_file.h"

namespace {

using json = nlohmann::json;
using cli_test::data_file;
using cli_test::example;
using cli_test::Outcome;
using cli_test::ScratchDir;
using cli_test::vorn;

using Matrix = std::vector<std::vector<double>>;  // classes × stations

// Figures of an independent solver (classes are rows, stations columns);
// Rvisit is the response time per visit.
struct Reference {
  std::string file;
  double tolerance;  // relative
  std::vector<double> X, R;
  Matrix U, Q, Rvisit;
};

std::string reference_file(const std::string &name) {
  return data_file("reference/" + name);
}

const std::vector<Reference> &references() {
  static const std::vector<Reference> cases = {
      {example("delay-station.json"),
       1e-12,
       {2.54220532896984, 0.55754875169302},
       {0.360155543545859, 0.380695393703919},
       {{0.508441065793969, 0.127110266448492, 0.203376426317587},
        {0.111509750338604, 0.0111509750338604, 0.0669058502031623}},
       {{0.508441065793969, 0.143608378634278, 0.263539897632067},
        {0.111509750338604, 0.012843116665236, 0.0879033745310625}},
       {{0.2, 0.0564896851555539, 0.103665858390305},
        {0.2, 0.0230349662271458, 0.157660427476773}}},
      {example("multi-server.json"),
       1e-12,
       {1.36026661674528, 0.840089972006746},
       {2.67574998786895, 1.76139477113992},
       {{0.0680133308372641, 0.816159970047169, 0.0680133308372641},
        {0.0420044986003373, 0.168017994401349, 0.378040487403036}},
       {{0.13755373481055, 3.38605073985285, 0.116128908591317},
        {0.0848809923214026, 0.828826944757412, 0.566022146900948}},
       {{0.101122627812242, 1.24462759659378, 0.0853721668691532},
        {0.101037978252074, 0.986593070236953, 0.224587907550297}}},
      {reference_file("five-class.json"),
       1e-12,
       {1.55163346515437, 2.86418227817884, 1.45367571387108,
        0.945866030580383, 3.25087850073157},
       {0.933446311498267, 0.698279580610937, 0.751645337286516,
        0.557232174186868, 0.615218317002596},
       {{0.155163346515437, 0.0775816732577187, 0.310326693030875,
         0.0310326693030875},
        {0.0859254683453652, 0.343701873381461, 0.114567291127154,
         0.257776405036096},
        {0.101757299970976, 0.101757299970976, 0.0145367571387108,
         0.218051357080662},
        {0.104045263363842, 0.0189173206116077, 0.056751961834823,
         0.0472933015290191},
        {0.130035140029263, 0.292579065065841, 0.260070280058526,
         0.0975263550219471}},
       {{0.317228759682574, 0.267247204534201, 0.786804894422017,
         0.0770856762068336},
        {0.184498162376161, 0.941984397133237, 0.333134894749855,
         0.540382545740746},
        {0.214512950749456, 0.341973642496421, 0.0439960970510634,
         0.492165881960903},
        {0.195414733209724, 0.0663172217349415, 0.156307317853198,
         0.109027711911945},
        {0.26846140911269, 0.837913567010801, 0.656917620090447,
         0.236707403786062}},
       {{0.204448258436481, 0.172236040621625, 0.507081673663011,
         0.0496803387771507},
        {0.0644156497237573, 0.328884234886122, 0.116310647296399,
         0.188669048704659},
        {0.147565890179328, 0.23524754471254, 0.0302654138273409,
         0.338566488567306},
        {0.206598743259463, 0.0701127005208647, 0.165253125495255,
         0.115267604911286},
        {0.0825811881472272, 0.257749887245014, 0.202073876320698,
         0.0728133652896576}}},
      {reference_file("four-server.json"),
       1e-12,
       {2.77312736879959},
       {1.32724444430926},
       {{0.277312736879959, 0.693281842199898, 0.499162926383926}},
       {{1.11491330378288, 1.67513810898618, 0.890566480832168}},
       {{0.402041866640078, 0.120812201259353, 0.107047190457474}}},
      {example("load-dependent.json"),
       1e-12,
       {2.10210208594079},
       {1.80571431497325},
       {{0.716497653446732, 0.840840834376317}},
       {{1.35352817414292, 2.44226765397549}},
       {{0.643892693506916, 0.290455405366583}}},
      {example("mixed.json"),
       1e-12,
       {0.5, 1.07537042510931, 1.27108508410689},
       {2.88364995185744, 2.78973638287947, 1.57345879123841},
       {{0.1, 0.2, 0.15},
        {0.107537042510931, 0.322611127532793, 0.537685212554655},
        {0.381325525232068, 0.127108508410689, 0.254217016821378}},
       {{0.208127628888291, 0.518460175934232, 0.715237171106197},
        {0.232659993283609, 0.754318991167059, 2.01302101554933},
        {0.640488666711012, 0.31952171256987, 1.03998962071912}},
       {{0.416255257776582, 1.03692035186846, 1.43047434221239},
        {0.216353349367925, 0.701450377985227, 1.87193265552631},
        {0.503891261662504, 0.251377123817306, 0.818190405758597}}},
      {reference_file("four-class-approx.json"),
       1e-9,
       {2.81982495396096, 2.14331703991481, 7.39307210603958,
        0.849081119011221},
       {2.54631942169075, 1.73253226238428, 1.62314120948407,
        1.88871886095246},
       {{0.281982495396096, 0.140991247698048, 0.563964990792193},
        {0.0642995111974442, 0.257198044789777, 0.0857326815965923},
        {0.517515047422771, 0.517515047422771, 0.0739307210603958},
        {0.0933989230912343, 0.0169816223802244, 0.0509448671406733}},
       {{3.69814870308804, 1.40806898672899, 2.07395735622201},
        {0.860141872547841, 2.52369656070478, 0.329527486917763},
        {6.68998565888239, 5.02456296637112, 0.285451374746494},
        {1.23635520585576, 0.171403174299535, 0.195917143799823}},
       {{1.31148165700616, 0.499346239471744, 0.735491525212851},
        {0.401313411189056, 1.17747235416236, 0.153746497032871},
        {0.904899284482452, 0.679631267530372, 0.0386106574712428},
        {1.45610964391191, 0.201869021064958, 0.230740195975591}}},
      {reference_file("four-class-exact.json"),
       1e-12,
       {2.89272344404549, 2.18680231928407, 7.54972749112083,
        0.85959102208076},
       {2.45694989287153, 1.65830963752548, 1.58946134335486,
        1.81671966267959},
       {{0.289272344404549, 0.144636172202274, 0.578544688809097},
        {0.0656040695785222, 0.262416278314089, 0.0874720927713629},
        {0.528480924378458, 0.528480924378458, 0.0754972749112083},
        {0.0945550124288836, 0.0171918204416152, 0.0515754613248456}},
       {{3.63563767565365, 1.51233245347492, 1.95930642682595},
        {0.915332044255422, 2.38767157866814, 0.323391738508296},
        {6.60275182863108, 5.10004215948372, 0.2972060118852},
        {1.18486196597255, 0.182844206615801, 0.193929739088609}},
       {{1.25682172733706, 0.522805751302625, 0.677322414231845},
        {0.418571004879439, 1.09185524343592, 0.147883389210127},
        {0.874568232614558, 0.67552665516495, 0.0393664555753491},
        {1.37840197900674, 0.212710698365835, 0.225606985307007}}},
      {example("open-multi-server.json"),
       1e-12,
       {0.8, 1.2},
       {1.71741498330787, 1.7319498670288},
       {{0.24, 0.12, 0.16}, {0.36, 0.192, 0.24}},
       {{0.9328467153284674, 0.17441860465116282, 0.2666666666666667},
        {1.399270072992701, 0.27906976744186046, 0.4}},
       {{1.1660583941605842, 0.07267441860465117, 0.16666666666666669},
        {1.1660583941605842, 0.11627906976744187, 0.08333333333333334}}},
  };
  return cases;
}

void expect_close(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected));
}

// Visits of each stream at each node, from the file ([stream][node]).
Matrix visits_of(const vorn::ModelSpec &spec) {
  Matrix v(spec.streams.size(), std::vector<double>(spec.nodes.size(), 0));
  for (const vorn::DemandSpec &d : spec.demands) {
    size_t s = 0, k = 0;
    while (spec.streams[s].name != d.stream) s++;
    while (spec.nodes[k].name != d.node) k++;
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
  for (const Reference &ref : references()) {
    SCOPED_TRACE(ref.file);
    const json doc = solve_json(ref.file);
    const vorn::ModelSpec spec = vorn::read_model_file(ref.file);
    const Matrix visits = visits_of(spec);
    ASSERT_EQ(doc["streams"].size(), ref.R.size());
    for (size_t c = 0; c < ref.R.size(); c++) {
      expect_close(doc["streams"][c]["throughput"], ref.X[c], ref.tolerance);
      expect_close(doc["streams"][c]["response"], ref.R[c], ref.tolerance);
    }
    ASSERT_EQ(doc["nodes"].size(), ref.U[0].size());
    for (size_t k = 0; k < ref.U[0].size(); k++)
      for (size_t c = 0; c < ref.U.size(); c++) {
        SCOPED_TRACE("node " + std::to_string(k) + ", stream " +
                     std::to_string(c));
        const json &f = doc["nodes"][k]["streams"][c];
        expect_close(f["utilization"], ref.U[c][k], ref.tolerance);
        expect_close(f["queue_length"], ref.Q[c][k], ref.tolerance);
        expect_close(f["residence_time"].get<double>() / visits[c][k],
                     ref.Rvisit[c][k], ref.tolerance);
        expect_close(f["throughput"], ref.X[c] * visits[c][k], ref.tolerance);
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
  EXPECT_EQ(doc["streams"][0]["throughput"], 9.0);
  EXPECT_EQ(doc["streams"][0]["response"], 1.0);
  EXPECT_EQ(doc["nodes"][0]["streams"][0]["residence_time"], 1.0);
  const json classic = json::parse(
      vorn({"solve", "--classic", example("fescmodel-bus.json"), "--format",
            "json"})
          .out);
  EXPECT_EQ(classic["streams"][0]["response"], 9.0);
}

// Every key of the classic report is still there, and the new ones too.
TEST(EngineReports, JsonKeepsEveryClassicKeyAndAddsTheEnginesFigures) {
  const json doc = solve_json(example("multi-server.json"));
  for (const char *key : {"model", "method", "units", "streams", "nodes",
                          "system", "passes"})
    EXPECT_TRUE(doc.contains(key)) << key;
  for (const char *key :
       {"name", "class", "population", "think", "throughput", "response",
        "residency", "throughput_bound", "min_response", "optimal_population"})
    EXPECT_TRUE(doc["streams"][0].contains(key)) << key;
  const json &cpu = doc["nodes"][0];
  for (const char *key : {"name", "sched", "utilization", "streams", "servers",
                          "queue_length", "throughput", "residence_time"})
    EXPECT_TRUE(cpu.contains(key)) << key;
  EXPECT_EQ(cpu["servers"], 2);
  for (const char *key :
       {"stream", "utilization", "queue_length", "residence_time", "throughput"})
    EXPECT_TRUE(cpu["streams"][1].contains(key)) << key;
  EXPECT_EQ(doc["passes"], 0);
  // Totals are the sums over the streams; the system row too.
  const double q = cpu["streams"][0]["queue_length"].get<double>() +
                   cpu["streams"][1]["queue_length"].get<double>();
  expect_close(cpu["queue_length"], q, 1e-15);
  const double x = doc["streams"][0]["throughput"].get<double>() +
                   doc["streams"][1]["throughput"].get<double>();
  const double n = doc["streams"][0]["residency"].get<double>() +
                   doc["streams"][1]["residency"].get<double>();
  expect_close(doc["system"]["throughput"], x, 1e-15);
  expect_close(doc["system"]["residency"], n, 1e-15);
  expect_close(doc["system"]["response"], n / x, 1e-15);

  const json ld = solve_json(example("load-dependent.json"));
  EXPECT_EQ(ld["nodes"][0]["rates"].size(), 5u);
  EXPECT_FALSE(ld["nodes"][0].contains("servers"));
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

// Text: a fixed number of decimals, "-" where a figure does not apply and
// "inf" where it is infinite (a stream that only visits a delay node has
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
  EXPECT_NE(run.out.find("\nu       BATCH       2.000      -        -       "
                         "4.000     0.500      2.000       4.000     0.250"
                         "       1.000           -\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nt       TRANS           -      -    0.500       "
                         "0.500     2.000      1.000         inf     2.000"
                         "           -         inf\n"),
            std::string::npos)
      << run.out;
  Outcome wide = vorn({"solve", example("central-server.json"), "--digits", "0"});
  EXPECT_NE(wide.out.find("\nusers   TERM           20      5           3"),
            std::string::npos)
      << wide.out;
  Outcome json_run = vorn({"solve", path, "--format", "json"});
  const json doc = json::parse(json_run.out);
  EXPECT_TRUE(doc["streams"][1]["throughput_bound"].is_null());
  EXPECT_FALSE(doc["streams"][1].contains("population"));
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
  auto row = [&](const std::string &node, const std::string &stream,
                 const std::string &quantity, double value,
                 const std::string &unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    const std::string prefix = node + "," + stream + "," + quantity + ",";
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
  const json &s2 = doc["nodes"][1];
  EXPECT_EQ(row("s2", "c3", "throughput", s2["streams"][2]["throughput"], "Job/Sec"), "ok");
  EXPECT_EQ(row("s2", "", "servers", 1, ""), "ok");
  EXPECT_EQ(row("s2", "", "queue_length", s2["queue_length"], "Job"), "ok");
  EXPECT_EQ(row("s2", "", "throughput", s2["throughput"], "Job/Sec"), "ok");
  EXPECT_EQ(row("s2", "", "residence_time", s2["residence_time"], "Sec"), "ok");
  EXPECT_EQ(row("", "c1", "optimal_population",
                doc["streams"][0]["optimal_population"], "Job"),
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
  EXPECT_EQ(readme_block(readme, "## The `vorn` command"),
            cli_test::slurp(example("central-server.json")));
  EXPECT_EQ(readme_block(readme,
                         "    build/default/tools/vorn/vorn solve "
                         "examples/central-server.json\n"),
            vorn({"solve", example("central-server.json")}).out);
}

}  // namespace
