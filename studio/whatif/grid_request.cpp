// grid_request.cpp - an axis word split into a sweep request.
#include "whatif/grid_request.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace vorn {
namespace {

// Turns one axis text such as servers:CPU=1..8:1 into a GridAxis. plan_axis() cuts it at the last
// equals sign; read_what() fills the request's names from the left side and read_values() its
// range or values from the right. plan_sweep() then resolves the request against the model, given
// words that carry the axis flag for its messages. Text that cannot be read here is refused with a
// SweepError naming that flag.
[[noreturn]] void refuse(const std::string &problem) { throw SweepError(problem); }

// The whole text as a number, or a message naming `flag`.
double number(const std::string &text, const std::string &flag, const std::string &part) {
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // strtod() skips leading spaces and stops at the first character it cannot use, so the space
  // test and the end test together demand that the number fill the text. ERANGE refuses values out
  // of a double's range.
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE ||
      std::isspace(static_cast<unsigned char>(text[0])))
    refuse(flag + ": " + part + " \"" + text + "\" is not a number");
  return value;
}

std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    // For the last part, at is npos and substr() clamps the length to the end. Empty parts are
    // kept, so "1,,2" reaches number() with an empty text and is refused.
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// FROM..TO[:STEP] into the range, V1,V2,... into the values.
void read_values(SweepRequest &r, const std::string &text, const std::string &flag) {
  const std::size_t dots = text.find("..");
  if (dots == std::string::npos) {
    std::vector<double> values;
    for (const std::string &v : split(text, ',')) values.push_back(number(v, flag, "value"));
    r.values = values;
    return;
  }
  const std::string from = text.substr(0, dots), rest = text.substr(dots + 2);
  const std::size_t colon = rest.find(':');
  r.range.from = number(from, flag, "from");
  // Without a colon this takes all of rest and step keeps its default: 1..8 sets from and to,
  // 1..8:2 also a step of 2.
  r.range.to = number(rest.substr(0, colon), flag, "to");
  if (colon != std::string::npos) r.range.step = number(rest.substr(colon + 1), flag, "step");
}

// Exactly `count` names after the kind word, none empty.
std::vector<std::string> names(const std::string &text, std::size_t count, const std::string &flag,
                               const char *form) {
  std::vector<std::string> parts = split(text, ':');
  bool empty = false;
  for (const std::string &p : parts) empty = empty || p.empty();
  if (parts.size() != count || empty) refuse(flag + " takes " + form + "=VALUES, not \"" + text + "\"");
  return parts;
}

void read_what(SweepRequest &r, const std::string &what, const std::string &flag) {
  const std::size_t colon = what.find(':');
  // The kind word wins over a stream of the same name: a bare servers is refused for its missing
  // node.
  const std::string kind = what.substr(0, colon);
  const std::string rest = colon == std::string::npos ? "" : what.substr(colon + 1);
  if (kind == "servers") {
    r.servers = names(rest, 1, flag, "servers:NODE")[0];
  } else if (kind == "service" || kind == "demand") {
    const std::vector<std::string> n =
        names(rest, 2, flag, kind == "service" ? "service:NODE:STREAM" : "demand:NODE:STREAM");
    r.station = n[0];
    r.cls = n[1];
    r.demand = kind == "demand";
  } else if (kind == "think") {
    r.think = names(rest, 1, flag, "think:STREAM")[0];
  } else if (kind == "mix") {
    const std::vector<std::string> n = names(rest, 2, flag, "mix:S1,S2:TOTAL");
    // Stays the pair S1,S2 as one text; only the total is read as a number here.
    r.mix = n[0];
    r.total = number(n[1], flag, "total");
  } else if (colon == std::string::npos && !what.empty()) {
    r.cls = what;
  } else {
    refuse(flag + ": unknown axis \"" + what +
           "\" (STREAM, servers:NODE, service:NODE:STREAM, demand:NODE:STREAM, "
           "mix:S1,S2:TOTAL or think:STREAM)");
  }
}

}  // namespace

GridAxis plan_axis(const Model &model, const std::string &text, const std::string &flag,
                   const std::string &source) {
  // The last equals sign, as values hold none but a name may: a=b=1,2 is stream a=b with values 1
  // and 2.
  const std::size_t equals = text.rfind('=');
  if (equals == std::string::npos || equals + 1 == text.size())
    refuse(flag + " takes WHAT=VALUES (users=1..200, servers:CPU=1..8:1, users=1,5,10), not \"" +
           text + "\"");
  SweepRequest request;
  read_what(request, text.substr(0, equals), flag);
  read_values(request, text.substr(equals + 1), flag);
  const std::string at = flag + " ";
  const SweepWords words{.cls = flag + " STREAM", .station = flag + " service:NODE",
                         .demand = flag + " demand", .servers = flag + " servers",
                         .mix = flag + " mix", .total = flag + " TOTAL",
                         .think = flag + " think", .from = at + "from", .to = at + "to", .step = at + "step", .values = flag + " values",
                         .class_noun = "stream", .class_nouns = "streams",
                         .station_noun = "node", .source = source,
                         .help = " (see vorn sweep --help)", .what_if = ""};
  const SweepPlan plan = plan_sweep(model, request, words);
  return {plan.what_if, plan.values};
}

}  // namespace vorn
