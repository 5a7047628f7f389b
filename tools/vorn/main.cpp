// main.cpp - the `vorn` command: solves a queueing-network model file, or
// sweeps one stream's population or arrival rate, and reports the figures.
// Exit status 0 on success, 2 for every mistake vorn finds (usage, model
// file, sweep range, output); a model the library refuses ends with the
// library's own report and status.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include "model_file.h"
#include "report.h"
#include "solve.h"
#include "svg.h"
#include "sweep.h"

namespace {

constexpr int kMistake = 2;

const char *const kExitStatus =
    "Exit status: 0 on success, 2 for a mistake in the command line, the "
    "model file or the sweep range; a model the solver refuses ends with "
    "the solver's own message and status.";

struct Options {
  std::string model;
  std::string format = "text";
  std::string stream;
  double from = 0, to = 0, step = 0;
  bool step_given = false;
  std::string svg;
};

// A mistake vorn reports itself; what() is the line without "vorn: ".
struct Mistake : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const std::map<std::string, vorn::Format> kFormats{
    {"text", vorn::Format::kText},
    {"csv", vorn::Format::kCsv},
    {"json", vorn::Format::kJson}};

void add_format_option(CLI::App &command, Options &o) {
  command.add_option("-f,--format", o.format, "Output format")
      ->check(CLI::IsMember({"text", "csv", "json"}))
      ->default_str("text");
}

CLI::App *add_solve(CLI::App &app, Options &o) {
  CLI::App *solve = app.add_subcommand(
      "solve",
      "Solve a model file and report every stream's and node's figures");
  solve->add_option("MODEL", o.model, "Model file (JSON)")->required();
  add_format_option(*solve, o);
  return solve;
}

CLI::App *add_sweep(CLI::App &app, Options &o) {
  CLI::App *sweep = app.add_subcommand(
      "sweep",
      "Solve a model file for each population (closed stream) or arrival "
      "rate (open stream) of one stream, one row per value");
  sweep->add_option("MODEL", o.model, "Model file (JSON)")->required();
  sweep->add_option("--stream", o.stream, "Stream to sweep")->required();
  sweep->add_option("--from", o.from, "First value")->required();
  sweep
      ->add_option("--to", o.to,
                   "Last value (included when a step lands on it)")
      ->required();
  sweep
      ->add_option("--step", o.step,
                   "Step between values: default 1 for a population, a "
                   "tenth of the range for a rate")
      ->each([&o](const std::string &) { o.step_given = true; });
  sweep->add_option("--svg", o.svg,
                    "Also write a chart of throughput and response time, "
                    "with their bounds, to this SVG file");
  add_format_option(*sweep, o);
  sweep->footer(std::string("Populations are whole numbers of at least 1; "
                            "at most 1000000 values.\n\n") +
                kExitStatus);
  return sweep;
}

// CLI11 messages may span lines; the report is one line.
std::string one_line(std::string text) {
  for (char &ch : text)
    if (ch == '\n' || ch == '\r') ch = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void warn_exact_delays(const vorn::ModelSpec &spec) {
  const std::string warning = vorn::exact_delay_warning(spec);
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
}

void finish_output() {
  std::cout.flush();
  if (!std::cout) throw Mistake("cannot write to standard output");
}

void write_file(const std::string &path, const std::string &contents) {
  std::FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr)
    throw Mistake("cannot write " + path + ": " + std::strerror(errno));
  const bool written =
      std::fwrite(contents.data(), 1, contents.size(), out) == contents.size();
  const int failure = errno;
  if (std::fclose(out) != 0 || !written)
    throw Mistake("cannot write " + path + ": " + std::strerror(failure));
}

void solve(const Options &o) {
  const vorn::ModelSpec spec =
      vorn::read_model_file(o.model, vorn::Dialect::Classic);
  warn_exact_delays(spec);
  const vorn::Results results = vorn::solve_model(spec);
  vorn::write_results(std::cout, results, kFormats.at(o.format));
  finish_output();
}

void sweep(const Options &o) {
  const vorn::ModelSpec spec =
      vorn::read_model_file(o.model, vorn::Dialect::Classic);
  const int stream = vorn::find_stream(spec, o.stream);
  if (stream < 0)
    throw Mistake("--stream: no stream \"" + o.stream + "\" in " + o.model);
  const std::vector<double> values = vorn::sweep_values(
      spec, stream, o.from, o.to,
      o.step_given ? std::optional<double>(o.step) : std::nullopt);
  warn_exact_delays(spec);
  const vorn::Sweep result =
      vorn::run_sweep(spec, stream, values, vorn::terminal_progress());
  if (!o.svg.empty()) write_file(o.svg, vorn::sweep_svg(result));
  vorn::write_sweep(std::cout, result, kFormats.at(o.format));
  finish_output();
}

// CLI11 reports a missing command before an unknown first word; name the
// word instead, which is what went wrong.
std::string command_problem(int argc, char **argv) {
  if (argc < 2) return "no command given; the commands are solve and sweep";
  const std::string first = argv[1];
  if (!first.empty() && first[0] == '-') return "unknown option " + first;
  return "unknown command \"" + first + "\"; the commands are solve and sweep";
}

int report(const std::string &line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return kMistake;
}
}  // namespace

int main(int argc, char **argv) {
  CLI::App app{
      "Solves queueing-network performance models given as JSON model files.",
      "vorn"};
  app.set_version_flag("--version", "vorn " VORN_VERSION);
  app.require_subcommand(1);
  app.footer(kExitStatus);
  Options o;
  CLI::App *solve_command = add_solve(app, o);
  CLI::App *sweep_command = add_sweep(app, o);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp &) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion &e) {
    std::cout << e.what() << '\n';
    return 0;
  } catch (const CLI::ParseError &e) {
    if (app.get_subcommands().empty())
      return report("vorn: " + one_line(command_problem(argc, argv)) +
                    " (see vorn --help)");
    const char *help = sweep_command->parsed()   ? "vorn sweep --help"
                       : solve_command->parsed() ? "vorn solve --help"
                                                 : "vorn --help";
    return report("vorn: " + one_line(e.what()) + " (see " + help + ")");
  }

  try {
    if (solve_command->parsed()) solve(o);
    if (sweep_command->parsed()) sweep(o);
  } catch (const vorn::ModelError &e) {
    return report(e.what());
  } catch (const vorn::SweepError &e) {
    return report(std::string("vorn: ") + e.what());
  } catch (const Mistake &e) {
    return report(std::string("vorn: ") + e.what());
  }
  return 0;
}
