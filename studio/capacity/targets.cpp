// targets.cpp - the grammar of a target, its figure in a solution, and how
// far a figure stands from its limit.
#include "capacity/targets.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "vorn_engine.h"
#include "text/names.h"
#include "text/table.h"
#include "vorn_text.h"

namespace vorn::inline v2::studio {
namespace {

// Turns the text of a target into indexes and a limit, then measures solved figures against it. A
// one-pass reader resolves class and station names against the model, so target_value() can later
// pick the figure out of a solution, a population walk or a sweep row without looking names up,
// and target_excess() makes a signed distance of it. Those indexes hold only for results whose
// classes and stations stand in that model's order. Mistakes in the text leave as SizingError. The
// letters here are indexed by the value of Figure, so they must keep the enum's order.
constexpr char kFigureLetters[] = {'R', 'X', 'U', 'Q'};

// Reads one target, or one measure, left to right; every mistake names
// the text.
class TargetReader {
 public:
  // Keeps references to the model and the text, so both must outlive the reader; `noun` opens each
  // message.
  TargetReader(const Model &model, const std::string &text, const char *noun)
      : model_(model), text_(text), noun_(noun) {}

  Measure measure() {
    Measure m;
    skip_blanks();
    m.figure = figure();
    skip_blanks();
    std::string name;
    const bool named = peek() == '(';
    if (named) name = parenthesized();
    place(m, named, name);
    // The label is rebuilt from the name as read, so R( users ) and R(users) are reported alike.
    m.label = measure_label(m.figure, named ? &name : nullptr);
    skip_blanks();
    return m;
  }

  Target target() {
    Target t;
    // Fills the Measure part of the target first; this also moves the cursor up to the comparison.
    static_cast<Measure &>(t) = measure();
    t.comparison = comparison();
    skip_blanks();
    t.limit = number();
    t.text = t.label + (t.comparison == Comparison::AtMost ? "<=" : ">=") + exact_number(t.limit);
    return t;
  }

  Measure measure_alone() {
    Measure m = measure();
    // measure() has already skipped trailing blanks, so what is left is real text, such as the <=2
    // of R<=2.
    if (at_ < text_.size())
      refuse("the figure ends at its name, as R(users) or U(CPU); a comparison belongs to "
             "a target");
    return m;
  }

 private:
  // Being [[noreturn]], it lets figure() and comparison() end in a refusal without a return value.
  [[noreturn]] void refuse(const std::string &problem) const {
    throw SizingError(std::string(noun_) + " " + quoted_name(text_) + ": " + problem);
  }

  // The '\0' at the end of the text matches no letter or sign of the grammar, so callers need no
  // bounds check.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void skip_blanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) at_++;
  }

  Figure figure() {
    switch (peek()) {
      case 'R': at_++; return Figure::ResponseTime;
      case 'X': at_++; return Figure::Throughput;
      case 'U': at_++; return Figure::Utilization;
      case 'Q': at_++; return Figure::QueueLength;
      default:
        refuse("begins with R (response time), X (throughput), U (utilization) or Q "
               "(jobs at a station), as in R(users)<=2");
    }
  }

  // The name between the parentheses: quoted, or bare up to the first ')'
  // with its outer blanks dropped.
  std::string parenthesized() {
    at_++;
    skip_blanks();
    if (peek() == '"') return quoted();
    // R(web (v2)) stops at the first ')' and yields the name "web (v2"; when the lookup fails,
    // quoting_hint() sees the '(' and suggests quotes.
    const std::size_t close = text_.find(')', at_);
    if (close == std::string::npos) refuse("no ')' closes the name");
    std::string name = text_.substr(at_, close - at_);
    at_ = close + 1;
    // With nothing but blanks, or nothing at all, find_last_not_of() gives npos and npos + 1 wraps
    // to 0, so the name ends up empty and is refused next.
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name.empty()) refuse("no name between the parentheses");
    return name;
  }

  std::string quoted() {
    QuotedName q;
    try {
      q = read_quoted_name(text_, at_);
    } catch (const NameError &e) {
      refuse(std::string("the quoted name: ") + e.what());
    }
    at_ = q.end;
    skip_blanks();
    if (peek() != ')') refuse("')' follows the quoted name");
    at_++;
    return q.name;
  }

  // A name not found that holds '(' may have run into a name's own ')'.
  static std::string quoting_hint(const std::string &name) {
    if (name.find('(') == std::string::npos) return "";
    return "; a name holding ')' is written in double quotes, as R(\"web (v2)\")";
  }

  void place(Measure &t, bool named, const std::string &name) {
    const bool of_station = t.figure == Figure::Utilization || t.figure == Figure::QueueLength;
    if (of_station) {
      if (!named) refuse(std::string(t.figure == Figure::Utilization ? "U" : "Q") +
                         " is of a station: U(station) or Q(station)");
      try {
        t.station = model_.station_index(name);
      } catch (const Error &) {
        refuse("no station " + quoted_name(name) + " in the model" + quoting_hint(name));
      }
      return;
    }
    // With no name `cls` stays empty, which target_value() takes as the whole system.
    if (!named) return;
    try {
      t.cls = model_.class_index(name);
    } catch (const Error &) {
      refuse("no class " + quoted_name(name) + " in the model" + quoting_hint(name));
    }
  }

  Comparison comparison() {
    // The cursor never passes the end of the text, so substr() gives an empty string there instead
    // of throwing.
    const std::string op = text_.substr(at_, 2);
    if (op == "<=" || op == ">=") {
      at_ += 2;
      return op == "<=" ? Comparison::AtMost : Comparison::AtLeast;
    }
    // R<2 or R=2 is told which signs exist; R 2 is told that a comparison is missing.
    if (peek() == '<' || peek() == '>' || peek() == '=')
      refuse("the comparison is <= or >=");
    refuse("a comparison, <= or >=, follows the figure");
  }

  double number() {
    // Takes everything to the end as one word and leaves the cursor where it is, so it has to be
    // the last part read.
    const std::string rest = text_.substr(at_);
    std::size_t end = rest.find_last_not_of(" \t");
    const std::string word = end == std::string::npos ? "" : rest.substr(0, end + 1);
    if (word.empty()) refuse("no limit after the comparison");
    const double value =
        question_number(word, std::string(noun_) + " " + quoted_name(text_) + ": the limit");
    if (value < 0)
      refuse("the limit is not negative, not " + word);
    return value;
  }

  const Model &model_;
  const std::string &text_;
  const char *noun_;
  std::size_t at_ = 0;
};

}  // namespace

std::string measure_label(Figure figure, const std::string *name) {
  std::string label(1, kFigureLetters[static_cast<int>(figure)]);
  if (name) {
    label += '(';
    label += grammar_name(*name, ")");
    label += ')';
  }
  return label;
}

Measure response_time_of(const Model &model, std::size_t cls) {
  Measure m;
  m.cls = cls;
  m.label = measure_label(Figure::ResponseTime, &model.classes().at(cls).name);
  return m;
}

double question_number(const std::string &word, const std::string &place) {
  double value = 0;
  if (!read_number(word, value))
    throw SizingError(place + " " + quoted_name(word) + " is not a number");
  // Checked here because a NaN would pass number()'s test for a negative limit, every comparison
  // with it being false.
  if (!std::isfinite(value)) throw SizingError(place + " is a finite number, not " + word);
  return value;
}

std::string question_name(const std::string &part, const std::string &place) {
  try {
    return name_of_part(part);
  } catch (const NameError &e) {
    throw SizingError(place + ": the quoted name: " + e.what());
  }
}

std::vector<double> range_values(const WhatIf &what_if, const Range &range,
                                 const RangeWords &words, const std::string &place) {
  try {
    return sweep_values(what_if, range, words);
  } catch (const SweepError &e) {
    // Joined with no separator, so `place` must bring its own colon and blank, unlike in
    // question_name().
    throw SizingError(place + e.what());
  }
}

Target parse_target(const Model &model, const std::string &text) {
  return TargetReader(model, text, "target").target();
}

Measure parse_measure(const Model &model, const std::string &text) {
  return TargetReader(model, text, "figure").measure_alone();
}

std::vector<Target> parse_targets(const Model &model, const std::vector<std::string> &texts) {
  if (texts.empty()) throw SizingError("no target given; for example R(class)<=2");
  std::vector<Target> targets;
  for (const std::string &text : texts) targets.push_back(parse_target(model, text));
  return targets;
}

double target_value(const Measure &m, const Result &r) {
  switch (m.figure) {
    case Figure::ResponseTime:
      // Tests whether a class is present, not its index, so class 0 is not mistaken for the
      // system.
      return m.cls ? r.classes[*m.cls].response_time : system_figures(r).response;
    case Figure::Throughput:
      return m.cls ? r.classes[*m.cls].throughput : system_figures(r).throughput;
    case Figure::Utilization:
      return r.stations[m.station].utilization;
    case Figure::QueueLength:
      return r.stations[m.station].queue_length;
  }
  return 0;
}

double target_value(const Measure &m, const PopulationPoint &p) {
  switch (m.figure) {
    case Figure::ResponseTime: return p.response_time;
    case Figure::Throughput: return p.throughput;
    case Figure::Utilization: return p.utilization[m.station];
    case Figure::QueueLength: return p.queue_length[m.station];
  }
  return 0;
}

double target_value(const Measure &m, const SweepRow &row) {
  switch (m.figure) {
    case Figure::ResponseTime:
      return m.cls ? row.response_time[*m.cls] : system_figures(row.throughput, row.jobs).response;
    case Figure::Throughput:
      return m.cls ? row.throughput[*m.cls] : system_figures(row.throughput, row.jobs).throughput;
    case Figure::Utilization:
      return row.utilization[m.station];
    case Figure::QueueLength:
      return row.queue_length[m.station];
  }
  return 0;
}

double target_excess(const Target &t, double value) {
  // A refused row's NaN becomes an infinite excess, which fails the target and ranks above any
  // finite miss; a NaN could not be ordered.
  if (std::isnan(value)) return std::numeric_limits<double>::infinity();
  // Positive means missed whichever way the target points: R<=2 at 2.5 gives 0.5, X>=40 at 45
  // gives -5, and a figure exactly on its limit gives 0 and holds.
  return t.comparison == Comparison::AtMost ? value - t.limit : t.limit - value;
}

}  // namespace vorn::v2::studio
