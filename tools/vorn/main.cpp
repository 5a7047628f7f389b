// main.cpp - the `vorn` command: solves a queueing-network model file (JSON
// or .jmva), sweeps one parameter of it, converts it between the two
// forms, or writes the explorer page of it, and reports the figures; or
// answers a capacity question (size, headroom), with status 1 when nothing
// in the ranges meets the targets.
// Exit status 0 on success, 2 for every
// mistake vorn finds (usage, model file, sweep range, output) and every
// model the engine refuses; under --classic a model the library refuses
// ends with the library's own report and status.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "reports/calibration_chart.h"
#include "questions/calibration_request.h"
#include "reports/capacity_report.h"
#include "classic_report.h"
#include "classic_solve.h"
#include "explorer_page.h"
#include "document/engine_model.h"
#include "capacity/headroom.h"
#include "whatif/grid.h"
#include "reports/grid_report.h"
#include "questions/grid_request.h"
#include "reports/heat_map.h"
#include "io/io.h"
#include "document/formats.h"
#include "document/jmva_format.h"
#include "reports/jmva_report.h"
#include "document/json_format.h"
#include "progress.h"
#include "capacity/sizing.h"
#include "reports/solution_report.h"
#include "reports/sweep_chart.h"
#include "whatif/sweep.h"
#include "reports/sweep_report.h"
#include "questions/sweep_part.h"
#include "questions/sweep_request.h"
#include "questions/compare_question.h"
#include "questions/grid_question.h"
#include "questions/headroom_question.h"
#include "questions/size_question.h"
#include "questions/solve_question.h"
#include "questions/sweep_question.h"
#include "vorn_text.h"

namespace {

// Turns a command line into one question for the studio library, and the answer into a report, a
// file or a one-line error. run registers the subcommands, whose options land in one shared
// Options record (calibrate has its own), parses, and calls the handler of the command given. A
// handler checks its -o file before it solves or converts anything. Failures travel as exceptions
// to report_failure, which prints a line and yields status 2, while size and headroom return 1 for
// an answer that misses the targets. main adds the signal handling that clears unfinished
// temporary files.
constexpr int kNoAnswer = 1;
// Returned through report for the failures it prints, and by main itself when memory runs out.
constexpr int kMistake = 2;

const char *const kExitStatus =
    "Exit status: 0 on success, 1 when size or headroom finds nothing that meets "
    "the targets, 2 for a mistake in the command line, the "
    "model file or the sweep range and for a model the solver refuses; "
    "under solve --classic, a model the library refuses ends with the "
    "library's own message and status.";

// CLI11 keeps references to these fields, so the record has to stay in place until parsing ends.
// One command runs at a time, and the fields it does not register keep their defaults. An empty
// string or list means "not given"; numbers whose absence matters are optional, so that a given 0
// still counts.
struct Options {
  std::string model;
  // The parser admits the names in kFormats, plus jmva for solve, which is dealt with before any
  // lookup there.
  std::string format = "text";
  bool classic = false;
  // Unset has two meanings: solve's plain report falls back to kDefaultDigits, while sweep tables
  // receive the empty optional and choose their own precision.
  std::optional<int> digits;
  std::string output;
  std::string stream;
  std::string node, servers, mix, think;
  bool demand = false;
  std::optional<double> from, to, step, total;
  std::optional<std::vector<double>> values;
  bool no_what_if = false;
  // 0 stands for one thread per core. The options accept 1 to 4096, so 0 can come only from
  // leaving -j out.
  unsigned jobs = 0;
  std::string svg;
  std::string panels = "throughput,response";
  std::vector<std::string> targets, sized_servers, speeds;
  std::string growth, load_class;
  std::optional<double> growth_step;
  // Read from a default-constructed request, so the command and the library cannot drift apart on
  // the default.
  double resolution = vorn::studio::HeadroomRequest{}.resolution;
  std::optional<double> clip_response;
  bool no_clip_response = false;
  std::string x, y, shard, figure;  // grids and parts; a heat map's targets in `targets`
  std::vector<std::string> parts;           // merge
  std::string method;                       // the method in place of the file's
  std::optional<double> tolerance;
  std::vector<std::string> methods;         // compare
};

// A mistake vorn reports itself; what() is the line without "vorn: ".
struct Mistake : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Looked up with at(), which throws on an unknown name, so a format added to an option's IsMember
// list needs an entry here or a branch before the lookup.
const std::map<std::string, vorn::studio::Format> kFormats{
    {"text", vorn::studio::Format::kText},
    {"csv", vorn::studio::Format::kCsv},
    {"json", vorn::studio::Format::kJson}};

void add_format_option(CLI::App &command, Options &o) {
  // default_str changes the help text alone; the working default is the initialiser in Options,
  // and the two must be kept equal.
  command.add_option("-f,--format", o.format, "Output format")
      ->check(CLI::IsMember({"text", "csv", "json"}))
      ->default_str("text");
}

void add_chart_options(CLI::App &command, Options &o, const char *svg_help) {
  command.add_option("--svg", o.svg, svg_help);
  command.add_option("--panels", o.panels,
                     "Panels of the chart, top to bottom: throughput, response, "
                     "utilization, queue")
      ->default_str("throughput,response");
  // The pointer is kept so that the flag below can name this option as its opposite.
  CLI::Option *clip =
      command.add_option("--clip-response", o.clip_response,
                         "End the chart's response axis near this many time units, marking "
                         "the points beyond (default: ten times the largest lower bound on a "
                         "response time)");
  // excludes makes CLI11 refuse the two together, in either order, so chart_options never sees
  // both.
  command.add_flag("--no-clip-response", o.no_clip_response,
                   "Let the chart's response axis reach the highest response time")
      ->excludes(clip);
}

// The method and tolerance in place of the model file's.
void add_method_options(CLI::App &command, Options &o) {
  // Stored as plain text here. Whether the word is a method, and whether it suits the model, is
  // settled by choose_method once the file has been read.
  command.add_option("--method", o.method,
                     "Solve by this method instead of the model file's: " +
                         vorn::studio::method_word_list() +
                         " (refused where it does not apply to the model)");
  command.add_option("--tolerance", o.tolerance,
                     "An approximate method's tolerance instead of the file's: the largest "
                     "relative change left between passes, between 0 and 1 (" +
                         vorn::studio::tolerance_methods() + " have one)");
}

CLI::App *add_solve(CLI::App &app, Options &o) {
  // The app owns the subcommand; the returned pointer serves run to ask whether this command was
  // the one parsed.
  CLI::App *solve = app.add_subcommand(
      "solve",
      "Solve a model file and report every class's and station's figures");
  solve->add_option("MODEL", o.model,
                    "Model file (JSON or .jmva, or - for standard input)")
      ->required();
  // Declared here and not through add_format_option, because solve alone also takes jmva.
  solve->add_option("-f,--format", o.format,
                    "Output format; jmva: the model with its solutions, as JMT "
                    "reads it")
      ->check(CLI::IsMember({"text", "csv", "json", "jmva"}))
      ->default_str("text");
  solve->add_flag("--classic", o.classic,
                  "Solve through the library's C calls, as vorn 1 did (JSON "
                  "model files of the classic kind only)");
  solve->add_option("--digits", o.digits, "Decimals of the text report")
      ->check(CLI::Range(0, 17))
      ->default_str(std::to_string(vorn::studio::kDefaultDigits));
  solve->add_option("-o,--output", o.output,
                    "Write the report to this file instead of standard output");
  solve->add_flag("--no-whatif", o.no_what_if,
                  "Solve the model as it is, leaving out the file's what-if analysis");
  add_method_options(*solve, o);
  add_chart_options(*solve, o, "Also write a chart of the file's what-if to this SVG file");
  return solve;
}

CLI::App *add_convert(CLI::App &app, Options &o) {
  CLI::App *convert = app.add_subcommand(
      "convert", "Turn a model file from JSON into .jmva (JMT) or back");
  convert->add_option("IN", o.model, "Model file (JSON or .jmva, or - for standard input)")
      ->required();
  // The output path shares the field that -o fills elsewhere, so the file checks and writers treat
  // both alike. Its extension picks the form written.
  convert->add_option("OUT", o.output, "Output file: .jmva, or JSON otherwise")
      ->required();
  convert->footer(kExitStatus);
  return convert;
}

void add_grid_options(CLI::App &sweep, Options &o) {
  sweep.add_option("--x", o.x,
                   "The parameter to sweep and its values, WHAT=VALUES, WHAT one of " +
                       vorn::studio::grid_axis_forms() +
                       " and VALUES FROM..TO, FROM..TO:STEP or V1,V2,...; with --y, a grid's "
                       "first parameter");
  sweep.add_option("--y", o.y, "With --x: the grid's second parameter, as --x");
  sweep.add_option("--figure", o.figure,
                   "With --svg, the figure a grid's heat map shows: R(CLASS), R (the system), "
                   "X(CLASS), X, U(STATION) or Q(STATION) (default: the first target's, else "
                   "R of the first class)");
  // A list option in CLI11 would otherwise go on taking the words after it. With extra arguments
  // off, "--target A model.json" takes A alone and leaves model.json as the MODEL.
  sweep.add_option("--target", o.targets,
                   "With --svg, a target whose edge the heat map draws, as vorn size takes it "
                   "(R(users)<=2, X>=40, U(CPU)<=0.7); give it once per target, at most 4")
      ->allow_extra_args(false);
  // With ten points, 2/4 solves the 2nd, 6th and 10th.
  sweep.add_option("--shard", o.shard,
                   "Solve only part K/N of the points (every N-th, from the K-th) and write "
                   "it as a part file for vorn merge");
}

// A sweep's text table: as many decimals as asked.
void add_table_digits(CLI::App &command, Options &o) {
  // No default_str: an absent value is passed on as such and means six significant digits, which
  // no number of decimals can express.
  command.add_option("--digits", o.digits,
                     "Decimals of the text table (default: six significant digits; CSV and "
                     "JSON carry every figure in full)")
      ->check(CLI::Range(0, 17));
}

CLI::App *add_explore(CLI::App &app, Options &o) {
  CLI::App *explore = app.add_subcommand(
      "explore",
      "Write one HTML page that opens the model in a browser, with no server: its tables "
      "edited in place, solved on every change, and a what-if chart of any parameter");
  explore->add_option("MODEL", o.model, "Model file (JSON or .jmva, or - for standard input)")
      ->required();
  // The default depends on MODEL, so it is worked out later, in page_path.
  explore->add_option("-o,--output", o.output,
                      "The page (default: the model file's name with .html)");
  add_method_options(*explore, o);
  explore->footer(kExitStatus);
  return explore;
}

CLI::App *add_sweep(CLI::App &app, Options &o) {
  CLI::App *sweep = app.add_subcommand(
      "sweep",
      "Solve a model file at each value of one parameter (a class's population "
      "or arrival rate, a service time or demand, a station's servers, the mix of "
      "two closed classes, or a closed class's think time), one row per value; --x sweeps any "
      "parameter, every closed class's population times a factor too (--x populations=0.5..2)");
  sweep->add_option("MODEL", o.model,
                    "Model file (JSON or .jmva, or - for standard input); with nothing "
                    "else to sweep, its own what-if")
      ->required();
  // Two spellings of one option, both filling o.stream; messages call it --class.
  sweep->add_option("--class,--stream", o.stream,
                    "Sweep this class's population (closed) or arrival rate (open); "
                    "with --station, its service time there");
  sweep->add_option("--station,--node", o.node,
                    "Sweep the service time of --class at this station");
  sweep->add_flag("--demand", o.demand,
                  "With --station: the values are demands (visits x service time)");
  sweep->add_option("--servers", o.servers, "Sweep the number of servers of this station");
  sweep->add_option("--mix", o.mix,
                    "Sweep the mix of two closed classes S1,S2 at --total jobs: "
                    "S1 holds beta x total of them, S2 the rest");
  sweep->add_option("--total", o.total, "With --mix: the jobs of both classes together");
  sweep->add_option("--think", o.think, "Sweep the think time of this closed class");
  // The range ends and the step stay optional because their defaults depend on what is swept,
  // which is not known while parsing.
  sweep->add_option("--from", o.from, "First value (a mix: default 0)");
  sweep->add_option("--to", o.to, "Last value, included when a step lands on it (a mix: default 1)");
  sweep->add_option("--step", o.step,
                    "Step between values: default 1 for populations and servers, "
                    "1/total for a mix, a tenth of the range otherwise");
  // The delimiter splits one word, so 1,2,5 arrives as three values.
  sweep->add_option("--values", o.values, "The values themselves, a,b,c, instead of a range")
      ->delimiter(',');
  sweep->add_option("-j,--jobs", o.jobs, "Threads solving points (default: one per core)")
      ->check(CLI::Range(1u, 4096u));
  add_method_options(*sweep, o);
  add_chart_options(*sweep, o, "Also write a chart of the sweep to this SVG file");
  add_grid_options(*sweep, o);
  add_format_option(*sweep, o);
  add_table_digits(*sweep, o);
  sweep->add_option("-o,--output", o.output,
                    "Write the report (or with --shard the part) to this file instead of "
                    "standard output, whole once the sweep is done");
  sweep->footer(std::string("Populations and servers are whole numbers of at least 1; "
                            "beta values split --total into whole numbers; at most " +
                            std::to_string(vorn::studio::kMaxSweepPoints) +
                            " values.  A point the solver refuses is a row "
                            "marked refused, and the sweep goes on.\n\n") +
                kExitStatus);
  return sweep;
}

// A capacity question's command: the model, its targets and the report.
CLI::App *add_question(CLI::App &app, Options &o, const char *name, const char *help) {
  // Shared by size and headroom. The footer is left to the caller, as size puts a paragraph of its
  // own before the exit statuses.
  CLI::App *command = app.add_subcommand(name, help);
  command->add_option("MODEL", o.model, "Model file (JSON or .jmva, or - for standard input)")
      ->required();
  // required() means a question reaches its handler with at least one target.
  command->add_option("-t,--target", o.targets,
                      "A target to meet, as R(users)<=2, R<=2 (the system), X(orders)>=40, "
                      "U(CPU)<=0.7 (per server) or Q(Disk)<=5, a name holding ')' in double "
                      "quotes (R(\"web (v2)\")<=2); give it once per target")
      ->required()
      ->allow_extra_args(false);
  add_format_option(*command, o);
  command->add_option("-o,--output", o.output, "Write the report to this file");
  add_method_options(*command, o);
  return command;
}

CLI::App *add_size(CLI::App &app, Options &o) {
  CLI::App *size = add_question(
      app, o, "size",
      "The least-cost configuration (servers, faster stations) that meets every target at "
      "every workload point, what binds where, and the runner-up");
  // Kept apart from o.servers, which holds a single station name for sweep; these are whole
  // STATION=FROM..TO texts that ask_size receives unparsed.
  size->add_option("--servers", o.sized_servers,
                   "Servers a station may have, STATION=FROM..TO[:COST] (COST per server, "
                   "default 1)")
      ->allow_extra_args(false);
  size->add_option("--speed", o.speeds,
                   "Demand scales a station may take, STATION=S1,S2,...[:C1,C2,...] (1 as it "
                   "is, 0.5 twice as fast; costs default to 0, 1, 2, ... from the slowest)")
      ->allow_extra_args(false);
  // One text covers both forms, with or without a class name, and is handed on as written.
  size->add_option("--growth", o.growth,
                   "Workload to hold: FROM..TO[:STEP] scales every population and arrival rate, "
                   "CLASS=FROM..TO one class's (default: the model as it is)");
  size->add_option("--growth-step", o.growth_step,
                   "Step between growth factors (default: a tenth of the range)");
  size->add_option("-j,--jobs", o.jobs,
                   "Threads of an exhaustive search (default: one per core)")
      ->check(CLI::Range(1u, 4096u));
  size->footer(std::string("Populations grown by a factor are rounded up to whole jobs.  "
                           "See docs/sizing.md for the search and when its answer is "
                           "proven the least cost.\n\n") +
               kExitStatus);
  return size;
}

CLI::App *add_headroom(CLI::App &app, Options &o) {
  CLI::App *headroom = add_question(
      app, o, "headroom",
      "The largest population or arrival rate of a class, or factor of every class, at "
      "which every target still holds");
  // Left empty, the field means that all classes grow together by one factor.
  headroom->add_option("--class", o.load_class,
                       "The class whose load grows (default all: every class scaled together)");
  headroom->add_option("--resolution", o.resolution,
                       "Rates and factors: the answer to this share of itself")
      ->check(CLI::Validator(
          [](std::string &text) {
            // A validator sees the raw text, before CLI11 turns it into a double.
            const double share = std::strtod(text.c_str(), nullptr);
            // An empty string is CLI11's sign for "accepted", and any other text becomes the error
            // message. NaN fails both comparisons, so it is refused with the same message as a
            // number out of range.
            return share >= vorn::studio::kFinestResolution && share <= vorn::studio::kCoarsestResolution
                       ? std::string()
                       : "a share of the answer from " +
                             vorn::exact_number(vorn::studio::kFinestResolution) + " to " +
                             vorn::exact_number(vorn::studio::kCoarsestResolution) + ", not " + text;
          },
          "SHARE"))
      ->default_str(vorn::exact_number(vorn::studio::HeadroomRequest{}.resolution));
  headroom->footer(kExitStatus);
  return headroom;
}

CLI::App *add_merge(CLI::App &app, Options &o) {
  CLI::App *merge = app.add_subcommand(
      "merge",
      "Join the parts of a sweep or grid written by vorn sweep --shard K/N into its report, "
      "exactly as one run would have written it");
  // The parts come as a positional list, which is why --target below must be kept from taking more
  // than one word.
  merge->add_option("PART", o.parts, "The part files, every one of 1/N to N/N, in any order")
      ->required();
  merge->add_option("-o,--output", o.output,
                    "Write the report to this file instead of standard output");
  // The chart options are offered here because a single part cannot be drawn; sweep --shard turns
  // --svg away and points to this command.
  add_chart_options(*merge, o, "Also write the chart of the whole sweep to this SVG file");
  merge->add_option("--figure", o.figure, "A grid's heat map: the figure shown, as vorn sweep's");
  merge->add_option("--target", o.targets, "A grid's heat map: a target drawn, as vorn sweep's")
      ->allow_extra_args(false);
  add_table_digits(*merge, o);
  // Taken only to say why not: the parts were solved by the method given
  // to vorn sweep --shard, and merging solves nothing.
  merge->add_option("--method", o.method, "Refused: give it to vorn sweep --shard");
  merge->add_option("--tolerance", o.tolerance, "Refused: give it to vorn sweep --shard");
  merge->footer(kExitStatus);
  return merge;
}

CLI::App *add_compare(CLI::App &app, Options &o) {
  CLI::App *compare = app.add_subcommand(
      "compare",
      "Solve a model file by several methods and set their figures side by side, with each "
      "figure's relative difference to the exact method's, the passes and the time of each");
  compare->add_option("MODEL", o.model, "Model file (JSON or .jmva, or - for standard input)")
      ->required();
  // --methods fills its own list, and compare registers no --method, so o.method stays empty here.
  compare->add_option("--methods", o.methods,
                      "The methods, A,B,...: " + vorn::studio::method_word_list() +
                          " (default: every one that applies to the model but AUTO and CANON)")
      ->delimiter(',');
  // Registered directly and not through add_method_options, which would bring --method along.
  compare->add_option("--tolerance", o.tolerance,
                      "The tolerance of the methods that take one, instead of the file's");
  add_format_option(*compare, o);
  compare->add_option("-o,--output", o.output, "Write the report to this file");
  compare->footer("The model is solved as it is, without its what-if; a method that does not "
                  "apply, or that the solver refuses, is listed with the reason.\n\n" +
                  std::string(kExitStatus));
  return compare;
}

// CLI11 messages may span lines and end in a line break; the report is
// one line.
std::string report_line(const std::string &text) {
  // Trailing spaces are dropped after the text is joined. The loop tests empty() first because
  // back() on an empty string is undefined, and a text of spaces alone ends up empty.
  std::string line = vorn::one_line(text);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// vorn calibrate: its own options, apart from the other commands'.
struct CalibrateOptions {
  // Here `model` is a file to be written and `data` is the input, the reverse of Options, where
  // `model` is read.
  std::string data, model, report, svg, name, format = "text";
  std::vector<std::string> stations, classes;
  bool background = false, no_validation = false;
  // The studio's defaults, which the help shows.
  std::size_t resamples = vorn::studio::EstimationOptions{}.resamples;
  // The defaults come from default-constructed library options, so a change there reaches both the
  // command and its help.
  std::uint64_t seed = vorn::studio::EstimationOptions{}.seed;
  double confidence = vorn::studio::EstimationOptions{}.confidence;
  double threshold = vorn::studio::ValidationOptions{}.threshold;
  unsigned jobs = 0;
};

CLI::App *add_calibrate(CLI::App &app, CalibrateOptions &o) {
  CLI::App *calibrate = app.add_subcommand(
      "calibrate",
      "Estimate service demands from monitoring data (one row per interval), write the model, "
      "and check it against every interval");
  // The column list is the library's own constant, which keeps this help in step with the reader.
  calibrate->add_option("DATA", o.data,
                        "CSV of the measurements, or - for standard input; its columns: " +
                            std::string(vorn::studio::kMeasurementColumns) + " (see docs/calibration.md)")
      ->required();
  calibrate->add_option("-o,--output", o.model, "The model file to write: .jmva, or JSON otherwise")
      ->required();
  // An empty list selects nothing in particular, so all stations are calibrated; the same goes for
  // --classes.
  calibrate->add_option("--stations", o.stations, "Calibrate only these stations, S1,S2,...")
      ->delimiter(',');
  calibrate->add_option("--classes", o.classes, "Calibrate only these classes, C1,C2,...")
      ->delimiter(',');
  calibrate->add_flag("--background", o.background,
                      "Estimate a background term per station too: busy servers no class "
                      "explains, held in the model by an open class named background");
  // The shown default is read from the record now, before parsing, while it still holds the
  // initial values.
  calibrate->add_option("--resamples", o.resamples,
                        "Resamples of blocks of intervals for the standard errors and intervals "
                        "(0: none)")
      ->default_str(std::to_string(o.resamples));
  calibrate->add_option("--seed", o.seed, "Seed of the resampling")
      ->default_str(std::to_string(o.seed));
  calibrate->add_option("--confidence", o.confidence, "Confidence of the intervals")
      ->default_str(vorn::exact_number(o.confidence));
  calibrate->add_option("--threshold", o.threshold,
                        "Relative error past which an interval is named")
      ->default_str(vorn::exact_number(o.threshold));
  calibrate->add_flag("--no-validation", o.no_validation,
                      "Do not solve the model at each interval's load");
  calibrate->add_option("--svg", o.svg, "Also write the validation chart to this SVG file");
  calibrate->add_option("--report", o.report,
                        "Write the report to this file instead of standard output");
  calibrate->add_option("-f,--format", o.format, "Report format")
      ->check(CLI::IsMember({"text", "csv", "json"}))
      ->default_str("text");
  calibrate->add_option("--name", o.name,
                        "The model's name (default: the data file's name without extension)");
  calibrate->add_option("-j,--jobs", o.jobs, "Threads (default: one per core)")
      ->check(CLI::Range(1u, 4096u));
  calibrate->footer(kExitStatus);
  return calibrate;
}

void warn_exact_delays(const vorn::studio::ModelFile &spec) {
  const std::string warning = vorn::classic::exact_delay_warning(spec);
  // Warnings go to standard error, so a CSV or JSON report on standard output stays parseable.
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
}

void warn_idle_classes(const Options &o, const vorn::studio::ModelFile &spec) {
  // An empty text means there is nothing to warn about. A warning changes neither the report nor
  // the exit status.
  const std::string warning = vorn::studio::idle_classes_warning(spec);
  if (!warning.empty())
    std::fprintf(stderr, "vorn: warning: %s: %s\n", vorn::studio::input_name(o.model).c_str(),
                 warning.c_str());
}

void finish_output() {
  // Buffered text can fail to reach a full disk or a closed pipe without a sign until it is
  // flushed. Flushing before the test turns such a loss into status 2 instead of a silent 0.
  std::cout.flush();
  if (!std::cout) throw Mistake("cannot write to standard output");
}

// The report goes to standard output, or whole to the -o file.
void deliver(const Options &o, const std::string &report) {
  // No -o name means standard output, where the flush and the check have to follow the write.
  if (o.output.empty()) {
    std::cout << report;
    finish_output();
    return;
  }
  vorn::studio::write_file_atomically(o.output, report);
}

// A report built in memory, delivered only when it was built whole.
void deliver(const Options &o, const std::ostringstream &report) {
  // The text is taken through complete_text and not straight from str(), so that the stream's
  // state is settled before anything is delivered.
  deliver(o, vorn::studio::complete_text(report));
}

// Refused before any work: an output that is the model file itself, or
// that cannot be written at all.
void check_output(const Options &o) {
  // Without -o there is no file to check; trouble with standard output shows up in finish_output.
  if (o.output.empty()) return;
  // A report written over its own input would destroy the model, so the two paths are compared as
  // files and not as text.
  if (vorn::studio::same_file(o.model, o.output))
    throw Mistake("-o " + o.output + " is the model file " + o.model +
                  "; choose another output");
  vorn::studio::check_writable(o.output);
}

// The library's C calls, exactly as vorn 1 ran them.
void solve_classic(const Options &o) {
  // These refusals depend on the options alone, so they come before the file is opened.
  if (vorn::studio::is_jmva_path(o.model))
    throw Mistake("--classic takes JSON model files, not " + o.model);
  if (o.format == "jmva")
    throw Mistake("--format jmva is not a report of --classic");
  if (!o.method.empty() || o.tolerance)
    throw Mistake("--classic solves by the model file's method, as vorn 1 did: leave out "
                  "--method and --tolerance");
  // read_file applies the C library's limits on names and sizes, which is why this path does not
  // share read_input.
  const vorn::studio::ModelFile spec = vorn::classic::read_file(o.model);
  check_output(o);
  // Printed before the solve, because a model the library refuses ends the process inside
  // solve_model and a later warning would be lost.
  warn_exact_delays(spec);
  const vorn::classic::Results results = vorn::classic::solve_model(spec);
  std::ostringstream report;
  // jmva was turned away above, so the lookup finds one of the three formats.
  vorn::classic::write_results(report, results, kFormats.at(o.format));
  deliver(o, report);
}

// Declared ahead of its definition because solve, further up, hands it a model that has a what-if.
void run_sweep_of(const Options &o, const vorn::studio::ModelFile &spec, std::ostream &out);

// Where a mistake in the model file's what-if stands, before its message.
std::string what_if_place(const Options &o) { return vorn::studio::input_name(o.model) + ": whatIf: "; }

// The model with its solutions at every what-if point, as JMT reads them.
std::string solved_jmva(const Options &o, const vorn::studio::Document &input) {
  // A SweepError does not say which file it concerns. Rethrown as a Mistake it carries the input's
  // name and the word whatIf, and report_failure puts "vorn: " in front.
  try {
    return vorn::studio::solved_jmva(input);
  } catch (const vorn::studio::SweepError &e) {
    throw Mistake(what_if_place(o) + e.what());
  }
}

// The model file as read, less its what-if under --no-whatif.
vorn::studio::Document read_input(const Options &o) {
  vorn::studio::Document input = vorn::studio::read_document(o.model);
  // Removed before the method is chosen and the warning is written, so both see the model as it
  // will be solved.
  if (o.no_what_if) input.spec.what_if.reset();
  // Works on the copy in memory; the model file keeps its own method and tolerance. The last
  // argument says where the model came from, for use in messages.
  vorn::studio::choose_method(input.spec, {o.method, o.tolerance}, " in " + vorn::studio::input_name(o.model));
  warn_idle_classes(o, input.spec);
  return input;
}

void solve(const Options &o) {
  // Branches off before read_input, since the classic path reads the file under other limits and
  // takes no method from the command line.
  if (o.classic) return solve_classic(o);
  const vorn::studio::Document input = read_input(o);
  check_output(o);
  // A chart needs several points, so a single solution has none to draw. --no-whatif has already
  // emptied what_if by now, so combining it with --svg is refused too, with the message that the
  // file has none.
  if (!o.svg.empty() && (!input.spec.what_if || o.format == "jmva"))
    throw Mistake("--svg charts the model file's what-if, and " +
                  std::string(input.spec.what_if ? "--format jmva is no chart"
                                                 : vorn::studio::input_name(o.model) + " has none") +
                  " (vorn sweep charts any parameter)");
  // Taken before the what-if branch because the jmva form carries the solutions of the what-if
  // points itself.
  if (o.format == "jmva") return deliver(o, solved_jmva(o, input));
  std::ostringstream report;
  if (input.spec.what_if) {
    // solve registers none of the sweep's own options, so those fields are empty and the question
    // falls back to the file's what-if. The chart, if asked for, is written in there as well.
    run_sweep_of(o, input.spec, report);
  } else {
    const vorn::studio::Solution solution = vorn::studio::ask_solve(input.spec);
    // The lookup cannot meet jmva here, as that format returned above.
    vorn::studio::write_solution(report, solution, kFormats.at(o.format),
                         o.digits.value_or(vorn::studio::kDefaultDigits));
  }
  deliver(o, report);
}

// Turns a model between the JSON and .jmva forms; the output is chosen by
// its extension.
void convert(const Options &o) {
  // Compared before anything is read or written, since converting a file onto itself would lose
  // the source.
  if (vorn::studio::same_file(o.model, o.output))
    throw Mistake(o.output + " is the input file " + vorn::studio::input_name(o.model) +
                  "; choose another output");
  // Tried before the model is read, so an output that cannot be written is reported without the
  // reading and conversion.
  vorn::studio::check_writable(o.output);
  const vorn::studio::Document input = vorn::studio::read_document(o.model);
  vorn::studio::write_file_atomically(o.output, vorn::studio::document_text(input, o.output));
  // What the target form cannot hold is a warning and not a failure: the file is already written
  // and the status stays 0.
  for (const std::string &loss : vorn::studio::conversion_losses(input, o.output))
    std::fprintf(stderr, "vorn: warning: %s: %s\n", o.output.c_str(), loss.c_str());
}

// The page beside the model file (model.json gives model.html), or the -o
// file; the page of standard input has to be named.
std::string page_path(const Options &o) {
  if (!o.output.empty()) return o.output;
  // "-" would otherwise become a file called "-.html".
  if (o.model == "-") throw Mistake("explore - needs -o FILE.html to name the page");
  const std::size_t slash = o.model.find_last_of('/');
  const std::size_t dot = o.model.find_last_of('.');
  // A dot counts as the start of an extension only inside the last path component, and not as its
  // first character after a slash. So runs.v2/model gives runs.v2/model.html, runs/.model gives
  // runs/.model.html, and runs/model.json gives runs/model.html.
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (has_extension ? o.model.substr(0, dot) : o.model) + ".html";
}

void explore(const Options &o) {
  // Asked first, because without the page built in there is nothing to write, whatever the model
  // holds.
  if (!vorn::explorer_built())
    throw Mistake(vorn::kNoExplorerPage);
  // A copy with the derived name filled in, so check_output also covers the default. A model
  // called page.html would yield page.html again, and that is refused as being the model file.
  Options out = o;
  out.output = page_path(o);
  const vorn::studio::ModelFile spec = read_input(o).spec;
  check_output(out);
  vorn::studio::write_file_atomically(out.output,
                              vorn::explorer_page(vorn::studio::model_file_json(spec), spec.jmt_rules));
}

// The sweep options as a question, named in messages by their flags; with
// nothing named to sweep, the file's own what-if.
vorn::studio::SweepQuestion sweep_question(const Options &o) {
  vorn::studio::SweepQuestion q;
  vorn::studio::SweepRequest &request = q.request;
  // Fields are copied as given, even when empty; which combinations make sense is for the library
  // to decide.
  request.cls = o.stream;
  request.station = o.node;
  request.demand = o.demand;
  request.servers = o.servers;
  // Split into its two classes only when given, so an absent mix stays unset instead of being
  // parsed as an empty text.
  if (!o.mix.empty()) request.mix = vorn::studio::mix_classes(o.mix);
  request.total = o.total;
  request.think = o.think;
  // Absent ends and step travel as empty optionals, which leaves the choice of defaults to the
  // code that knows the swept parameter.
  request.range = {o.from, o.to, o.step};
  request.values = o.values;
  q.axis = o.x;
  // The library words its messages with these names, so its errors speak of the flags typed here.
  // Designated initialisers must follow the order in which the members are declared, so new ones
  // cannot simply be appended.
  q.words = {.cls = "--class", .station = "--station", .demand = "--demand",
             .servers = "--servers", .mix = "--mix", .total = "--total", .think = "--think",
             .from = "--from", .to = "--to", .step = "--step", .values = "--values",
             .class_noun = "class", .class_nouns = "classes", .station_noun = "station",
             .source = " in " + vorn::studio::input_name(o.model), .help = " (see vorn sweep --help)",
             .what_if = what_if_place(o)};
  q.jobs = o.jobs;
  q.progress = vorn::terminal_progress();
  return q;
}

// Refused before any work: a chart that would replace the model file, or
// that cannot be written at all.
void check_chart(const Options &o) {
  // The counterpart of check_output for --svg, called once the question has been read and not at
  // the start of the command.
  if (o.svg.empty()) return;
  if (vorn::studio::same_file(o.model, o.svg))
    throw Mistake("--svg " + o.svg + " is the model file " + vorn::studio::input_name(o.model) +
                  "; choose another chart file");
  vorn::studio::check_writable(o.svg);
}

// The sweep chart's panels and response axis the options ask for.
vorn::studio::ChartOptions chart_options(const Options &o) {
  // Written as a negated "positive and finite", so that NaN, which fails every comparison, is
  // refused along with zero, negative and infinite values.
  if (o.clip_response && !(*o.clip_response > 0 && std::isfinite(*o.clip_response)))
    throw Mistake("--clip-response: the response axis ends at a positive, finite time, not " +
                  vorn::exact_number(*o.clip_response));
  vorn::studio::ChartOptions chart;
  chart.panels = vorn::studio::chart_panels(o.panels);
  // An empty limit asks for the default clipping and not for none; switching it off is the
  // separate flag on the next line.
  chart.response_limit = o.clip_response;
  chart.clip_response = !o.no_clip_response;
  return chart;
}

// The part --shard asks for; a chart needs the whole sweep.
vorn::studio::Shard shard_of(const Options &o) {
  // A part holds a fraction of the points, so --svg is turned away before the shard text is even
  // read.
  if (!o.svg.empty())
    throw Mistake("--shard writes one part, and a chart needs the whole sweep: "
                  "give --svg to vorn merge");
  return vorn::studio::parse_shard(o.shard, "--shard");
}

// --figure and --target without --svg would choose for a heat map never drawn.
void check_heat_map_file(const Options &o) {
  if (o.svg.empty() && (!o.figure.empty() || !o.targets.empty()))
    throw Mistake("--figure and --target choose what the heat map shows; give --svg FILE");
}

// Options of one kind of sweep refused with the other.
void check_sweep_kind(const Options &o, bool grid) {
  // Texts count when not empty, the optionals when they hold a value, so "--from 0" is recognised
  // as given.
  const bool one_parameter = !o.stream.empty() || !o.node.empty() || !o.servers.empty() ||
                             !o.mix.empty() || !o.think.empty() || o.demand || o.total ||
                             o.from || o.to || o.step || o.values;
  // `grid` is true as soon as --y is present, so a missing --x is caught here.
  if (grid && o.x.empty()) throw Mistake("a grid takes both --x and --y, not --y alone");
  // With --x the values are part of its text, so the older one-parameter options would compete
  // with it.
  if (!o.x.empty() && one_parameter)
    throw Mistake(std::string(grid ? "--x and --y give a grid's parameters and values"
                                   : "--x gives the parameter and its values") +
                  "; leave out --class, --station, --demand, --servers, --mix, --total, --think, "
                  "--from, --to, --step and --values");
  if (!grid && (!o.figure.empty() || !o.targets.empty()))
    throw Mistake("--figure and --target are of a grid's heat map (--x, --y and --svg)");
  // Has to precede the check below. A shard with --figure but no --svg would otherwise be told to
  // add --svg, which shard_of then refuses.
  if (grid && !o.shard.empty() && (!o.figure.empty() || !o.targets.empty()))
    throw Mistake("--figure and --target draw the heat map of the whole grid: give them, "
                  "with --svg, to vorn merge");
  // In a plain sweep --figure and --target were refused above, so the test for a missing --svg
  // matters for grids alone.
  if (grid) check_heat_map_file(o);
}

// The grid --x and --y ask for, its report to `out`, its heat map to the
// --svg file; or, with --shard, one part of it.
void run_grid_of(const Options &o, const vorn::studio::Study &study, std::ostream &out) {
  check_sweep_kind(o, true);
  vorn::studio::GridQuestion q;
  q.x = o.x;
  q.y = o.y;
  q.jobs = o.jobs;
  q.progress = vorn::terminal_progress();
  q.figure = o.figure;
  q.targets = o.targets;
  // Tells the library whether to draw at all; without --svg the answer's chart is not used.
  q.chart = !o.svg.empty();
  if (!o.shard.empty()) {
    // The shard is read once the axes are, as the part is solved.
    vorn::studio::Shard shard;
    // The lambda fills the local that the call below also receives, so `shard` holds its default
    // until the library calls ready, and must outlive that call.
    q.ready = [&] { shard = shard_of(o); };
    // A part carries the report format in its own text, so that merge can produce the report asked
    // for here.
    out << vorn::studio::ask_grid_part(study, q, shard, o.format);
    return;
  }
  // Held back like the shard, so that a mistake in --x or --y is reported ahead of one about the
  // chart file.
  q.ready = [&] { check_chart(o); };
  const vorn::studio::GridAnswer answer = vorn::studio::ask_grid(study, q);
  // The chart is written before the report, so a failed chart write ends the command with no
  // report on standard output.
  if (!o.svg.empty()) vorn::studio::write_file_atomically(o.svg, answer.svg);
  vorn::studio::write_grid(out, answer.grid, study.labels, kFormats.at(o.format), o.digits);
}

// The sweep the options ask for, or the file's own what-if, its report
// to `out` and its chart to the --svg file.
void run_sweep_of(const Options &o, const vorn::studio::ModelFile &spec, std::ostream &out) {
  const vorn::studio::Study study = vorn::studio::study_of(spec, " in " + vorn::studio::input_name(o.model));
  // --y alone decides that this is a grid, even when --x is missing; check_sweep_kind then
  // explains what is lacking.
  if (!o.y.empty()) return run_grid_of(o, study, out);
  check_sweep_kind(o, false);
  vorn::studio::SweepQuestion q = sweep_question(o);
  // This return skips the chart step below, which loses nothing because shard_of refuses --svg.
  if (!o.shard.empty()) {
    vorn::studio::Shard shard;
    q.ready = [&] { shard = shard_of(o); };
    out << vorn::studio::ask_sweep_part(study, q, shard, o.format);
    return;
  }
  // The chart options are read with or without --svg, so a wrong panel name or clip limit is
  // refused either way; they are attached to the question only when there is a file to draw. The
  // lambda changes `q` while ask_sweep is using it, so `q` must be the very object passed below.
  q.ready = [&] {
    const vorn::studio::ChartOptions chart = chart_options(o);
    if (!o.svg.empty()) q.chart = chart;
    check_chart(o);
  };
  const vorn::studio::SweepAnswer answer = vorn::studio::ask_sweep(study, q);
  if (!o.svg.empty()) vorn::studio::write_file_atomically(o.svg, answer.svg);
  vorn::studio::write_sweep(out, answer.sweep, study.labels, kFormats.at(o.format), o.digits);
}

// The report streams to standard output, or goes whole to the -o file.
void sweep(const Options &o) {
  const vorn::studio::ModelFile spec = read_input(o).spec;
  // Rows go straight to the stream here and are not gathered in a string first, so standard output
  // needs no second copy of a long report.
  if (o.output.empty()) {
    run_sweep_of(o, spec, std::cout);
    return finish_output();
  }
  check_output(o);
  // Both files would be written, the chart first and the report over it, so the clash is refused
  // before solving.
  if (!o.svg.empty() && vorn::studio::same_file(o.svg, o.output))
    throw Mistake("-o " + o.output + " is the --svg file " + o.svg + "; choose another output");
  // Gathered in memory so that a failure part way through leaves the -o file untouched.
  std::ostringstream report;
  run_sweep_of(o, spec, report);
  deliver(o, report);
}

int size(const Options &o) {
  const vorn::studio::ModelFile spec = read_input(o).spec;
  check_output(o);
  const vorn::studio::Study study = vorn::studio::study_of(spec, " in " + vorn::studio::input_name(o.model));
  vorn::studio::SizeRequest request;
  request.targets = o.targets;
  // Server, speed and growth texts go on unparsed, so their mistakes are worded in one place, by
  // the library.
  request.servers_texts = o.sized_servers;
  request.speed_texts = o.speeds;
  request.growth_text = o.growth;
  request.growth_step = o.growth_step;
  request.jobs = o.jobs;
  // Counts configurations, where the default label of terminal_progress serves the sweeps.
  request.progress = vorn::terminal_progress("size", "configurations");
  const vorn::studio::SizeAnswer a = vorn::studio::ask_size(study, request);
  std::ostringstream report;
  vorn::studio::write_sizing(report, study.model, a.question, a.answer, kFormats.at(o.format));
  deliver(o, report);
  // The report is delivered in both cases; status 1 lets a script tell "no configuration meets the
  // targets" from a mistake, which is 2.
  return a.answer.met ? 0 : kNoAnswer;
}

int headroom(const Options &o) {
  const vorn::studio::ModelFile spec = read_input(o).spec;
  check_output(o);
  const vorn::studio::Study study = vorn::studio::study_of(spec, " in " + vorn::studio::input_name(o.model));
  // The last member is the flag's name, for messages about the class. The request is filled by
  // position, so the order must match its declaration.
  const vorn::studio::HeadroomReply a =
      vorn::studio::ask_headroom(study, {o.targets, o.load_class, o.resolution, "--class"});
  std::ostringstream report;
  vorn::studio::write_headroom(report, a.question, a.answer, kFormats.at(o.format));
  deliver(o, report);
  // As in size, the answer is reported first and the status then says whether the targets hold.
  return a.answer.holds ? 0 : kNoAnswer;
}

// Parts may hold far more than a model file.
constexpr std::uint64_t kMaxPartBytes = 16ull << 30;

// The parts joined, in the report they were asked for.
void merge(const Options &o) {
  if (!o.method.empty() || o.tolerance)
    throw Mistake("merge solves nothing: the parts keep the method they were solved by; give "
                  "--method and --tolerance to vorn sweep --shard");
  std::vector<std::string> texts;
  for (const std::string &part : o.parts) {
    // The output is written at the very end, so naming a part there would destroy an input that a
    // second run would need.
    if (!o.output.empty() && vorn::studio::same_file(part, o.output))
      throw Mistake("-o " + o.output + " is the part " + part + "; choose another output");
    // The limit is 16 * 2^30 = 17,179,869,184 bytes for each part, and the texts are all held in
    // memory together.
    texts.push_back(vorn::studio::read_input(part, kMaxPartBytes));
  }
  if (!o.output.empty()) vorn::studio::check_writable(o.output);
  if (!o.svg.empty()) vorn::studio::check_writable(o.svg);
  // Texts and paths run in the same order, so a message about text i can name the file it came
  // from.
  const vorn::studio::MergedParts merged = vorn::studio::merge_parts(texts, o.parts);
  std::ostringstream report;
  // merge has no --format option; the format was fixed when the parts were written and travels
  // inside them.
  const vorn::studio::Format format = kFormats.at(merged.format);
  // The parts make either a grid or a sweep, and the other branch dereferences merged.sweep
  // without a test, so exactly one of them has to be set.
  if (merged.grid) {
    check_heat_map_file(o);
    // The figure and the targets are resolved before any file is written, so a wrong class name
    // leaves nothing behind.
    const vorn::studio::HeatMap map = vorn::studio::heat_map_of(merged.grid->model, o.figure, o.targets);
    if (!o.svg.empty())
      vorn::studio::write_file_atomically(o.svg, vorn::studio::grid_svg(*merged.grid, merged.labels, map));
    vorn::studio::write_grid(report, *merged.grid, merged.labels, format, o.digits);
  } else {
    // A sweep's chart has panels and no heat map, so these options would have no effect and are
    // refused instead.
    if (!o.figure.empty() || !o.targets.empty())
      throw Mistake("--figure and --target are of a grid's heat map, and the parts are of a sweep");
    // Read even without --svg, as in a sweep, so a bad panel name or clip limit is still reported.
    const vorn::studio::ChartOptions chart = chart_options(o);
    if (!o.svg.empty())
      vorn::studio::write_file_atomically(o.svg, vorn::studio::sweep_svg(*merged.sweep, merged.labels, chart));
    vorn::studio::write_sweep(report, *merged.sweep, merged.labels, format, o.digits);
  }
  deliver(o, report);
}

// The model solved by each method asked, or by every one that applies.
void compare(const Options &o) {
  // Reads the document directly and not through read_input, since the methods come from --methods
  // and none replaces the file's own.
  const vorn::studio::ModelFile spec = vorn::studio::read_document(o.model).spec;
  warn_idle_classes(o, spec);
  check_output(o);
  vorn::studio::Study study = vorn::studio::study_of(spec, " in " + vorn::studio::input_name(o.model));
  vorn::studio::CompareRequest request;
  request.methods = o.methods;
  // An absent tolerance stays an empty optional, which leaves the file's value in force.
  request.tolerance = o.tolerance;
  std::ostringstream report;
  vorn::studio::write_comparison(report, vorn::studio::ask_compare(study, request), kFormats.at(o.format));
  deliver(o, report);
}

// Kept by hand: a command added in run has to be added here too, or the messages will not list it.
const char *const kCommands =
    "solve, sweep, compare, size, headroom, merge, convert, explore and calibrate";

// The model, chart and report of the measurements, each refused before
// anything is written: nothing is written when the data are.
void calibrate(const CalibrateOptions &o) {
  // One loop gives the three outputs the same two checks. The empty ones are skipped, as --svg and
  // --report may be left out while the model is required.
  for (const std::string *out : {&o.model, &o.svg, &o.report}) {
    if (out->empty()) continue;
    if (vorn::studio::same_file(o.data, *out))
      throw Mistake(*out + " is the data file " + vorn::studio::input_name(o.data) + "; choose another");
    vorn::studio::check_writable(*out);
  }
  vorn::studio::CalibrationRequest request;
  // Empty lists mean no restriction on stations or classes.
  request.selection = {o.stations, o.classes};
  // Filled by position. resamples and seed are both integers, so swapping them could pass the
  // compiler unnoticed.
  request.estimation = {o.background, o.resamples, o.seed, o.confidence, o.jobs};
  // An empty validation means the model is not solved at the intervals. Otherwise --jobs reaches
  // it as well as the estimation above.
  if (o.no_validation) request.validation.reset();
  else request.validation = vorn::studio::ValidationOptions{o.threshold, o.jobs};
  // Without --name the model takes the data file's name, less its extension.
  request.model_name = o.name.empty() ? vorn::studio::model_name_of(o.data) : o.name;
  if (o.no_validation && !o.svg.empty()) throw Mistake("--svg charts the validation; leave out --no-validation");
  const std::string source = vorn::studio::input_name(o.data);
  // Outside the try block, because a read failure has its own type and its own line in
  // report_failure.
  const std::string text = vorn::studio::read_input(o.data, vorn::studio::kMaxMeasurementBytes);
  try {
    const vorn::studio::CalibrationAnswer answer = vorn::studio::calibrate(text, source, request);
    // Printed before any file is written, so the warnings still appear when a write fails.
    for (const std::string &w : answer.calibration.warnings)
      std::fprintf(stderr, "vorn: warning: %s: %s\n", source.c_str(), w.c_str());
    std::ostringstream report;
    vorn::studio::write_calibration(report, answer.report(), kFormats.at(o.format));
    // The chart and the report text are both complete before the first write below, so a failure
    // while drawing or formatting leaves no file behind.
    const std::string chart =
        o.svg.empty() ? std::string() : vorn::studio::calibration_svg(answer.report());
    const std::string whole = vorn::studio::complete_text(report);
    // The two empty members fill up the rest of the document, as a calibrated model comes from no
    // model file. The path's extension decides between .jmva and JSON.
    vorn::studio::write_file_atomically(o.model, vorn::studio::document_text({answer.model, {}, {}}, o.model));
    if (!o.svg.empty()) vorn::studio::write_file_atomically(o.svg, chart);
    if (o.report.empty()) {
      std::cout << whole;
      finish_output();
    } else {
      vorn::studio::write_file_atomically(o.report, whole);
    }
  } catch (const vorn::studio::CalibrationError &e) {
    // As a Mistake the message gets the "vorn: " prefix and status 2 like the other commands'
    // errors.
    throw Mistake(e.what());
  }
}

// CLI11 reports a missing command before an unknown first word; name the
// word instead, which is what went wrong.
std::string command_problem(int argc, char **argv) {
  if (argc < 2)
    return "no command given; the commands are " + std::string(kCommands);
  const std::string first = argv[1];
  // "vorn -x" is told of an unknown option and "vorn slove" of an unknown command; an empty first
  // word counts as a command and is shown in quotes.
  if (!first.empty() && first[0] == '-') return "unknown option " + first;
  return "unknown command " + vorn::quoted_name(first) + "; the commands are " + kCommands;
}

bool is_command(const CLI::App &app, const std::string &word) {
  try {
    // CLI11 has no plain yes-or-no query for this form: an unknown name throws OptionNotFound,
    // which is turned into false here.
    app.get_subcommand(word);
    return true;
  } catch (const CLI::OptionNotFound &) {
    return false;
  }
}

// Bytes that are not UTF-8 (a name given on the command line, a path)
// are shown escaped, as the readers show those of a file.
int report(const std::string &line) {
  // Returning the status lets callers print and leave in one statement.
  std::fprintf(stderr, "%s\n", vorn::escaped_utf8(line).c_str());
  return kMistake;
}

// The failure being handled as its one line, and the exit status, which
// is 2 for every failure: a mistake in the command line, the model file,
// the sweep or an output, and a model the engine refuses.
int report_failure(const Options &o) {
  // A bare throw raises the exception now being handled, so this function may be called only from
  // inside a catch block; elsewhere it would end the process. The handlers go from specific to
  // general: Mistake and bad_alloc are std::exceptions too and would be swallowed by the last one
  // if it came earlier.
  try {
    throw;
  } catch (const vorn::studio::ModelError &e) {  // names the file and the place
    // The message already begins with the place of the mistake, so no prefix is added.
    return report(e.what());
  } catch (const vorn::studio::IoError &e) {  // names the file
    return report(e.what());
  } catch (const vorn::studio::SweepError &e) {
    return report(std::string("vorn: ") + e.what());
  } catch (const vorn::Error &e) {  // the engine's refusal of the model
    // The engine knows nothing of files, so the input's name is put in front of its message.
    return report("vorn: " + vorn::studio::input_name(o.model) + ": " + e.what());
  } catch (const Mistake &e) {
    return report(std::string("vorn: ") + e.what());
  } catch (const std::bad_alloc &) {
    return report("vorn: out of memory");
  } catch (const std::exception &e) {  // a failure of the system (threads, streams)
    // Texts from the system or a library may span lines, so this one passes through report_line.
    return report(std::string("vorn: ") + report_line(e.what()));
  }
}
}  // namespace

int run(int argc, char **argv) {
  CLI::App app{
      "Solves queueing-network performance models given as JSON model files "
      "or JMT's .jmva files.",
      "vorn"};
  app.set_version_flag("--version", "vorn " VORN_VERSION);
  // Exactly one command per run, on which the help choice and the dispatch below rely.
  app.require_subcommand(1);
  app.footer(kExitStatus);
  // Registration stores references into this record, so it must live until parse has filled it.
  Options o;
  CLI::App *solve_command = add_solve(app, o);
  CLI::App *sweep_command = add_sweep(app, o);
  CLI::App *convert_command = add_convert(app, o);
  CLI::App *size_command = add_size(app, o);
  CLI::App *headroom_command = add_headroom(app, o);
  CLI::App *merge_command = add_merge(app, o);
  CLI::App *explore_command = add_explore(app, o);
  CLI::App *compare_command = add_compare(app, o);
  CalibrateOptions calibrate_options;
  CLI::App *calibrate_command = add_calibrate(app, calibrate_options);

  // A first word that is no command is refused before any help it asks for.
  if (argc >= 2 && argv[1][0] != '-' && !is_command(app, argv[1]))
    return report("vorn: " + report_line(command_problem(argc, argv)) + " (see vorn --help)");
  try {
    // CLI11 reports help and version requests as exceptions as well. They derive from ParseError,
    // so their handlers must stand before it, or --help would end with status 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    // help() follows the subcommand that was parsed, so "vorn sweep --help" shows the sweep's own
    // options.
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp &) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion &e) {
    std::cout << e.what() << '\n';
    return 0;
  } catch (const CLI::ParseError &e) {
    // No command was recognised, so CLI11's own message is replaced by one about the first word.
    if (app.get_subcommands().empty())
      return report("vorn: " + report_line(command_problem(argc, argv)) + " (see vorn --help)");
    // Points to the help of the command in which parsing failed. A new command needs a branch
    // here, or its errors refer to the general help.
    const char *help = sweep_command->parsed()     ? "vorn sweep --help"
                       : solve_command->parsed()   ? "vorn solve --help"
                       : convert_command->parsed() ? "vorn convert --help"
                       : size_command->parsed()    ? "vorn size --help"
                       : headroom_command->parsed() ? "vorn headroom --help"
                       : merge_command->parsed()   ? "vorn merge --help"
                       : explore_command->parsed() ? "vorn explore --help"
                       : compare_command->parsed() ? "vorn compare --help"
                       : calibrate_command->parsed() ? "vorn calibrate --help"
                                                   : "vorn --help";
    return report("vorn: " + report_line(e.what()) + " (see " + help + ")");
  }

  try {
    // At most one test is true. size and headroom return their own status; the others either throw
    // or fall through to the final 0.
    if (solve_command->parsed()) solve(o);
    if (sweep_command->parsed()) sweep(o);
    if (convert_command->parsed()) convert(o);
    if (size_command->parsed()) return size(o);
    if (headroom_command->parsed()) return headroom(o);
    if (merge_command->parsed()) merge(o);
    if (explore_command->parsed()) explore(o);
    if (compare_command->parsed()) compare(o);
    if (calibrate_command->parsed()) calibrate(calibrate_options);
  } catch (...) {
    // Has to be called inside the handler, because report_failure raises the current exception
    // again.
    return report_failure(o);
  }
  return 0;
}

// SIGINT and SIGTERM still end the process, with the signal's own status,
// but first remove the temporary file of an output being written.
extern "C" void remove_temporaries_and_end(int signal) {
  vorn::studio::remove_pending_temporaries();
  // The signal is blocked while its handler runs, so it stays pending until the return.
  // SA_RESETHAND has by then put the default action back; without that flag the handler would be
  // entered again and again.
  std::raise(signal);  // delivered on return, under the default action
}

// A signal the command was started with ignored (a background job's
// SIGINT) stays ignored.
void clean_up_on(int signal) {
  struct sigaction action {};
  action.sa_handler = remove_temporaries_and_end;
  sigemptyset(&action.sa_mask);
  // Restores the default action as the handler is entered, which the raise in the handler depends
  // on.
  action.sa_flags = SA_RESETHAND;
  struct sigaction before {};
  // A null new action only reads the present one. The handler is installed when that query
  // succeeds and the signal was not being ignored.
  if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
    sigaction(signal, &action, nullptr);
}

// A write beyond the file size limit fails with EFBIG and is reported like
// any failed write, instead of ending the process; running out of memory
// anywhere is one line too.
int main(int argc, char **argv) {
  // Set before run, so it is in force for the first byte written.
  std::signal(SIGXFSZ, SIG_IGN);
  clean_up_on(SIGINT);
  clean_up_on(SIGTERM);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc &) {
    // Covers what lies outside run's second try block, such as registering options or wording an
    // error. A fixed text goes out through fputs, since report would need memory for its strings.
    std::fputs("vorn: out of memory\n", stderr);
    return kMistake;
  }
}
