// test_methods.cpp - the method a face chooses over a document's, where a
// method applies, and the comparison of methods: its runs, reference and
// differences against solves made apart, and its three reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>

#include "reports/report_json.h"
#include "cli_support.h"
#include "document/engine_model.h"
#include "document/json_format.h"
#include "questions/compare_question.h"
#include "questions/study.h"
#include "reports/solution_report.h"

namespace {

using cli_test::example;

vorn::studio::ModelFile document(const char *name) { return vorn::studio::read_model_file(example(name)); }

// The second argument is the text that refusals put straight after the method's name, as in
// "--method SCA in central-server.json: ...". Its leading space belongs to it; without it the name
// and the method would run together.
vorn::studio::Study study(const char *name) { return vorn::studio::study_of(document(name), " in " + std::string(name)); }

// The word is what a refusal of the request opens with, so a face can have its own spelling
// reported ("methods=" instead of "--methods"). The tolerance is left unset here; a test that
// needs one sets it on the request it gets back.
vorn::studio::CompareRequest methods(std::vector<std::string> names, std::string word = "--methods") {
  vorn::studio::CompareRequest request;
  request.methods = std::move(names);
  request.methods_word = std::move(word);
  return request;
}

// The study is built inside the action, so each refusal is tried on a freshly read document and no
// earlier choice leaks into the next case.
std::string choice_refusal(const char *model, const vorn::studio::MethodRequest &request) {
  return cli_test::error_message<vorn::studio::SweepError>([&] {
    vorn::studio::Study s = study(model);
    vorn::studio::choose_method(s, request);
  });
}

// ---- where a method applies -------------------------------------------------

TEST(Methods, ApplyWhereTheirModelsAre) {
  // The words are tried in both cases: "approx" must be taken just as "APPROX" is. The refusals
  // name the class and station that stand in the way and a method to use instead, so the rows
  // depend on the names in the example files.
  const struct {
    const char *model, *method, *refusal;  // "" where it applies
  } cases[] = {
      {"central-server.json", "EXACT", ""},
      {"central-server.json", "approx", ""},
      {"central-server.json", "LINEARIZER", ""},
      {"central-server.json", "AUTO", ""},
      {"central-server.json", "SCA",
       "no closed class visits a priority station, which SCA is for (AUTO solves the model as it is)"},
      {"central-server.json", "CL",
       "no closed class visits a priority station, which CL is for (AUTO solves the model as it is)"},
      {"central-server.json", "CANON", "class \"users\" is closed, and CANON solves open classes only"},
      {"mixed.json", "CANON", "class \"batch1\" is closed, and CANON solves open classes only"},
      {"open.json", "CANON", ""},
      {"open.json", "EXACT", ""},
      {"open.json", "APPROX",
       "the model has no closed class, which APPROX approximates (its open classes are solved "
       "exactly: use EXACT)"},
      {"open.json", "RECAL",
       "the model has no closed class, which RECAL is for (its open classes are solved exactly: "
       "use EXACT)"},
      {"central-server.json", "RECAL", ""},
      {"priority.json", "RECAL",
       "closed class \"online\" visits station \"CPU\", which serves by priority: RECAL does not "
       "solve it (use MARKOV, SCA or CL)"},
      {"priority.json", "SCA", ""},
      {"priority.json", "CL", ""},
      {"priority.json", "PRIO-ARRIVAL", ""},
      {"priority.json", "MARKOV", ""},
      {"central-server.json", "MARKOV", ""},
      {"central-server.json", "PRIO-ARRIVAL",
       "no closed class visits a priority station, which PRIO-ARRIVAL is for (AUTO solves the "
       "model as it is)"},
      {"priority.json", "AUTO", ""},
      {"priority.json", "EXACT",
       "closed class \"online\" visits station \"CPU\", which serves by priority: EXACT does not "
       "solve it (use MARKOV, SCA or CL)"},
      {"priority.json", "LINEARIZER",
       "closed class \"online\" visits station \"CPU\", which serves by priority: LINEARIZER "
       "does not solve it (use MARKOV, SCA or CL)"},
  };
  // method_refusal gives the bare reason. The asked word, the method and the document's name are
  // put before it by choose_method, and "does not apply: " by ask_compare, so a changed reason has
  // to be changed in those tests' texts as well.
  for (const auto &c : cases)
    EXPECT_EQ(vorn::studio::method_refusal(study(c.model).model, c.method), c.refusal)
        << c.model << " " << c.method;
  // The list is narrower than what method_refusal accepts: AUTO applies to this model by the table
  // above but is not listed. Its order matters too, since a comparison that names no methods runs
  // in this order.
  EXPECT_EQ(vorn::studio::methods_that_apply(study("central-server.json").model),
            (std::vector<std::string>{"EXACT", "RECAL", "APPROX", "LINEARIZER", "MARKOV"}));
  // MARKOV stands last, which is why the comparison at a priority station finds its reference at
  // the end of its runs.
  EXPECT_EQ(vorn::studio::methods_that_apply(study("priority.json").model),
            (std::vector<std::string>{"SCA", "CL", "PRIO-ARRIVAL", "MARKOV"}));
  // CANON applies to open.json by the table but is left out here, as AUTO is. RECAL and the
  // approximations drop out because the model has no closed class.
  EXPECT_EQ(vorn::studio::methods_that_apply(study("open.json").model),
            (std::vector<std::string>{"EXACT", "MARKOV"}));
}

// A priority station that no closed class visits leaves the model to the
// other methods.
TEST(Methods, PriorityStationOfOpenClassesOnlyTakesTheOthers) {
  // Class "c" is given a demand at "Q" only, so it does not visit the priority station "P"; "o" is
  // the only class there. Giving "c" a demand at "P" would turn the expected list into that of
  // priority.json.
  vorn::Model m("open at a priority station");
  m.add_preemptive_resume("P");
  m.add_queue("Q");
  m.add_open("o", 0.5);
  m.add_closed("c", 3, 1);
  m.set_demand("P", "o", 0.5);
  m.set_demand("Q", "c", 0.2);
  // This is the same list as for central-server.json, which has no priority station visited by a
  // closed class: the kind of station alone does not restrict the methods.
  EXPECT_EQ(vorn::studio::methods_that_apply(m),
            (std::vector<std::string>{"EXACT", "RECAL", "APPROX", "LINEARIZER", "MARKOV"}));
}

// ---- choosing a method ------------------------------------------------------

TEST(Methods, ChosenOverTheDocumentsLabelsAndTolerance) {
  // One study goes through the whole chain of choices below, so each step starts from what the
  // step before left. Reordering them changes what is tested.
  vorn::studio::Study s = study("central-server.json");
  vorn::studio::choose_method(s, {"linearizer", 1e-6});
  EXPECT_EQ(s.options.method, vorn::Method::Linearizer);
  EXPECT_EQ(s.options.tolerance, 1e-6);
  // The label holds the method's own spelling, not the one asked for: "linearizer" became
  // "LINEARIZER".
  EXPECT_EQ(s.labels.method, "LINEARIZER");
  // A method without a tolerance drops it; a tolerance alone keeps the method.
  vorn::studio::choose_method(s, {"EXACT", std::nullopt});
  EXPECT_EQ(s.options.method, vorn::Method::Exact);
  // The tolerance goes back to the engine's default rather than staying at the 1e-6 chosen above,
  // so a later iterative method does not inherit a value nobody asked of it.
  EXPECT_EQ(s.options.tolerance, vorn::Options{}.tolerance);
  // APPROX has to be chosen before the tolerance is given alone: the study is still at EXACT here,
  // and a tolerance without a method is checked against the method in force, which EXACT would
  // fail.
  vorn::studio::choose_method(s, {"APPROX", std::nullopt});
  vorn::studio::choose_method(s, {"", 1e-4});
  // APPROX is the studio's word for the engine's Method::Schweitzer, so the label and the
  // enumerator are checked by different names.
  EXPECT_EQ(s.options.method, vorn::Method::Schweitzer);
  EXPECT_EQ(s.options.tolerance, 1e-4);
  // Nothing asked changes nothing.
  vorn::studio::choose_method(s, {});
  EXPECT_EQ(s.labels.method, "APPROX");

  vorn::studio::Study open = study("open.json");
  vorn::studio::choose_method(open, {"canon", std::nullopt});
  // CANON has no engine method of its own: it is solved by Method::Exact, and the label alone
  // keeps it apart from EXACT. Code that looks only at options.method cannot tell the two.
  EXPECT_EQ(open.options.method, vorn::Method::Exact);
  EXPECT_EQ(open.labels.method, "CANON");
}

// This overload changes the document itself instead of a study made from it, so the choice must
// survive being written as JSON. Its last argument is the same text for refusals that study()
// passes.
TEST(Methods, ChosenInADocumentIsWhatItWrites) {
  vorn::studio::ModelFile spec = document("central-server.json");
  vorn::studio::choose_method(spec, {"APPROX", 1e-7}, " in central-server.json");
  EXPECT_EQ(vorn::studio::labels_of(spec).method, "APPROX");
  EXPECT_EQ(spec.tolerance, 1e-7);
  // Written and read back, the file's method and tolerance are the ones chosen.
  const vorn::studio::ModelFile back = vorn::studio::parse_model(vorn::studio::model_file_json(spec), "back.json");
  EXPECT_EQ(back.method, vorn::Method::Schweitzer);
  EXPECT_EQ(back.tolerance, 1e-7);
  // Going from APPROX to EXACT must also empty the optional tolerance of 1e-7. The text written
  // afterwards is parsed once more to show that the document is still one parse_model accepts.
  vorn::studio::choose_method(spec, {"EXACT", std::nullopt}, "");
  EXPECT_FALSE(spec.tolerance);
  EXPECT_NO_THROW(vorn::studio::parse_model(vorn::studio::model_file_json(spec), "back.json"));

  vorn::studio::ModelFile open = document("open.json");
  EXPECT_TRUE(open.canon);
  // CANON and EXACT are both solved by Method::Exact, so setting the method is not enough: the
  // canon flag has to be cleared for method_word to answer EXACT.
  vorn::studio::choose_method(open, {"EXACT", std::nullopt}, "");
  EXPECT_FALSE(open.canon);
  EXPECT_EQ(vorn::studio::method_word(open), std::string("EXACT"));
}

TEST(Methods, RefusedInOneLineNamingWhy) {
  // A request is a method, a tolerance and, where given, the words the face uses for the two; left
  // out, they are "--method" and "--tolerance". An empty method with a tolerance is checked
  // against the document's own, hence CANON for open.json. The range leaves out both ends, so 0
  // and 1 are refused, and so is NaN, for which no comparison with a bound holds.
  const struct {
    const char *model;
    vorn::studio::MethodRequest request;
    // The whole line is compared, not a part of it, so the list of methods in it must be brought
    // up to date whenever a method is added.
    const char *message;
  } cases[] = {
      {"central-server.json", {"FAST", std::nullopt},
       "--method: unknown method \"FAST\" (AUTO, EXACT, RECAL, APPROX, LINEARIZER, SCA, CL, PRIO-ARRIVAL, MARKOV or CANON)"},
      {"central-server.json", {"SCA", std::nullopt},
       "--method SCA in central-server.json: no closed class visits a priority station, which "
       "SCA is for (AUTO solves the model as it is)"},
      {"central-server.json", {"EXACT", 1e-6},
       "--tolerance: EXACT has no tolerance (only AUTO, APPROX, LINEARIZER, SCA and MARKOV take one)"},
      {"priority.json", {"CL", 1e-6},
       "--tolerance: CL has no tolerance (only AUTO, APPROX, LINEARIZER, SCA and MARKOV take one)"},
      {"open.json", {"", 1e-6},
       "--tolerance: CANON has no tolerance (only AUTO, APPROX, LINEARIZER, SCA and MARKOV take one)"},
      {"central-server.json", {"APPROX", 0.0},
       "--tolerance: must be greater than 0 and less than 1, not 0"},
      {"central-server.json", {"APPROX", 1.0},
       "--tolerance: must be greater than 0 and less than 1, not 1"},
      {"central-server.json", {"APPROX", std::nan("")},
       "--tolerance: must be greater than 0 and less than 1, not nan"},
      // The face's own words.
      {"priority.json", {"exact", std::nullopt, "method=", "tolerance="},
       "method= EXACT in priority.json: closed class \"online\" visits station \"CPU\", which "
       "serves by priority: EXACT does not solve it (use MARKOV, SCA or CL)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(choice_refusal(c.model, c.request), c.message) << c.model << " " << c.request.method;
}

// ---- comparing methods ------------------------------------------------------

TEST(Compare, EveryMethodThatAppliesAgainstTheExactOne) {
  // An empty request stands for the methods that apply, and the study's options, with the
  // document's tolerance, are used for them. The test solves the model again by itself and asks
  // for the same numbers.
  const vorn::studio::Study s = study("central-server.json");
  const vorn::studio::MethodComparison c = vorn::studio::ask_compare(s, {});
  // Four runs, though methods_that_apply lists five for this model: MARKOV is left out when no
  // methods are named and EXACT can be the reference.
  ASSERT_EQ(c.runs.size(), 4u);
  ASSERT_TRUE(c.reference);
  // The reference is an optional index into runs, not a copy of a run, so it must be checked
  // before it is dereferenced and holds only for this comparison.
  EXPECT_EQ(c.runs[*c.reference].method, "EXACT");
  // compared_figures names the figures and figure_values gives their numbers in the same order.
  // Values and differences are matched to figures by index alone, so the sizes are asserted before
  // the loop reads them.
  const std::vector<vorn::studio::ComparedFigure> figures = vorn::studio::compared_figures(s.model);
  ASSERT_EQ(c.figures.size(), figures.size());
  const vorn::Method methods[] = {vorn::Method::Exact, vorn::Method::Recal,
                                  vorn::Method::Schweitzer, vorn::Method::Linearizer};
  const vorn::Result exact = vorn::solve(s.model, {vorn::Method::Exact});
  const std::vector<double> reference = vorn::studio::figure_values(s.model, exact);
  for (std::size_t i = 0; i < 4; i++) {
    const vorn::studio::MethodRun &run = c.runs[i];
    ASSERT_TRUE(run.result) << run.method << ": " << run.refusal;
    // Starting from the study's options and replacing only the method keeps the tolerance equal to
    // the one the comparison used; another tolerance would stop the iterative methods at other
    // values.
    vorn::Options options = s.options;
    options.method = methods[i];
    const std::vector<double> alone = vorn::studio::figure_values(s.model, vorn::solve(s.model, options));
    ASSERT_EQ(run.values.size(), figures.size());
    ASSERT_EQ(run.differences.size(), figures.size());
    for (std::size_t f = 0; f < figures.size(); f++) {
      // The values are compared bit for bit, with no margin. This works because both solves take
      // the same method, model and options, and it would catch a run that was given different
      // ones.
      EXPECT_EQ(run.values[f], alone[f]) << run.method << " " << vorn::studio::figure_text(figures[f]);
      EXPECT_EQ(run.differences[f], vorn::studio::relative_difference(alone[f], reference[f]));
    }
    EXPECT_GE(run.seconds, 0);
  }
  // The reference is compared with itself, and this gives exactly 0 even for a figure that is 0,
  // because relative_difference(0, 0) is 0 and not NaN.
  for (double d : c.runs[0].differences) EXPECT_EQ(d, 0);
  // The two exact methods agree to rounding.
  for (double d : c.runs[1].differences) EXPECT_LT(std::fabs(d), 1e-12);
  // The approximations differ somewhere, and the largest difference is the
  // largest in size.
  const vorn::studio::MethodRun &approx = c.runs[2];
  // The answer is an index into differences and is empty when there is nothing to rank, so it is
  // asserted before use. The bound of 1e-4 lies far above the 1e-12 allowed to RECAL, so rounding
  // cannot pass for an approximation's error.
  const std::optional<std::size_t> at = vorn::studio::largest_difference(approx);
  ASSERT_TRUE(at);
  EXPECT_GT(std::fabs(approx.differences[*at]), 1e-4);
  // A NaN among the differences would fail here too, since it compares false with anything. The
  // loop therefore also shows that no figure of this model has a reference of 0 and a value other
  // than 0.
  for (double d : approx.differences) EXPECT_LE(std::fabs(d), std::fabs(approx.differences[*at]));
}

TEST(Compare, FiguresOfClassesStationsPairsAndTheSystem) {
  const vorn::Model m = study("central-server.json").model;
  const std::vector<vorn::studio::ComparedFigure> f = vorn::studio::compared_figures(m);
  // 1 class × 3, 3 stations × 4, 3 pairs × 4, the system's 3.
  ASSERT_EQ(f.size(), 3u + 12u + 12u + 3u);
  // The order is classes, stations, pairs, system, so classes take 0 to 2, stations 3 to 14, pairs
  // 15 to 26 and the system 27 to 29. Index 16 is thus the second figure of the first pair, and
  // index 3 the first of the first station.
  EXPECT_EQ(vorn::studio::figure_text(f[1]), "response of class \"users\"");
  EXPECT_EQ(vorn::studio::figure_text(f[3]), "utilization of station \"CPU\"");
  EXPECT_EQ(vorn::studio::figure_text(f[16]), "queue length of class \"users\" at station \"CPU\"");
  EXPECT_EQ(vorn::studio::figure_text(f.back()), "system residency");
  const vorn::Result r = vorn::solve(m);
  const std::vector<double> v = vorn::studio::figure_values(m, r);
  EXPECT_EQ(v[1], r.classes[0].response_time);
  EXPECT_EQ(v[3], r.stations[0].utilization);
  EXPECT_EQ(v[16], r.queue_length(0, 0));
}

// The difference is divided by the size of the reference, so its sign says whether the value lies
// above or below: for -3 against -2 it is (-3 + 2) / 2 = -0.5, where dividing by -2 would give
// +0.5. Against a reference of 0 a value other than 0 has no relative difference, and NaN marks
// that.
TEST(Compare, RelativeDifferences) {
  // The expected value is written as the expression because 1.1 - 1.0 is not exactly 0.1 in
  // binary, and the comparison allows no margin.
  EXPECT_EQ(vorn::studio::relative_difference(1.1, 1.0), (1.1 - 1.0) / 1.0);
  EXPECT_EQ(vorn::studio::relative_difference(-3, -2), -0.5);
  EXPECT_EQ(vorn::studio::relative_difference(0, 0), 0);
  EXPECT_TRUE(std::isnan(vorn::studio::relative_difference(1e-9, 0)));
  vorn::studio::MethodRun run;
  // NaN entries are passed over and sizes are ranked without their sign, so -0.03 at index 2 beats
  // 0.02. With nothing but NaN there is no index at all.
  run.differences = {0.01, std::nan(""), -0.03, 0.02};
  EXPECT_EQ(vorn::studio::largest_difference(run), 2u);
  run.differences = {std::nan("")};
  EXPECT_FALSE(vorn::studio::largest_difference(run));
}

// Without a product form (closed classes at a priority station) the
// model's Markov chain is the reference, run last; without it, named
// methods alone have no differences.
TEST(Compare, WithoutAProductFormTheMarkovChainIsTheReference) {
  // The study is put together by hand, without a document. The populations of 3 and 2 keep the
  // Markov chain small, as its number of states grows quickly with them.
  vorn::studio::Study s;
  s.model = vorn::Model("two priorities");
  s.model.add_preemptive_resume("CPU");
  s.model.add_queue("Disk");
  s.model.add_closed("online", 3, 2);
  s.model.add_closed("batch", 2, 0);
  s.model.set_priority("online", 1);
  s.model.set_demand("CPU", "online", 0.2);
  s.model.set_demand("Disk", "online", 0.1);
  s.model.set_demand("CPU", "batch", 0.5);
  s.model.set_demand("Disk", "batch", 0.3);
  const vorn::studio::MethodComparison c = vorn::studio::ask_compare(s, {});
  std::vector<std::string> order;
  for (const vorn::studio::MethodRun &run : c.runs) order.push_back(run.method);
  EXPECT_EQ(order, (std::vector<std::string>{"SCA", "CL", "PRIO-ARRIVAL", "MARKOV"}));
  // The priority methods are approximations: they differ from the chain.
  EXPECT_GT(std::fabs(c.runs[0].differences[*vorn::studio::largest_difference(c.runs[0])]), 1e-4);
  ASSERT_TRUE(c.reference);
  // MARKOV is the last of the four runs, so the differences of the three before it can be worked
  // out only once it has been solved.
  EXPECT_EQ(*c.reference, 3u);
  vorn::Options markov = s.options;
  markov.method = vorn::Method::Markov;
  EXPECT_EQ(c.runs[3].values, vorn::studio::figure_values(s.model, vorn::solve(s.model, markov)));
  for (const vorn::studio::MethodRun &run : c.runs) {
    ASSERT_TRUE(run.result) << run.refusal;
    EXPECT_EQ(run.differences.size(), c.figures.size());
  }
  // Neither of the two named methods can serve as a reference, and the comparison does not add one
  // by itself. The differences are then empty rather than zeros, so code that reads them by figure
  // must look at reference first.
  const vorn::studio::MethodComparison named = vorn::studio::ask_compare(s, methods({"SCA", "CL"}));
  ASSERT_EQ(named.runs.size(), 2u);
  EXPECT_FALSE(named.reference);
  for (const vorn::studio::MethodRun &run : named.runs) EXPECT_TRUE(run.differences.empty());
}

TEST(Compare, MethodsNamedThatDoNotApplyOrThatTheEngineRefuses) {
  // EXACT does not apply at a priority station a closed class visits; on
  // classes that differ in service time at a multi-server station the
  // engine refuses it.
  const vorn::studio::MethodComparison priority = vorn::studio::ask_compare(study("priority.json"), methods({"exact", "sca"}));
  ASSERT_EQ(priority.runs.size(), 2u);
  EXPECT_EQ(priority.runs[0].refusal,
            "does not apply: closed class \"online\" visits station \"CPU\", which serves by "
            "priority: EXACT does not solve it (use MARKOV, SCA or CL)");
  EXPECT_FALSE(priority.runs[0].result);
  EXPECT_FALSE(priority.reference);

  // Here the refusal comes from the solve and not from the check of where a method applies, so the
  // run carries the engine's own text without "does not apply: ". Only a phrase of it is looked
  // for.
  const vorn::studio::MethodComparison two_times =
      vorn::studio::ask_compare(study("multi-server-two-times.json"), methods({"EXACT", "LINEARIZER", "AUTO"}));
  EXPECT_NE(two_times.runs[0].refusal.find("different service times"), std::string::npos)
      << two_times.runs[0].refusal;
  // EXACT was refused, and AUTO, though it solves the model, does not take its place as the
  // reference.
  EXPECT_FALSE(two_times.reference);
  ASSERT_TRUE(two_times.runs[1].result);
  EXPECT_FALSE(two_times.runs[1].result->approximations.empty());
  ASSERT_TRUE(two_times.runs[2].result);

  // Names are compared after their case is levelled, so "EXACT" and "exact" are the same method. A
  // repeated or unknown name is a mistake in the request itself and throws, instead of becoming a
  // refused run.
  EXPECT_EQ(cli_test::error_message<vorn::studio::SweepError>(
                [] { vorn::studio::ask_compare(study("central-server.json"), methods({"EXACT", "exact"})); }),
            "--methods: EXACT is named twice");
  EXPECT_EQ(cli_test::error_message<vorn::studio::SweepError>([] {
              vorn::studio::ask_compare(study("central-server.json"), methods({"MVA"}, "methods="));
            }),
            "methods=: unknown method \"MVA\" (AUTO, EXACT, RECAL, APPROX, LINEARIZER, SCA, CL, PRIO-ARRIVAL, MARKOV or CANON)");
}

TEST(Compare, ReportsCarryEveryFigureAndRefusal) {
  // SCA is named on purpose: it does not apply to this model, so the three reports have two solved
  // runs and a refused one to show.
  const vorn::studio::MethodComparison c =
      vorn::studio::ask_compare(study("central-server.json"), methods({"EXACT", "APPROX", "SCA"}));
  std::ostringstream text, csv, json;
  vorn::studio::write_comparison(text, c, vorn::studio::Format::kText);
  vorn::studio::write_comparison(csv, c, vorn::studio::Format::kCsv);
  vorn::studio::write_comparison(json, c, vorn::studio::Format::kJson);
  EXPECT_NE(text.str().find("SCA refused: does not apply: no closed class visits"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("to EXACT"), std::string::npos);

  const nlohmann::json doc = nlohmann::json::parse(json.str());
  EXPECT_EQ(doc["reference"], "EXACT");
  ASSERT_EQ(doc["methods"].size(), 3u);
  const nlohmann::json &approx = doc["methods"][1];
  EXPECT_EQ(approx["solved_by"], "APPROX");
  EXPECT_EQ(approx["passes"], c.runs[1].result->passes);
  ASSERT_EQ(approx["figures"].size(), c.figures.size());
  for (std::size_t f = 0; f < c.figures.size(); f++) {
    // The numbers read back must equal those in memory exactly, so the JSON has to carry enough
    // digits to restore a double. A NaN difference would be written as null and get<double> would
    // throw on it.
    EXPECT_EQ(approx["figures"][f]["value"].get<double>(), c.runs[1].values[f]);
    EXPECT_EQ(approx["figures"][f]["difference"].get<double>(), c.runs[1].differences[f]);
  }
  EXPECT_FALSE(doc["methods"][0].contains("passes"));  // EXACT has none
  EXPECT_TRUE(doc["methods"][2].contains("refused"));

  // CSV: a header, then per solved method its solved_by, passes where it
  // has them, time and every figure; a refusal in one row.
  std::size_t rows = 0;
  std::string line;
  std::istringstream lines(csv.str());
  while (std::getline(lines, line)) rows++;
  // With the 30 figures of this model that is 1 for the header, 32 for EXACT, 33 for APPROX, which
  // also has a row of passes, and 1 for the refused SCA: 67 rows.
  EXPECT_EQ(rows, 1 + (2 + c.figures.size()) + (3 + c.figures.size()) + 1);
}

}  // namespace

namespace {

TEST(Compare, ToleranceOfTheMethodsThatTakeOne) {
  const vorn::studio::Study s = study("central-server.json");
  vorn::studio::CompareRequest request = methods({"EXACT", "APPROX"});
  // In a comparison the tolerance goes to the methods that take one and EXACT simply runs without
  // it, whereas choose_method refuses EXACT with a tolerance.
  request.tolerance = 1e-3;
  const vorn::studio::MethodComparison c = vorn::studio::ask_compare(s, request);
  vorn::Options loose = s.options;
  loose.method = vorn::Method::Schweitzer;
  loose.tolerance = 1e-3;
  EXPECT_EQ(c.runs[1].values, vorn::studio::figure_values(s.model, vorn::solve(s.model, loose)));
  // Fewer passes than at the default tolerance show that 1e-3 really reached the solver; equal
  // values alone would not, if both solves ignored it.
  EXPECT_LT(c.runs[1].result->passes, vorn::solve(s.model, {vorn::Method::Schweitzer}).passes);

  request.tolerance = 2;
  EXPECT_EQ(cli_test::error_message<vorn::studio::SweepError>([&] { vorn::studio::ask_compare(s, request); }),
            "--tolerance: must be greater than 0 and less than 1, not 2");
  // The request is made anew to drop APPROX. With EXACT alone there is no method left to use the
  // tolerance, and it is then refused rather than silently ignored.
  request = methods({"EXACT"});
  request.tolerance = 1e-3;
  EXPECT_EQ(cli_test::error_message<vorn::studio::SweepError>([&] { vorn::studio::ask_compare(s, request); }),
            "--tolerance: none of the methods compared has a tolerance (only AUTO, APPROX, "
            "LINEARIZER, SCA and MARKOV take one)");
}

}  // namespace

namespace {

// Passes and rounds counted in words; a method without passes (EXACT, CL)
// reports none, nor a tolerance reached.
TEST(SolutionReport, PassesOfTheMethodsThatHaveThem) {
  vorn::studio::ModelFile spec = document("central-server.json");
  spec.method = vorn::Method::Linearizer;
  const vorn::Model model = vorn::studio::to_model(spec);
  vorn::studio::Solution one{spec, vorn::solve(model, {vorn::Method::Linearizer}), vorn::bounds(model)};
  // The counts are overwritten after the solve, because the singular wording needs exactly 1 pass
  // and 1 round and a real solve may take more. The report prints what the result holds without
  // solving again.
  one.result.passes = 1;
  one.result.outer_iterations = 1;
  std::ostringstream text;
  vorn::studio::write_solution(text, one, vorn::studio::Format::kText);
  EXPECT_NE(text.str().find("solved by LINEARIZER in 1 pass over 1 round ("), std::string::npos)
      << text.str();

  const vorn::studio::ModelFile priority = document("priority.json");
  const vorn::Model p = vorn::studio::to_model(priority);
  // The document keeps its own method, but the result comes from CL, so the report must go by the
  // result when it decides whether there are passes to show.
  const vorn::studio::Solution cl{priority, vorn::solve(p, {vorn::Method::ChandyLakshmi}), vorn::bounds(p)};
  std::ostringstream cl_text, cl_csv;
  vorn::studio::write_solution(cl_text, cl, vorn::studio::Format::kText);
  vorn::studio::write_solution(cl_csv, cl, vorn::studio::Format::kCsv);
  // Looking for "pass" also rules out "passes", so neither form may appear anywhere in the text.
  EXPECT_EQ(cl_text.str().find("pass"), std::string::npos) << cl_text.str();
  EXPECT_EQ(cl_csv.str().find("passes"), std::string::npos);
  EXPECT_FALSE(vorn::studio::solution_json(cl).contains("tolerance_reached"));
  const vorn::studio::Solution sca{priority, vorn::solve(p, {vorn::Method::ShadowServer}), vorn::bounds(p)};
  // SCA iterates to a tolerance, so the key must be there for it on the same model. Only its
  // presence is checked, not whether the tolerance was reached.
  EXPECT_TRUE(vorn::studio::solution_json(sca).contains("tolerance_reached"));
}

}  // namespace
