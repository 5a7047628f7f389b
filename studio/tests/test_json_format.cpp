// test_json_format.cpp - the model-file reader: every kind of mistake gives
// its exact one-line message, and good files give the model they describe,
// in the general form and in the classic form the library's C calls take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "text/json_text.h"
#include "VORN_Lib.h"
#include "classic_solve.h"
#include "document/engine_model.h"
#include "document/json_format.h"
#include "text/table.h"

namespace {

using vorn::studio::ModelError;
using vorn::studio::ModelFile;
using vorn::studio::parse_model;
using vorn::studio::read_model_file;

// A closed model with every optional part present; cases below edit it.
const std::string kClosed = R"({
  "model": "Central server",
  "units": {"work": "Job", "time": "Sec"},
  "nodes": [{"name": "CPU", "sched": "FCFS"}, {"name": "Disk", "sched": "PSHR"}],
  "streams": [{"name": "users", "class": "TERM", "population": 20, "think": 5.0}],
  "demands": [{"node": "CPU", "stream": "users", "demand": 0.2},
              {"node": "Disk", "stream": "users", "demand": 0.3}],
  "method": "APPROX"
})";

// An open model giving demands as visits and service times, without units.
const std::string kOpen = R"({
  "model": "Open",
  "nodes": [{"name": "CPU", "sched": "FCFS"}, {"name": "Delay", "sched": "ISRV"}],
  "streams": [{"name": "t1", "class": "TRANS", "rate": 0.5},
              {"name": "t2", "class": "TRANS", "rate": 0.3}],
  "demands": [{"node": "CPU", "stream": "t1", "visits": 4, "service": 0.1},
              {"node": "Delay", "stream": "t2", "visits": 2, "service": 0.25}],
  "method": "CANON"
})";

// `text` with its one occurrence of `from` replaced by `to`.
std::string edit(const std::string &text, const std::string &from,
                 const std::string &to) {
  // Both checks are non-fatal: a pattern that is missing or appears twice marks the test as failed
  // and names the pattern, but the helper still returns a text. Insisting on one occurrence keeps
  // each case honest, because an edit that silently changed nothing, or changed the wrong place,
  // would test another mistake than the one its label states.
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "no " << from;
  // The second search starts one byte after the first hit, so overlapping occurrences count too.
  // When the first search missed, at + 1 wraps round to 0 and the whole text is searched again,
  // which finds nothing, so only the check above fails.
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "two " << from;
  // Without this return, at + from.size() would wrap round in the last line and a stray tail of
  // the text would be appended after the replacement.
  if (at == std::string::npos) return text;
  return text.substr(0, at) + to + text.substr(at + from.size());
}

// A number as JSON text that reads back as the same double.
std::string vorn_number(double value) {
  // Seventeen significant digits are enough to bring any finite double back unchanged; the
  // stream's default of six would not be. 0.1 comes out as 0.10000000000000001 and 0.5 stays 0.5,
  // since the default float format drops trailing zeros.
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

// The count is of copies, not bytes: repeat("é", 30) is 60 bytes in UTF-8, which matters where
// expected messages cut text at a byte limit. A count of 0 gives the empty string.
std::string repeat(const std::string &text, size_t count) {
  std::string out;
  while (count-- > 0) out += text;
  return out;
}

// A list of `count` JSON objects made by `make` from each index.
template <typename Make>
std::string json_list(size_t count, Make make) {
  // Commas go before each item but the first, so a count of 0 gives "[]" and no trailing comma can
  // arise. `make` has to return a std::string, because the separator in front of it is a plain
  // character pointer and cannot be joined to another one.
  std::string out = "[";
  for (size_t i = 0; i < count; i++) out += (i ? ", " : "") + make(i);
  return out + "]";
}

// The index in each name (n0, n1, ...) keeps the names distinct, so a long list can fail on its
// length but not on a duplicate name.
std::string node_list(size_t count) {
  return json_list(count, [](size_t i) {
    return R"({"name": "n)" + std::to_string(i) + R"(", "sched": "FCFS"})";
  });
}

// Names are s0, s1, ... for the same reason as in node_list. Each entry carries a population and
// no think time or rate, so the text fits BATCH and TERM; a TRANS class would be refused for
// having a population.
std::string stream_list(size_t count, const std::string &cls = "BATCH") {
  // Capturing `cls` by reference is fine here because json_list calls the lambda before it returns
  // and does not keep it.
  return json_list(count, [&](size_t i) {
    return R"({"name": "s)" + std::to_string(i) + R"(", "class": ")" + cls +
           R"(", "population": 2})";
  });
}

// These three constants repeat parts of kClosed byte for byte, including the line break and
// indentation inside the demands, because edit() looks them up as plain text. A change to the
// layout of kClosed has to be made here too, or the edits that use them report a missing pattern.
const std::string kNodesLine =
    R"("nodes": [{"name": "CPU", "sched": "FCFS"}, {"name": "Disk", "sched": "PSHR"}])";
const std::string kStreamsLine =
    R"("streams": [{"name": "users", "class": "TERM", "population": 20, "think": 5.0}])";
const std::string kDemandsLines =
    R"("demands": [{"node": "CPU", "stream": "users", "demand": 0.2},
              {"node": "Disk", "stream": "users", "demand": 0.3}])";

// kClosed with other streams and no demands (which solving, not reading,
// would refuse).
std::string closed_with(const std::string &streams,
                        const std::string &method = "APPROX") {
  // The demands are emptied because they name the class "users", which the replacement streams
  // need not contain; a leftover demand would be refused as naming an unknown class before the
  // case under test was reached. The method is replaced together with its quotes, so `method` is
  // passed as a bare word.
  return edit(edit(edit(kClosed, kDemandsLines, R"("demands": [])"),
                   kStreamsLine, "\"streams\": " + streams),
              R"("APPROX")", "\"" + method + "\"");
}

// The message a text is refused with, or "(accepted)".
std::string refusal(const std::string &text,
                    const std::optional<vorn::studio::ClassicLimits> &dialect = std::nullopt) {
  // Only ModelError counts as a refusal. Any other exception leaves this helper and fails the
  // running test, so a reader that let a JSON library exception through would be noticed. Without
  // a dialect the general form is read; the classic limits select the classic form.
  try {
    parse_model(text, "model.json", dialect);
  } catch (const ModelError &e) {
    return e.what();
  }
  return "(accepted)";
}

// One row of a refusal table. `what` is shown in the trace when the row fails, which matters
// because many rows share a single EXPECT line.
struct Refused {
  const char *what;
  std::string text;
  std::string message;  // without the leading "model.json: "
};

void expect_refusals(const std::vector<Refused> &cases,
                     const std::optional<vorn::studio::ClassicLimits> &dialect = std::nullopt) {
  // The whole message is compared, not a fragment. A text that is wrongly accepted cannot slip
  // through, since "(accepted)" lacks the "model.json: " prefix that every expected string gets
  // here.
  for (const Refused &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(c.text, dialect), "model.json: " + c.message);
  }
}

TEST(ModelFileSyntax, MalformedJsonNamesLineAndColumn) {
  // The excerpt after "last read" is limited to 40 bytes after its dots. 38 letters x and \q fill
  // that exactly. In the next case 14 times "é" (28 bytes), "!!," (3) and the 8 bytes of <U+000A>
  // make 39: one more byte would be half an "é", so the cut moves to the character boundary. A
  // control character is shown by name and an ill-formed byte as \xFF, which keeps the message
  // printable and on one line.
  expect_refusals({
      {"empty file", "",
       "line 1, column 1: malformed JSON: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {"cut short", "{\n  \"model\": \"m\",\n",
       "line 3, column 1: malformed JSON: syntax error while parsing object "
       "key - unexpected end of input; expected string literal"},
      {"trailing comma", edit(kClosed, R"("PSHR"}])", R"("PSHR"},])"),
       "line 4, column 81: malformed JSON: syntax error while parsing value "
       "- unexpected ']'; expected '[', '{', or a literal"},
      {"bare word", edit(kClosed, R"("APPROX")", "APPROX"),
       "line 8, column 13: malformed JSON: syntax error while parsing value "
       "- invalid literal; last read: '\"method\": A'"},
      {"newline inside a string",
       edit(kClosed, "Central server", "Central\nserver"),
       "line 2, column 20: malformed JSON: syntax error while parsing value "
       "- invalid string: control character U+000A (LF) must be escaped to "
       "\\u000A or \\n; last read: '\"Central<U+000A>'"},
      {"long text before the mistake is cut short",
       edit(kClosed, R"("Central server")",
            R"("é)" + repeat("x", 99) + R"(\q")"),
       "line 2, column 115: malformed JSON: syntax error while parsing value "
       "- invalid string: forbidden character after backslash; last read: "
       "'..." +
           repeat("x", 38) + R"(\q')"},
      {"long text cut between characters",
       edit(kClosed, R"("Central server")", R"("x)" + repeat("é", 30) + "!!"),
       "line 2, column 77: malformed JSON: syntax error while parsing value "
       "- invalid string: control character U+000A (LF) must be escaped to "
       "\\u000A or \\n; last read: '..." +
           repeat("é", 14) + "!!,<U+000A>'"},
      {"a byte that is not UTF-8 is shown escaped",
       edit(kClosed, "Central server", "Central\xff server"),
       "line 2, column 20: malformed JSON: syntax error while parsing value "
       "- invalid string: ill-formed UTF-8 byte; last read: '\"Central\\xFF'"},
      {"number too large", edit(kClosed, "20,", "1e400,"),
       "line 5, column 68: malformed JSON: number overflow parsing '1e400'"},
      {"second document", kClosed + "\n{}",
       "line 10, column 1: malformed JSON: syntax error while parsing value "
       "- unexpected '{'; expected end of input"},
      {"comment", "// model\n" + kClosed,
       "line 1, column 1: malformed JSON: syntax error while parsing value - "
       "invalid literal; last read: '/'"},
  });
}

// A plain JSON parse would keep one of the two values and drop the other without a word, so
// repeated keys have to be noticed while parsing. This comes before the check for unknown keys: "x
// y" is no known member, yet the message is about the repeated key inside it.
TEST(ModelFileSyntax, KeyGivenTwiceInOneObject) {
  // The place is built from object keys and array indexes, with a key such as "x y" written in
  // quoted brackets. A long path keeps its innermost 60 steps: the last case nests 100 objects
  // under "a", and the expected text has 59 times "a." and a final "a" after the dots.
  expect_refusals({
      {"top level",
       edit(kClosed, R"("method": "APPROX")",
            R"("method": "APPROX", "method": "EXACT")"),
       R"((top level): duplicate key "method")"},
      {"in a stream",
       edit(kClosed, R"("think": 5.0)", R"("think": 5.0, "think": 6)"),
       R"(streams[0]: duplicate key "think")"},
      {"inside an unknown member",
       edit(kClosed, R"("method")", R"("x y": [{"": 1, "": 2}], "method")"),
       R"(["x y"][0]: duplicate key "")"},
      {"deep inside, where only the innermost steps are named",
       edit(kClosed, R"("method")",
            R"("x": )" + repeat(R"({"a": )", 100) + R"({"k": 1, "k": 2})" +
                repeat("}", 100) + R"(, "method")"),
       "..." + repeat("a.", 59) + R"(a: duplicate key "k")"},
  });
}

// Unknown keys are looked for before missing ones: renaming "population" to "pop" leaves the TERM
// stream without a population, but the message names "pop", which points at the typing mistake
// itself.
TEST(ModelFileShape, ClassicTopLevelAndUnknownKeys) {
  expect_refusals({
      {"array", "[]", "(top level): expected an object"},
      {"string", R"("model")", "(top level): expected an object"},
      {"top-level key",
       edit(kClosed, R"("method")", R"("solver": 1, "method")"),
       R"((top level): unknown key "solver" (allowed: model, units, nodes, streams, demands, method))"},
      {"key names are case-sensitive",
       edit(kClosed, R"("method")", R"("Method")"),
       R"((top level): unknown key "Method" (allowed: model, units, nodes, streams, demands, method))"},
      {"unit key", edit(kClosed, R"("Sec"})", R"("Sec", "mass": "kg"})"),
       R"(units: unknown key "mass" (allowed: work, time))"},
      {"node key", edit(kClosed, R"("PSHR"})", R"("PSHR", "servers": 2})"),
       R"(nodes[1]: unknown key "servers" (allowed: name, sched))"},
      {"stream key", edit(kClosed, R"("population")", R"("pop")"),
       R"(streams[0]: unknown key "pop" (allowed: name, class, population, think, rate))"},
      {"demand key",
       edit(kClosed, R"("demand": 0.3)", R"("demand": 0.3, "visit": 1)"),
       R"(demands[1]: unknown key "visit" (allowed: node, stream, demand, visits, service, rates))"},
      {"key shown escaped and cut short",
       edit(kClosed, R"("method")",
            R"("a\"b\nc)" + std::string(60, '_') + R"(": 1, "method")"),
       R"((top level): unknown key "a\"b\u000ac)" + std::string(35, '_') +
           R"("... (allowed: model, units, nodes, streams, demands, method))"},
  }, vorn::classic::limits());
}

// What is missing depends on the class: TERM and BATCH need a population, TRANS needs a rate. The
// "demands" case has empty node and stream lists as well, which the classic form also refuses, so
// it shows that missing top-level keys are reported before list sizes.
TEST(ModelFileShape, ClassicMissingKeys) {
  // A demand entry with neither form is told about both, while one that has half of the visits and
  // service pair is told which half is absent. When a member is removed its comma is removed with
  // it, otherwise the text would fail as malformed JSON and not reach this check.
  expect_refusals({
      {"model", edit(kClosed, "\"model\": \"Central server\",", ""),
       R"((top level): missing key "model")"},
      {"nodes", edit(kClosed, kNodesLine + ",", ""),
       R"((top level): missing key "nodes")"},
      {"streams", edit(kClosed, kStreamsLine + ",", ""),
       R"((top level): missing key "streams")"},
      {"demands",
       R"({"model": "m", "nodes": [], "streams": [], "method": "EXACT"})",
       R"((top level): missing key "demands")"},
      {"method", edit(kClosed, ",\n  \"method\": \"APPROX\"", ""),
       R"((top level): missing key "method")"},
      {"node name", edit(kClosed, R"({"name": "Disk", )", "{"),
       R"(nodes[1]: missing key "name")"},
      {"node discipline", edit(kClosed, R"(, "sched": "PSHR")", ""),
       R"(nodes[1]: missing key "sched")"},
      {"stream name", edit(kClosed, R"("name": "users", )", ""),
       R"(streams[0]: missing key "name")"},
      {"stream class", edit(kClosed, R"("class": "TERM", )", ""),
       R"(streams[0]: missing key "class")"},
      {"terminal population", edit(kClosed, R"("population": 20, )", ""),
       R"(streams[0]: missing key "population")"},
      {"batch population",
       edit(kClosed, R"("class": "TERM", "population": 20, "think": 5.0)",
            R"("class": "BATCH")"),
       R"(streams[0]: missing key "population")"},
      {"transaction rate", edit(kOpen, R"(, "rate": 0.3)", ""),
       R"(streams[1]: missing key "rate")"},
      {"demand node", edit(kClosed, R"("node": "Disk", )", ""),
       R"(demands[1]: missing key "node")"},
      {"demand stream",
       edit(kClosed, R"("node": "Disk", "stream": "users", )",
            R"("node": "Disk", )"),
       R"(demands[1]: missing key "stream")"},
      {"no demand at all", edit(kClosed, R"(, "demand": 0.3)", ""),
       R"(demands[1]: missing key "demand" (or "visits" and "service"))"},
      {"visits without service", edit(kOpen, R"(, "service": 0.25)", ""),
       R"(demands[1]: missing key "service")"},
      {"service without visits", edit(kOpen, R"("visits": 2, )", ""),
       R"(demands[1]: missing key "visits")"},
  }, vorn::classic::limits());
}

// No value is converted to the type that is wanted: "20" and true are not numbers, and null is
// neither a number nor a string. An explicit null is therefore not the same as leaving an optional
// key such as "think" or "work" out, which gives the default.
TEST(ModelFileShape, WrongTypes) {
  expect_refusals({
      {"model name", edit(kClosed, R"("Central server")", "5"),
       "model: expected a string"},
      {"units", edit(kClosed, R"({"work": "Job", "time": "Sec"})", R"("Job")"),
       "units: expected an object"},
      {"work unit", edit(kClosed, R"("Job")", "null"),
       "units.work: expected a string"},
      {"nodes", edit(kClosed, kNodesLine, R"("nodes": {"name": "CPU"})"),
       "nodes: expected an array"},
      {"node", edit(kClosed, R"({"name": "CPU", "sched": "FCFS"})", R"("CPU")"),
       "nodes[0]: expected an object"},
      {"discipline", edit(kClosed, R"("PSHR")", "3"),
       "nodes[1].sched: expected a string"},
      {"streams", edit(kClosed, kStreamsLine, R"("streams": "users")"),
       "streams: expected an array"},
      {"class", edit(kClosed, R"("TERM")", R"(["TERM"])"),
       "streams[0].class: expected a string"},
      {"population as text", edit(kClosed, "20,", R"("20",)"),
       "streams[0].population: expected a number"},
      {"population as boolean", edit(kClosed, "20,", "true,"),
       "streams[0].population: expected a number"},
      {"think time", edit(kClosed, "5.0", "null"),
       "streams[0].think: expected a number"},
      {"rate", edit(kOpen, "0.5", "{}"), "streams[0].rate: expected a number"},
      {"demands", edit(kClosed, kDemandsLines, R"("demands": {"CPU": 0.2})"),
       "demands: expected an array"},
      {"demand entry",
       edit(kClosed, R"({"node": "CPU", "stream": "users", "demand": 0.2})",
            "0.2"),
       "demands[0]: expected an object"},
      {"demand node", edit(kClosed, R"("node": "Disk")", R"("node": 1)"),
       "demands[1].node: expected a string"},
      {"demand stream",
       edit(kClosed, R"("node": "Disk", "stream": "users")",
            R"("node": "Disk", "stream": false)"),
       "demands[1].stream: expected a string"},
      {"demand", edit(kClosed, "0.3}", R"("0.3"})"),
       "demands[1].demand: expected a number"},
      {"visits", edit(kOpen, "4,", "[4],"),
       "demands[0].visits: expected a number"},
      {"service", edit(kOpen, "0.25", "false"),
       "demands[1].service: expected a number"},
      {"method", edit(kClosed, R"("APPROX")", R"(["APPROX"])"),
       "method: expected a string"},
  });
}

// Two kinds of lower bound are covered. A population or rate has to be above zero, while think
// time, demand, visits and service may be zero. Negative zero compares equal to zero, so it fails
// as a population, yet the same value is accepted as a demand in LimitsAreInclusive.
TEST(ModelFileValues, NumbersOutOfRange) {
  expect_refusals({
      {"zero population", edit(kClosed, "20,", "0,"),
       "streams[0].population: must be greater than 0"},
      {"negative population", edit(kClosed, "20,", "-0.5,"),
       "streams[0].population: must be greater than 0"},
      {"negative zero population", edit(kClosed, "20,", "-0.0,"),
       "streams[0].population: must be greater than 0"},
      {"zero rate", edit(kOpen, "0.5", "0"),
       "streams[0].rate: must be greater than 0"},
      {"negative rate", edit(kOpen, "0.3", "-1"),
       "streams[1].rate: must be greater than 0"},
      {"negative think time", edit(kClosed, "5.0", "-1e-9"),
       "streams[0].think: must not be negative"},
      {"negative demand", edit(kClosed, "0.3}", "-0.3}"),
       "demands[1].demand: must not be negative"},
      {"negative visits", edit(kOpen, "4,", "-4,"),
       "demands[0].visits: must not be negative"},
      {"negative service", edit(kOpen, "0.25", "-0.25"),
       "demands[1].service: must not be negative"},
  });
}

// Words and names are matched with regard to case, so "pshr" and "disk" are both unknown. The
// place in the message uses the file's own keys (nodes, streams), whereas the sentence after it
// speaks of stations and classes.
TEST(ModelFileValues, ClassicUnknownNamesListTheChoices) {
  // The long name shows the 40-byte limit on quoted names again: "a" and 19 times "é" are 39
  // bytes, and a twentieth "é" would need two more, so the name is cut at 39.
  expect_refusals({
      {"discipline", edit(kClosed, R"("PSHR")", R"("pshr")"),
       R"(nodes[1].sched: unknown discipline "pshr" (expected ISRV, FCFS, PSHR or LCFS))"},
      {"class", edit(kClosed, R"("TERM")", R"("CLOSED")"),
       R"(streams[0].class: unknown kind "CLOSED" (expected TERM, BATCH or TRANS))"},
      {"method", edit(kClosed, R"("APPROX")", R"("MVA")"),
       R"(method: unknown method "MVA" (expected EXACT, APPROX or CANON))"},
      {"node of a demand",
       edit(kClosed, R"("node": "Disk")", R"("node": "disk")"),
       R"(demands[1].node: unknown station "disk")"},
      {"long name cut short between characters",
       edit(kClosed, R"("node": "Disk")",
            R"("node": "a)" + repeat("é", 30) + "\""),
       R"(demands[1].node: unknown station "a)" + repeat("é", 19) + R"("...)"},
      {"stream of a demand",
       edit(kClosed, R"("node": "Disk", "stream": "users")",
            R"("node": "Disk", "stream": "admins")"),
       R"(demands[1].stream: unknown class "admins")"},
  }, vorn::classic::limits());
}

// A clash is reported at the later entry, with the earlier one in brackets. For demands the pair
// of class and station has to be unique, so one class may appear at several stations and one
// station may serve several classes.
TEST(ModelFileValues, DuplicateNamesAndDemands) {
  // In the first two cases the edits also leave demands that name a node or stream which no longer
  // exists. The duplicate name is still what is reported, because the lists of nodes and streams
  // are checked before the demands refer to them.
  expect_refusals({
      {"node name", edit(kClosed, R"("Disk", "sched")", R"("CPU", "sched")"),
       R"(nodes[1].name: duplicate station name "CPU" (also nodes[0]))"},
      {"stream name",
       edit(kClosed, kStreamsLine,
            R"("streams": [{"name": "u", "class": "TERM", "population": 20},
                           {"name": "v", "class": "BATCH", "population": 1},
                           {"name": "u", "class": "BATCH", "population": 2}])"),
       R"(streams[2].name: duplicate class name "u" (also streams[0]))"},
      {"demand of one stream at one node",
       edit(kClosed, R"("node": "Disk")", R"("node": "CPU")"),
       R"(demands[1]: second demand of class "users" at station "CPU" (first at demands[0]))"},
  });
}

// A face that has just renamed a row hears of the clash at that row, and
// of the other row as the one that also holds the name; a rename to a free
// name and a clash of two rows it did not rename read as before.
TEST(ModelFileValues, DuplicateNameSaidAtTheRowJustRenamed) {
  // Here streams[1] and streams[2] share the name "v" and streams[0] is not involved, so the same
  // text can be parsed as if any one of the three had just been renamed.
  const std::string three = edit(kClosed, kStreamsLine,
      R"("streams": [{"name": "u", "class": "TERM", "population": 20},
                     {"name": "v", "class": "BATCH", "population": 1},
                     {"name": "v", "class": "BATCH", "population": 2}])");
  const std::string nodes = edit(kClosed, R"("Disk", "sched")", R"("CPU", "sched")");
  // `edited` is the path of the name that was just changed, written as it appears in messages.
  // Unlike the rows of Refused, `message` holds the full text with the file name.
  struct Case {
    std::string text, edited, message;
  } cases[] = {
      {three, "streams[1].name",
       R"(model.json: streams[1].name: duplicate class name "v" (also streams[2]))"},
      {three, "streams[2].name",
       R"(model.json: streams[2].name: duplicate class name "v" (also streams[1]))"},
      {three, "streams[0].name",
       R"(model.json: streams[2].name: duplicate class name "v" (also streams[1]))"},
      {nodes, "nodes[0].name",
       R"(model.json: nodes[0].name: duplicate station name "CPU" (also nodes[1]))"},
      {nodes, "streams[1].name",
       R"(model.json: nodes[1].name: duplicate station name "CPU" (also nodes[0]))"},
  };
  // The first two cases give mirrored messages for the same text, depending on which of the
  // clashing rows was edited. In the third and fifth the edited path is not one of the clashing
  // rows, so the later row is blamed as parse_model would do.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.edited);
    try {
      vorn::studio::parse_edited_model(c.text, "model.json", c.edited);
      // This failure is non-fatal, so the remaining cases still run when one text is accepted.
      ADD_FAILURE() << "accepted";
    } catch (const ModelError &e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // For a model without mistakes the edited path must make no difference: both ways of reading are
  // compared through the text they write, which covers the whole document at once.
  EXPECT_EQ(vorn::studio::model_file_json(vorn::studio::parse_edited_model(kClosed, "model.json", "nodes[0].name")),
            vorn::studio::model_file_json(parse_model(kClosed, "model.json")));
}

// The classic form allows 23 bytes for a name and 9 for a unit. Length is measured in UTF-8 bytes:
// the German word here has 22 characters, but two of them take two bytes each, which makes 24. The
// accepted neighbours, one byte shorter, are in LimitsAreInclusive.
TEST(ModelFileValues, ClassicNamesThatDoNotFit) {
  expect_refusals({
      {"model name of 24 bytes",
       edit(kClosed, "Central server", "Central server 123456789"),
       "model: longer than 23 bytes"},
      {"node name counted in bytes",
       edit(kClosed, R"("Disk", "sched")",
            R"("Überlastungsplättchens", "sched")"),
       "nodes[1].name: longer than 23 bytes"},
      {"stream name of 24 bytes",
       edit(kClosed, R"("name": "users")",
            R"("name": "abcdefghijklmnopqrstuvwx")"),
       "streams[0].name: longer than 23 bytes"},
      {"work unit of 10 bytes", edit(kClosed, R"("Job")", R"("Transactio")"),
       "units.work: longer than 9 bytes"},
      {"empty model name", edit(kClosed, R"("Central server")", R"("")"),
       "model: must not be empty"},
      {"empty node name", edit(kClosed, R"("CPU", "sched")", R"("", "sched")"),
       "nodes[0].name: must not be empty"},
      {"empty time unit", edit(kClosed, R"("Sec")", R"("")"),
       "units.time: must not be empty"},
      {"tab in a stream name",
       edit(kClosed, R"("name": "users")", R"("name": "us\ters")"),
       "streams[0].name: contains a control character"},
      {"NUL in a node name",
       edit(kClosed, R"("CPU", "sched")", R"("CPU\u0000", "sched")"),
       "nodes[0].name: contains a control character"},
      {"DEL in the model name",
       edit(kClosed, "Central server", "Central\\u007f"),
       "model: contains a control character"},
  }, vorn::classic::limits());
}

// Giving the key is the mistake, whatever its value: "think": 0 is refused for a TRANS class even
// though zero is also what the model holds when the key is absent. These rules are checked here in
// the general form, which has them as well.
TEST(ModelFileValues, KeysThatDoNotApplyToTheClass) {
  expect_refusals({
      {"rate of a terminal stream",
       edit(kClosed, R"("think": 5.0)", R"("think": 5.0, "rate": 1)"),
       R"(streams[0]: key "rate" does not apply to a TERM class)"},
      {"think time of a batch stream", edit(kClosed, R"("TERM")", R"("BATCH")"),
       R"(streams[0]: key "think" does not apply to a BATCH class)"},
      {"population of a transaction stream",
       edit(kOpen, R"("rate": 0.3)", R"("rate": 0.3, "population": 1)"),
       R"(streams[1]: key "population" does not apply to a TRANS class)"},
      {"think time of a transaction stream",
       edit(kOpen, R"("rate": 0.5)", R"("think": 0, "rate": 0.5)"),
       R"(streams[0]: key "think" does not apply to a TRANS class)"},
  });
}

// The first demand entry sets the form and later entries are measured against it, so the message
// names demands[0] as the other side of the conflict.
TEST(ModelFileValues, OneDemandFormPerModel) {
  // A "demand" next to a lone "service" counts as mixing the forms. It is not reported as a
  // missing "visits", because adding that key would not mend the entry.
  expect_refusals({
      {"visits after a demand",
       edit(kClosed, R"("demand": 0.3)", R"("visits": 10, "service": 0.03)"),
       "demands[1]: gives visits and service, but demands[0] gives a demand; "
       "use one form throughout"},
      {"demand after visits",
       edit(kOpen, R"("visits": 2, "service": 0.25)", R"("demand": 0.5)"),
       "demands[1]: gives a demand, but demands[0] gives visits and service; "
       "use one form throughout"},
      {"both forms in one entry",
       edit(kOpen, R"("visits": 2,)", R"("demand": 0.5, "visits": 2,)"),
       R"(demands[1]: give "demand" or "visits" with "service", not both forms)"},
      {"demand with a service time alone",
       edit(kClosed, "0.3}", R"(0.3, "service": 1})"),
       R"(demands[1]: give "demand" or "visits" with "service", not both forms)"},
  });
}

// In the classic form EXACT and APPROX take closed classes only and CANON open ones only, and the
// first stream that does not fit is named. EXACT has two limits of its own: at most 3 classes, and
// populations of at most 1000.
TEST(ModelFileValues, ClassicMethodMustFitTheStreams) {
  // The population limit applies to the value rounded up: 1000.25 becomes 1001 and is refused,
  // while 999.5 becomes 1000 and is accepted in LimitsAreInclusive.
  const std::string exact = edit(kClosed, R"("APPROX")", R"("EXACT")");
  expect_refusals({
      {"approximate with an open stream",
       edit(kOpen, R"("CANON")", R"("APPROX")"),
       "method: APPROX needs closed classes (TERM or BATCH), but streams[0] is "
       "TRANS"},
      {"exact with an open stream among closed ones",
       closed_with(R"([{"name": "u", "class": "TERM", "population": 2},
                       {"name": "t", "class": "TRANS", "rate": 1}])",
                   "EXACT"),
       "method: EXACT needs closed classes (TERM or BATCH), but streams[1] is "
       "TRANS"},
      {"canonical with a closed stream",
       edit(kOpen, R"({"name": "t2", "class": "TRANS", "rate": 0.3})",
            R"({"name": "t2", "class": "BATCH", "population": 3})"),
       "method: CANON needs open classes (TRANS), but streams[1] is BATCH"},
      {"exact with four streams", closed_with(stream_list(4), "EXACT"),
       "method: EXACT takes at most 3 classes, but the model has 4"},
      {"exact population rounding up past 1000", edit(exact, "20,", "1000.25,"),
       "streams[0].population: EXACT takes populations of at most 1000 "
       "(rounded up)"},
  }, vorn::classic::limits());
}

// Each list needs at least one entry and is refused one past its upper limit, with 1001 nodes and
// 31 streams. The demands of kClosed are left in place although most of these edits remove the
// names they use, since the list sizes are reported before demands are looked at.
TEST(ModelFileValues, ClassicListSizes) {
  expect_refusals({
      {"no nodes", edit(kClosed, kNodesLine, R"("nodes": [])"),
       "nodes: must hold at least one station"},
      {"no streams", edit(kClosed, kStreamsLine, R"("streams": [])"),
       "streams: must hold at least one class"},
      {"too many nodes",
       edit(kClosed, kNodesLine, "\"nodes\": " + node_list(1001)),
       "nodes: more than 1000 stations"},
      {"too many streams",
       edit(kClosed, kStreamsLine, "\"streams\": " + stream_list(31)),
       "streams: more than 30 classes"},
  }, vorn::classic::limits());
}

// kClosed with two streams visiting CPU, the first node, given as visits
// and service times; `cpu` holds the CPU node's extra keys.
std::string two_streams_at(const std::string &cpu, double service_b,
                           double visits_b = 2) {
  // `cpu` is pasted right after the "sched" value, so it has to start with a comma, as in `,
  // "servers": 3`, or be empty. Stream a has a fixed service time of 0.1 at CPU; passing 0.1 for b
  // makes the two equal and any other value makes them differ. There is no "method" key, which
  // leaves the choice automatic, and that suits the mix of a closed and an open class.
  return R"({
  "model": "m",
  "nodes": [{"name": "CPU", "sched": "FCFS")" + cpu + R"(}, {"name": "Disk", "sched": "PSHR"}],
  "streams": [{"name": "a", "class": "TERM", "population": 4, "think": 1},
              {"name": "b", "class": "TRANS", "rate": 0.5}],
  "demands": [{"node": "Disk", "stream": "a", "visits": 1, "service": 0.3},
              {"node": "CPU", "stream": "a", "visits": 3, "service": 0.1},
              {"node": "CPU", "stream": "b", "visits": )" +
         std::to_string(visits_b) + R"(, "service": )" +
         vorn_number(service_b) + R"(}]
})";
}

// The same mistakes as in the classic tests, read without a dialect. The list of allowed top-level
// keys gives both vocabularies even though this file uses nodes and streams, and the station keys
// now include "servers" and "rates".
TEST(ModelFileGeneral, UnknownKeysAndChoicesListTheGeneralOnes) {
  expect_refusals({
      {"top-level key",
       edit(kClosed, R"("method")", R"("solver": 1, "method")"),
       R"((top level): unknown key "solver" (allowed: model, units, stations (or nodes), classes (or streams), demands, method, tolerance, whatif))"},
      {"node key", edit(kClosed, R"("PSHR"})", R"("PSHR", "server": 2})"),
       R"(nodes[1]: unknown key "server" (allowed: name, sched, servers, rates))"},
      {"method", edit(kClosed, R"("APPROX")", R"("MVA")"),
       R"(method: unknown method "MVA" (expected EXACT, RECAL, APPROX, LINEARIZER, CANON, AUTO, SCA, CL, PRIO-ARRIVAL or MARKOV))"},
  });
}

TEST(ModelFileGeneral, ServersRatesAndToleranceMistakes) {
  // The full text of the CPU node, which cpu_with replaces by the same node with extra keys at its
  // end. It has to match kClosed exactly for edit() to find it.
  const std::string cpu = R"({"name": "CPU", "sched": "FCFS"})";
  auto cpu_with = [&](const std::string &keys) {
    return edit(kClosed, cpu, R"({"name": "CPU", "sched": "FCFS", )" + keys + "}");
  };
  // A server count has to be a whole number from 1 to 1000000, and it excludes a list of rates at
  // the same station. 1e7 is whole but above the cap, so it gets a message of its own. Rates are
  // checked one by one and a bad one is named by its index, as in rates[1]. Tolerance lies
  // strictly between 0 and 1, so both ends are refused, and it is refused with a method that does
  // not use one however sensible its value.
  expect_refusals({
      {"servers at a processor-sharing node",
       edit(kClosed, R"("PSHR"})", R"("PSHR", "servers": 2})"),
       R"(nodes[1]: key "servers" does not apply to a PSHR station (multi-server stations are FCFS))"},
      {"servers at a delay node",
       edit(kOpen, R"("ISRV"})", R"("ISRV", "servers": 2})"),
       R"(nodes[1]: key "servers" does not apply to an ISRV station (multi-server stations are FCFS))"},
      {"no servers", cpu_with(R"("servers": 0)"),
       "nodes[0].servers: must be a whole number of at least 1"},
      {"a fraction of a server", cpu_with(R"("servers": 2.5)"),
       "nodes[0].servers: must be a whole number of at least 1"},
      {"servers as text", cpu_with(R"("servers": "2")"),
       "nodes[0].servers: expected a number"},
      {"too many servers", cpu_with(R"("servers": 1e7)"),
       "nodes[0].servers: must be at most 1000000"},
      {"servers and rates", cpu_with(R"("servers": 2, "rates": [1, 2])"),
       R"(nodes[0]: give "servers" or "rates", not both)"},
      {"rates at a delay node",
       edit(kOpen, R"("ISRV"})", R"("ISRV", "rates": [1, 2]})"),
       R"(nodes[1]: key "rates" does not apply to an ISRV station)"},
      {"rates not a list", cpu_with(R"("rates": 2)"),
       "nodes[0].rates: expected an array"},
      {"no rates", cpu_with(R"("rates": [])"),
       "nodes[0].rates: must hold at least one rate"},
      {"a rate of zero", cpu_with(R"("rates": [1, 0])"),
       "nodes[0].rates[1]: must be greater than 0"},
      {"a rate that is not a number", cpu_with(R"("rates": [1, null])"),
       "nodes[0].rates[1]: expected a number"},
      {"tolerance of an exact method",
       edit(kClosed, R"("APPROX")", R"("EXACT", "tolerance": 1e-8)"),
       R"((top level): key "tolerance" does not apply to the EXACT method (only to AUTO, APPROX, LINEARIZER, SCA and MARKOV))"},
      {"tolerance of RECAL",
       edit(kClosed, R"("APPROX")", R"("RECAL", "tolerance": 1e-8)"),
       R"((top level): key "tolerance" does not apply to the RECAL method (only to AUTO, APPROX, LINEARIZER, SCA and MARKOV))"},
      {"tolerance of the open method",
       edit(kOpen, R"("CANON")", R"("CANON", "tolerance": 1e-8)"),
       R"((top level): key "tolerance" does not apply to the CANON method (only to AUTO, APPROX, LINEARIZER, SCA and MARKOV))"},
      {"tolerance of the priority MVA, which has none",
       edit(kClosed, R"("APPROX")", R"("CL", "tolerance": 1e-8)"),
       R"((top level): key "tolerance" does not apply to the CL method (only to AUTO, APPROX, LINEARIZER, SCA and MARKOV))"},
      {"tolerance of zero",
       edit(kClosed, R"("APPROX")", R"("APPROX", "tolerance": 0)"),
       "tolerance: must be greater than 0 and less than 1"},
      {"tolerance of one",
       edit(kClosed, R"("APPROX")", R"("LINEARIZER", "tolerance": 1)"),
       "tolerance: must be greater than 0 and less than 1"},
      {"tolerance as text",
       edit(kClosed, R"("APPROX")", R"("APPROX", "tolerance": "1e-6")"),
       "tolerance: expected a number"},
      {"open method with a closed stream",
       edit(kOpen, R"({"name": "t2", "class": "TRANS", "rate": 0.3})",
            R"({"name": "t2", "class": "BATCH", "population": 3})"),
       "method: CANON needs open classes (TRANS), but streams[1] is BATCH"},
  });
}

// What the library's C calls refuse but the engine solves.
TEST(ModelFileGeneral, AcceptsWhatOnlyTheEngineSolves) {
  // Accepted here means that the text was read without a ModelError. Nothing is solved, so these
  // cases say what the reader lets through and not what the results are.
  struct Accepted {
    const char *what;
    std::string text;
  };
  const std::string exact = edit(kClosed, R"("APPROX")", R"("EXACT")");
  // At 300 bytes this is far past the classic limit of 23. It replaces the name of the Disk node
  // and also the demand that refers to it, since a changed node name alone would leave that demand
  // with an unknown station.
  const std::string long_name(300, 'n');
  // Several rows are the counterparts of classic refusals: four streams solved exactly, open and
  // closed classes together, 1001 nodes and 31 streams. The three rows with servers use
  // two_streams_at with equal service times at CPU (0.1 and 0.1), with different ones (0.1 and
  // 0.2), and with a different one for a stream whose visits are 0. In the last row a tolerance
  // without a method is fine because the automatic choice takes one.
  const std::vector<Accepted> cases = {
      {"no method", edit(kClosed, ",\n  \"method\": \"APPROX\"", "")},
      {"long names and units",
       edit(edit(edit(edit(kClosed, "Central server", long_name),
                      R"("Disk", "sched")", "\"" + long_name + "\", \"sched\""),
                 R"("node": "Disk")", "\"node\": \"" + long_name + "\""),
            R"("Job")", R"("Transactions")")},
      {"open and closed streams solved exactly",
       closed_with(R"([{"name": "u", "class": "TERM", "population": 2},
                       {"name": "t", "class": "TRANS", "rate": 1}])",
                   "EXACT")},
      {"open and closed streams solved approximately",
       closed_with(R"([{"name": "u", "class": "BATCH", "population": 2},
                       {"name": "t", "class": "TRANS", "rate": 1}])",
                   "LINEARIZER")},
      {"exact with four streams", closed_with(stream_list(4), "EXACT")},
      {"exact population of 5000", edit(exact, "20,", "5000,")},
      {"1001 nodes",
       edit(closed_with(R"([{"name": "u", "class": "BATCH", "population": 1}])"),
            kNodesLine, "\"nodes\": " + node_list(1001))},
      {"31 streams", closed_with(stream_list(31))},
      {"one service time at a multi-server node",
       two_streams_at(R"(, "servers": 3)", 0.1)},
      {"two service times at a multi-server node (the engine approximates)",
       two_streams_at(R"(, "servers": 2)", 0.2)},
      {"a stream that does not visit a multi-server node",
       two_streams_at(R"(, "servers": 3)", 0.7, 0)},
      {"tolerance of the automatic choice",
       edit(kClosed, ",\n  \"method\": \"APPROX\"", R"(, "tolerance": 1e-6)")},
  };
  for (const Accepted &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(c.text), "(accepted)");
  }
}

TEST(ModelFileGeneral, ReadsServersRatesMethodAndTolerance) {
  // The first model leaves the method, the tolerance and the Disk's server count out, so it shows
  // the defaults next to the one value that is given.
  ModelFile m = parse_model(two_streams_at(R"(, "servers": 3)", 0.1),
                            "model.json");
  EXPECT_EQ(m.stations[0].servers, 3);
  EXPECT_TRUE(m.stations[0].rates.empty());
  EXPECT_EQ(m.stations[1].servers, 1);
  EXPECT_EQ(m.method, vorn::Method::Auto);
  // An absent tolerance stays absent in the document and is not filled in with a number, so a
  // reader of the model can tell a default from a choice.
  EXPECT_FALSE(m.tolerance.has_value());

  // Both edits work on kClosed: the Disk gets a list of rates, and the method word is replaced
  // together with a tolerance behind it.
  m = parse_model(edit(edit(kClosed, R"("PSHR"})", R"("PSHR", "rates": [1, 1.5, 2]})"),
                       R"("APPROX")", R"("LINEARIZER", "tolerance": 1e-7)"),
                  "model.json");
  EXPECT_EQ(m.stations[1].rates, (std::vector<double>{1, 1.5, 2}));
  // A station with rates keeps a server count of 1, so the two ways of describing its speed do not
  // get mixed in the document.
  EXPECT_EQ(m.stations[1].servers, 1);
  EXPECT_EQ(m.method, vorn::Method::Linearizer);
  // Comparing the optional with a plain number also checks that it holds a value, since an empty
  // optional is unequal to every number.
  EXPECT_EQ(m.tolerance, 1e-7);
  EXPECT_STREQ(vorn::studio::method_word(m), "LINEARIZER");
}

// kClosed with a preemptive-resume CPU, a head-of-line disk and a second,
// open class of higher priority, solved by `method`.
std::string with_priorities(const std::string &method = "SCA") {
  // The edit of the think time closes the first class after its new priority and opens a second
  // one whose closing brace is part of the replacement, so the surrounding list stays valid.
  // "online" gets no demands, which the reader accepts.
  return edit(edit(edit(edit(kClosed, R"({"name": "CPU", "sched": "FCFS"})",
                             R"({"name": "CPU", "sched": "PRS"})"),
                        R"({"name": "Disk", "sched": "PSHR"})", R"({"name": "Disk", "sched": "HOL"})"),
                   R"("think": 5.0})",
                   R"("think": 5.0, "priority": 1},
              {"name": "online", "class": "TRANS", "rate": 0.5, "priority": 2})"),
              R"("APPROX")", "\"" + method + "\"");
}

TEST(ModelFilePriority, ReadsPriorityStationsClassesAndMethodsAndWritesThemBack) {
  // Each method word has to survive three steps: read into the model, given back by method_word,
  // and written to a file text that reads and writes the same again.
  for (const char *method : {"SCA", "CL", "PRIO-ARRIVAL", "MARKOV"}) {
    SCOPED_TRACE(method);
    const ModelFile m = parse_model(with_priorities(method), "model.json");
    EXPECT_EQ(m.stations[0].kind, vorn::StationKind::PreemptiveResume);
    EXPECT_EQ(m.stations[1].kind, vorn::StationKind::HeadOfLine);
    EXPECT_STREQ(vorn::studio::sched_word(m.stations[0]), "PRS");
    EXPECT_STREQ(vorn::studio::sched_word(m.stations[1]), "HOL");
    EXPECT_EQ(m.classes[0].priority, 1);
    EXPECT_EQ(m.classes[1].priority, 2);
    EXPECT_STREQ(vorn::studio::method_word(m), method);
    const std::string text = vorn::studio::model_file_json(m);
    EXPECT_THAT(text, ::testing::HasSubstr(R"("priority": 2)"));
    // Comparing the second text with the first shows that writing loses nothing that reading
    // needs. It is a stricter test than comparing a few fields, since a dropped key would change
    // the text.
    EXPECT_EQ(vorn::studio::model_file_json(parse_model(text, "back.json")), text);
  }
  // A class of priority 0 is written without one, as before priorities.
  const ModelFile plain = parse_model(kClosed, "model.json");
  EXPECT_EQ(plain.classes[0].priority, 0);
  EXPECT_THAT(vorn::studio::model_file_json(plain), ::testing::Not(::testing::HasSubstr("priority")));
}

TEST(ModelFilePriority, MistakesNameThePlace) {
  // The default method SCA is used for all the edits below; each of them breaks one thing in an
  // otherwise readable model.
  const std::string prs = with_priorities();
  // PRS and HOL stations take neither servers nor rates. A priority is a whole number between
  // -1000000 and 1000000, so negative ones are allowed, while 1.5 fails for its fraction and 1e7
  // for its size, both with the same message.
  expect_refusals({
      {"servers at a priority node", edit(prs, R"("PRS"})", R"("PRS", "servers": 2})"),
       R"(nodes[0]: key "servers" does not apply to a PRS station (multi-server stations are FCFS))"},
      {"rates at a priority node", edit(prs, R"("HOL"})", R"("HOL", "rates": [1, 2]})"),
       R"(nodes[1]: key "rates" does not apply to a HOL station)"},
      {"a fraction", edit(prs, R"("priority": 1})", R"("priority": 1.5})"),
       "streams[0].priority: must be a whole number from -1000000 to 1000000"},
      {"too large", edit(prs, R"("priority": 2})", R"("priority": 1e7})"),
       "streams[1].priority: must be a whole number from -1000000 to 1000000"},
      {"as text", edit(prs, R"("priority": 2})", R"("priority": "high"})"),
       "streams[1].priority: expected a number"},
  });
  // The library's C calls know neither priorities nor priority stations.
  expect_refusals({{"a priority node in a classic file",
                    edit(kClosed, R"("PSHR"})", R"("PRS"})"),
                    R"(nodes[1].sched: unknown discipline "PRS" (expected ISRV, FCFS, PSHR or LCFS))"},
                   {"a priority in a classic file",
                    edit(kClosed, R"("think": 5.0})", R"("think": 5.0, "priority": 1})"),
                    R"(streams[0]: unknown key "priority" (allowed: name, class, population, think, rate))"}},
                  vorn::classic::limits());
}

// The first mistake in reading order is the one reported.
TEST(ModelFileValues, FirstMistakeWins) {
  // Two mistakes in one text: an unknown discipline in the nodes and a negative population in the
  // streams. The nodes are checked first, so the discipline is the one that is named.
  std::string text = edit(edit(kClosed, R"("PSHR")", R"("RR")"), "20,", "-1,");
  EXPECT_EQ(
      refusal(text, vorn::classic::limits()),
      R"(model.json: nodes[1].sched: unknown discipline "RR" (expected ISRV, FCFS, PSHR or LCFS))");
  // An unknown key and a method of the wrong type. The keys of an object are checked before the
  // values of its members, so "zzz" is reported in both forms, each with its own list of allowed
  // keys.
  text = edit(edit(kClosed, R"("method")", R"("zzz": 1, "method")"),
              R"("APPROX")", "1");
  EXPECT_EQ(
      refusal(text, vorn::classic::limits()),
      R"(model.json: (top level): unknown key "zzz" (allowed: model, units, nodes, streams, demands, method))");
  EXPECT_EQ(
      refusal(text),
      R"(model.json: (top level): unknown key "zzz" (allowed: model, units, stations (or nodes), classes (or streams), demands, method, tolerance, whatif))");
}

TEST(ModelFileValues, FileNameWithNewlineStaysOneLine) {
  // A file name may hold a line break on Linux, and it goes into the front of every message.
  // Replacing it by a space keeps the promise that a message is one line, which a caller showing
  // or logging it may rely on.
  try {
    parse_model("[]", "odd\nname.json");
    FAIL() << "accepted";
  } catch (const ModelError &e) {
    EXPECT_STREQ(e.what(), "odd name.json: (top level): expected an object");
  }
}

// Checks each part of the document for the direct form of demands. The size assertions are fatal
// and come before the indexing, so a list that is too short ends the test and does not read past
// its end.
TEST(ModelFileRead, ClosedModelWithDirectDemands) {
  ModelFile m = parse_model(kClosed, "model.json");
  EXPECT_EQ(m.name, "Central server");
  EXPECT_EQ(m.work_unit, "Job");
  EXPECT_EQ(m.time_unit, "Sec");
  ASSERT_EQ(m.stations.size(), 2u);
  EXPECT_EQ(m.stations[0].name, "CPU");
  // A "sched" word is split into two fields: FCFS and PSHR are both queues and differ in their
  // discipline. sched_word puts the two together again into the word that the file uses.
  EXPECT_EQ(m.stations[0].kind, vorn::StationKind::Queue);
  EXPECT_EQ(m.stations[0].discipline, vorn::Discipline::FCFS);
  EXPECT_EQ(m.stations[1].name, "Disk");
  EXPECT_EQ(m.stations[1].discipline, vorn::Discipline::PS);
  EXPECT_STREQ(vorn::studio::sched_word(m.stations[1]), "PSHR");
  ASSERT_EQ(m.classes.size(), 1u);
  EXPECT_EQ(m.classes[0].name, "users");
  // TERM and BATCH are both closed classes, and the `batch` flag tells them apart, so both fields
  // are needed to write the right word back.
  EXPECT_EQ(m.classes[0].kind, vorn::ClassKind::Closed);
  EXPECT_FALSE(m.classes[0].batch);
  EXPECT_EQ(m.classes[0].population, 20.0);
  EXPECT_EQ(m.classes[0].think_time, 5.0);
  EXPECT_EQ(m.classes[0].arrival_rate, 0.0);
  ASSERT_EQ(m.demands.size(), 2u);
  // Demands refer to stations and classes by name and not by index, in the order in which the file
  // gives them.
  EXPECT_EQ(m.demands[1].station, "Disk");
  EXPECT_EQ(m.demands[1].cls, "users");
  EXPECT_EQ(m.demands[1].demand, 0.3);
  // Visits and service are left empty when a demand is given directly. The document remembers
  // which form the file used, so it can be written back in the same form.
  EXPECT_FALSE(m.demands[1].visits.has_value());
  EXPECT_FALSE(m.demands[1].service.has_value());
  // The file's word APPROX stands for the Schweitzer method of the engine.
  EXPECT_EQ(m.method, vorn::Method::Schweitzer);
}

TEST(ModelFileRead, OpenModelWithVisitsAndDefaultUnits) {
  ModelFile m = parse_model(kOpen, "model.json");
  // kOpen has no "units" at all, and the model still gets Job and Sec.
  EXPECT_EQ(m.work_unit, "Job");
  EXPECT_EQ(m.time_unit, "Sec");
  EXPECT_EQ(m.stations[1].kind, vorn::StationKind::Delay);
  ASSERT_EQ(m.classes.size(), 2u);
  EXPECT_EQ(m.classes[1].kind, vorn::ClassKind::Open);
  EXPECT_EQ(m.classes[1].arrival_rate, 0.3);
  // Keys that do not apply to a TRANS class leave their fields at zero, just as the arrival rate
  // of a closed class is zero.
  EXPECT_EQ(m.classes[1].population, 0.0);
  EXPECT_EQ(m.classes[1].think_time, 0.0);
  ASSERT_EQ(m.demands.size(), 2u);
  // The product is not formed on reading: visits 4 and service 0.1 are kept apart and the demand
  // stays empty, so a file written from this model does not turn into the other form.
  EXPECT_FALSE(m.demands[0].demand.has_value());
  EXPECT_EQ(m.demands[0].visits, 4.0);
  EXPECT_EQ(m.demands[0].service, 0.1);
  EXPECT_EQ(m.demands[1].cls, "t2");
  // CANON is read as the exact method with the `canon` flag set, while the word EXACT gives the
  // same method with the flag clear. method_word needs the flag to return the word that the file
  // had.
  EXPECT_EQ(m.method, vorn::Method::Exact);
  EXPECT_TRUE(m.canon);
  EXPECT_STREQ(vorn::studio::method_word(m), "CANON");
}

TEST(ModelFileRead, OptionalPartsAndDefaults) {
  // The units object is kept but without "work", so this checks that each unit has its own
  // default: the work unit falls back to Job while the time unit is taken from the file.
  std::string text =
      edit(edit(kClosed, R"(, "think": 5.0)", ""),
           R"({"work": "Job", "time": "Sec"})", R"({"time": "ms"})");
  ModelFile m = parse_model(text, "model.json");
  EXPECT_EQ(m.work_unit, "Job");
  EXPECT_EQ(m.time_unit, "ms");
  EXPECT_EQ(m.classes[0].think_time, 0.0);

  // Solving finds a stream without demands; reading leaves it to that.
  m = parse_model(edit(kClosed, kDemandsLines, R"("demands": [])"),
                  "model.json");
  EXPECT_TRUE(m.demands.empty());
}

// Values at the edges of every limit, and names the checks must not refuse.
TEST(ModelFileRead, LimitsAreInclusive) {
  // Each text has to be accepted in both forms, so the rows stay within the classic limits, which
  // are the narrower ones.
  struct Accepted {
    const char *what;
    std::string text;
  };
  const std::string exact = edit(kClosed, R"("APPROX")", R"("EXACT")");
  // The population 999.5 rounds up to exactly 1000, the most that EXACT takes in the classic form.
  const std::string fractional = edit(exact, "20,", "999.5,");
  const std::string spaced = closed_with(
      R"([{"name": "a \"b\" — c", "class": "BATCH", "population": 1}])");
  // Most rows sit exactly on a limit whose next value is refused elsewhere: 23-byte names, 9-byte
  // units, 1000 nodes, 30 streams, and three streams with EXACT. The multibyte name has 21
  // characters but 23 bytes. The others are about false alarms: a station and a class may share a
  // name because duplicates are looked for within one list, and a UTF-8 byte order mark before the
  // opening brace is skipped.
  const std::vector<Accepted> cases = {
      {"23-byte names",
       edit(
           closed_with(
               R"([{"name": "abcdefghijklmnopqrstuvw", "class": "BATCH", "population": 1}])"),
           "Central server", "Central server 12345678")},
      {"multibyte name of 23 bytes",
       edit(edit(kClosed, R"("Disk", "sched")",
                 R"("Überlastungsplättchen", "sched")"),
            R"("node": "Disk")", R"("node": "Überlastungsplättchen")")},
      {"9-byte units", edit(kClosed, R"({"work": "Job", "time": "Sec"})",
                            R"({"work": "Transactn", "time": "Minutes"})")},
      {"1000 nodes",
       edit(
           closed_with(R"([{"name": "u", "class": "BATCH", "population": 1}])"),
           kNodesLine, "\"nodes\": " + node_list(1000))},
      {"30 streams", closed_with(stream_list(30))},
      {"exact population of 1000 from a fraction", fractional},
      {"exact with three streams", closed_with(stream_list(3), "EXACT")},
      {"fractional and huge populations", edit(kClosed, "20,", "1e300,")},
      {"zero think time and demands",
       edit(edit(kClosed, "5.0", "0"), "0.3}", "-0}")},
      {"names with spaces, quotes and non-ASCII", spaced},
      {"same name for a node and a stream",
       closed_with(R"([{"name": "CPU", "class": "BATCH", "population": 1}])")},
      {"byte order mark", "\xef\xbb\xbf" + kClosed},
  };
  for (const Accepted &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(c.text), "(accepted)");
    EXPECT_EQ(refusal(c.text, vorn::classic::limits()), "(accepted)");
  }
  ModelFile m = parse_model(fractional, "model.json");
  // Rounding up is used for the limit check alone; the document keeps the fraction that the file
  // gives.
  EXPECT_EQ(m.classes[0].population, 999.5);
  EXPECT_EQ(m.method, vorn::Method::Exact);
  EXPECT_FALSE(m.canon);
  m = parse_model(spaced, "model.json");
  EXPECT_EQ(m.classes[0].name, "a \"b\" — c");
}

// A scratch directory removed at the end of the test.
class ModelFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X characters, so this has to be a writable array
    // and not a pointer to a string literal. Each test thereby gets a directory of its own, and
    // tests running at the same time do not meet.
    char pattern[] = "/tmp/vorn-model-file-XXXXXX";
    // The assertion is fatal, so without a directory the test body does not run and no file is
    // written to a path built from an empty dir_.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string &name, const std::string &text) {
    std::string path = dir_ + "/" + name;
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // disk before the path is handed to the reader. Binary mode keeps the bytes as they are given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // The counterpart of refusal() for a file on disk. It returns the message with the real path in
  // front, which the caller has to put into its expected text.
  std::string read_error(const std::string &path) {
    try {
      read_model_file(path);
    } catch (const ModelError &e) {
      return e.what();
    }
    return "(accepted)";
  }

  // Held without a trailing slash; write() and the tests add one.
  std::string dir_;
};

TEST_F(ModelFileOnDisk, ReadsAFile) {
  ModelFile m = read_model_file(write("central.json", kClosed));
  EXPECT_EQ(m.name, "Central server");
  EXPECT_EQ(m.demands.size(), 2u);
}

TEST_F(ModelFileOnDisk, NamesThePathInEveryMessage) {
  // The value of "model" has the wrong type as well, but the missing list is what is reported:
  // missing keys come before the types of those present. With neither word in the file, the
  // message gives both names of the key.
  std::string bad = write("bad.json", "{\"model\": 1}");
  EXPECT_EQ(read_error(bad), bad + R"(: (top level): missing key "stations" (or "nodes"))");
  // A file that cannot be read raises the same ModelError as one with mistakes, with the wording
  // of the system after "cannot read". A directory is covered separately because its path does
  // exist.
  EXPECT_EQ(read_error(dir_ + "/absent.json"),
            dir_ + "/absent.json: cannot read: No such file or directory");
  EXPECT_EQ(read_error(dir_), dir_ + ": cannot read: Is a directory");
}

// The fuzzer starts from these seeds: the good ones must get past every
// check, or mutations of them would rarely reach the deeper ones.
TEST(ModelFileSeeds, GoodSeedsReadAndBadSeedsAreRefused) {
  namespace fs = std::filesystem;
  // The corpus is found through the source directory, which the build passes in as
  // VORN_SOURCE_DIR, so the test does not depend on the directory it is started from. If the
  // corpus directory is absent, the iterator below throws and the test fails.
  const fs::path corpus = fs::path(VORN_SOURCE_DIR) / "studio/document/fuzz/corpus";
  int good = 0, bad = 0;
  for (const fs::directory_entry &entry : fs::directory_iterator(corpus)) {
    std::string path = entry.path().string();
    SCOPED_TRACE(path);
    // rfind with position 0 can match only at the start, which makes this a test for the prefix
    // "bad_". The file name alone decides what is expected, so a new seed needs the right prefix
    // and no change here.
    if (entry.path().filename().string().rfind("bad_", 0) == 0) {
      EXPECT_THROW(read_model_file(path), ModelError);
      bad++;
    } else {
      EXPECT_NO_THROW(read_model_file(path));
      good++;
    }
  }
  // Without these two checks an empty corpus, or one with seeds of a single kind, would pass
  // without having tested anything.
  EXPECT_GT(good, 0);
  EXPECT_GT(bad, 0);
}


// kClosed with `what_if` as its "whatif".
std::string with_what_if(const std::string &what_if) {
  // `what_if` is pasted as raw JSON, so a case can pass any value, including one with mistakes.
  // The rest of the model stays that of kClosed, with the closed class "users" and the nodes CPU
  // and Disk.
  return edit(kClosed, R"("method": "APPROX")", R"("method": "APPROX", "whatif": )" + what_if);
}

TEST(ModelFileWhatIf, ReadsEveryKindAndWritesItBack) {
  struct Case {
    const char *text;
    vorn::studio::Parameter parameter;
    const char *cls, *station;
  };
  // The type alone does not decide the parameter; the names that go with it do. A population with
  // a stream is that class's Population, and without one it is PopulationFactor. A demand at a
  // node alone is DemandFactor, and with a stream as well it is Demand. A name that is not given
  // is read as an empty string.
  const Case cases[] = {
      {R"({"type": "population", "stream": "users", "values": [1, 2, 3]})",
       vorn::studio::Parameter::Population, "users", ""},
      {R"({"type": "population", "values": [1, 2, 3]})", vorn::studio::Parameter::PopulationFactor, "",
       ""},
      {R"({"type": "demand", "node": "Disk", "values": [1, 2, 3]})",
       vorn::studio::Parameter::DemandFactor, "", "Disk"},
      {R"({"type": "demand", "stream": "users", "node": "CPU", "values": [1, 2, 3]})",
       vorn::studio::Parameter::Demand, "users", "CPU"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const ModelFile m = parse_model(with_what_if(c.text), "model.json");
    // This has to be a fatal assertion, as the lines below look inside the optional.
    ASSERT_TRUE(m.what_if.has_value());
    EXPECT_EQ(m.what_if->parameter, c.parameter);
    EXPECT_EQ(m.what_if->cls, c.cls);
    EXPECT_EQ(m.what_if->station, c.station);
    EXPECT_EQ(m.what_if->values, (std::vector<double>{1, 2, 3}));
    // The model is written, read and written again, and the two texts are compared. The second
    // fatal check makes sure that the what-if was not simply dropped, in which case reading back
    // would still succeed.
    const ModelFile back = parse_model(vorn::studio::model_file_json(m), "back.json");
    ASSERT_TRUE(back.what_if.has_value());
    EXPECT_EQ(vorn::studio::model_file_json(back), vorn::studio::model_file_json(m));
  }
}

// Every what-if a file holds, turned into the sweep's and back, is the
// file's again; what a file cannot hold is refused in one line.
TEST(ModelFileWhatIf, SweepWhatIfBackToTheFile) {
  // The closing brace is left off on purpose: the cases below append either a "whatif" member and
  // the brace, or the brace alone. The model has two closed classes and one open class, so a
  // population, a rate and a mix each find a class that they can apply to.
  const std::string model = R"({"model": "m",
    "nodes": [{"name": "CPU", "sched": "FCFS"}, {"name": "Disk", "sched": "FCFS"}],
    "streams": [{"name": "users", "class": "TERM", "population": 3, "think": 2},
                {"name": "jobs", "class": "BATCH", "population": 2},
                {"name": "web", "class": "TRANS", "rate": 0.1}],
    "demands": [{"node": "CPU", "stream": "users", "demand": 0.2},
                {"node": "Disk", "stream": "jobs", "demand": 0.3},
                {"node": "CPU", "stream": "web", "demand": 0.1}])";
  const char *held[] = {
      R"({"type": "population", "stream": "users", "values": [1, 2]})",
      R"({"type": "population", "values": [0.5, 2]})",
      R"({"type": "rate", "stream": "web", "values": [0.1, 0.2]})",
      R"({"type": "rate", "values": [1, 3]})",
      R"({"type": "demand", "stream": "jobs", "node": "Disk", "values": [0.1]})",
      R"({"type": "demand", "node": "CPU", "values": [2, 4]})",
      R"({"type": "mix", "stream": "jobs", "values": [0, 0.4, 1]})",
  };
  // The file's what-if is turned into the engine's terms and back, and then replaces the one in a
  // copy of the file. All else in the copy is untouched, so a difference between the two texts can
  // come only from the conversion. The values travel beside the what-if as a separate argument.
  for (const char *what_if : held) {
    SCOPED_TRACE(what_if);
    const ModelFile file = parse_model(model + R"(, "whatif": )" + what_if + "}", "m.json");
    const vorn::Model engine = vorn::studio::to_model(file);
    ModelFile back = file;
    back.what_if = vorn::studio::file_what_if_of(
        engine, vorn::studio::what_if_of_file(engine, *file.what_if), file.what_if->values);
    EXPECT_EQ(vorn::studio::model_file_json(back), vorn::studio::model_file_json(file));
  }
  const ModelFile file = parse_model(model + "}", "m.json");
  const vorn::Model engine = vorn::studio::to_model(file);
  // Servers and think time have no type in the file format. The mix is refused for its total: the
  // closed populations are 3 and 2, which make 5, and the case asks for 7, a number that the file
  // has no key for.
  const struct {
    vorn::studio::WhatIf what_if;
    const char *message;
  } refused[] = {
      {vorn::studio::what_if_of(engine, vorn::studio::Parameter::Servers, "", "CPU"),
       "a model file cannot hold a servers what-if"},
      {vorn::studio::what_if_of(engine, vorn::studio::Parameter::ThinkTime, "users", ""),
       "a model file cannot hold a think-time what-if"},
      {vorn::studio::what_if_of(engine, vorn::studio::Parameter::Mix, "users", "", "jobs", 7),
       "a model file holds a mix of the model's two closed classes at the "
       "total of their populations"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.message);
    try {
      vorn::studio::file_what_if_of(engine, c.what_if, {1});
      ADD_FAILURE() << "held";
    } catch (const vorn::studio::SweepError &e) {
      // Turning the expected text into a std::string makes this a comparison of contents; two
      // character pointers would be compared by address.
      EXPECT_EQ(e.what(), std::string(c.message));
    }
  }
}

TEST(ModelFileWhatIf, MistakesNameThePlace) {
  // A key in the file is named by the word the file uses, as with "node" and whatif.stream, while
  // a missing one is named by the newer word, "station" or "class". A rate what-if needs an open
  // class, and "users" is TERM. The long list has one value and 1000000 more behind it, one past
  // the limit.
  expect_refusals({
      {"unknown type", with_what_if(R"({"type": "think", "values": [1]})"),
       R"(whatif.type: unknown what-if type "think" (expected population, rate, demand or mix))"},
      {"unknown stream", with_what_if(R"({"type": "population", "stream": "x", "values": [1]})"),
       R"(whatif.stream: unknown class "x")"},
      {"rate of a closed stream",
       with_what_if(R"({"type": "rate", "stream": "users", "values": [1]})"),
       R"(whatif.stream: a rate what-if is of an open class (TRANS), but "users" is TERM)"},
      {"demand without node", with_what_if(R"({"type": "demand", "values": [1]})"),
       R"(whatif: missing key "station" (a demand is at a station))"},
      {"node of a population", with_what_if(R"({"type": "population", "node": "CPU", "values": [1]})"),
       R"(whatif: key "node" does not apply to a population what-if)"},
      {"unknown node", with_what_if(R"({"type": "demand", "node": "Tape", "values": [1]})"),
       R"(whatif.node: unknown station "Tape")"},
      {"mix without stream", with_what_if(R"({"type": "mix", "values": [0.5]})"),
       R"(whatif: missing key "class" (a mix names the class whose share varies))"},
      {"no values", with_what_if(R"({"type": "population", "values": []})"),
       "whatif.values: must hold at least one value"},
      {"a value not a number", with_what_if(R"({"type": "population", "values": [1, "2"]})"),
       "whatif.values[1]: expected a number"},
      {"more values than a sweep takes",
       with_what_if(R"({"type": "population", "values": [1)" + repeat(", 1", 1000000) + "]}"),
       "whatif.values: more than 1000000 values"},
      {"unknown key", with_what_if(R"({"type": "population", "values": [1], "step": 1})"),
       R"(whatif: unknown key "step" (allowed: type, class (or stream), station (or node), values))"},
  });
  // Files of the classic kind have no what-if.
  EXPECT_NE(refusal(edit(with_what_if(R"({"type": "population", "values": [1]})"),
                         R"(  "units": {"work": "Job", "time": "Sec"},
)", ""),
                    vorn::classic::limits())
                .find(R"(unknown key "whatif")"),
            std::string::npos);
}

}  // namespace

// ---- JSON written with the shortest digits ------------------------------------

namespace {

// The JSON library's writer, but for its numbers: the same layout at any
// indent, each number reading back as the same double and never longer.
TEST(JsonText, IsTheLibrarysLayoutWithTheShortestNumbers) {
  using ojson = nlohmann::ordered_json;
  // The seed is fixed, so each run with the same standard library checks the same numbers and a
  // failure can be repeated.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> any(0, 10);
  // One member for each kind of value that a writer treats differently: text that needs escapes,
  // an empty object, an empty array, whole numbers of either sign, a boolean and null. Empty
  // containers matter for the layout, since an indenting writer puts no line break inside them.
  ojson doc{{"name", "caf\u00e9 \"x\"\n"}, {"empty", ojson::object()}, {"none", ojson::array()},
            {"whole", 3}, {"negative", -4}, {"yes", true}, {"nothing", nullptr}};
  ojson numbers = ojson::array();
  // The exponent runs from -20 to 19 as i % 40 goes from 0 to 39, which gives 500 numbers at each
  // of 40 scales. Both plain decimals and numbers with an exponent are covered this way.
  for (int i = 0; i < 20000; i++) numbers.push_back(any(rng) * std::pow(10, i % 40 - 20));
  numbers.push_back(0.0);
  numbers.push_back(1e15);
  doc["numbers"] = numbers;
  // The explicit array() calls keep the braces from being taken for an object, which the JSON
  // library does with a list of pairs that start with a string.
  doc["nested"] = ojson::array({ojson{{"a", 0.5}}, ojson::array({1, 2.25})});
  // An indent of -1 is the library's compact form on one line, 0 breaks lines without indenting,
  // and 2 does both.
  for (int indent : {-1, 0, 2}) {
    const std::string mine = vorn::studio::json_text(doc, indent);
    const std::string theirs = doc.dump(indent);
    const ojson back = ojson::parse(mine);
    // Fatal, so that a wrong value ends the test here; the layout comparison below replaces the
    // numbers and could not see it.
    ASSERT_EQ(back, doc);
    // Outside the numbers, the same text.
    const std::regex number("-?[0-9][0-9.e+-]*");
    // Both texts get a # for each number, so differences in digits or exponent style vanish while
    // those in spaces, line breaks, order and escapes remain.
    EXPECT_EQ(std::regex_replace(mine, number, "#"), std::regex_replace(theirs, number, "#"));
  }
  // Each number is checked by itself in this loop: its text may not be longer than the library's
  // and has to read back as the same double. Counting the shorter ones shows that the writer
  // improves on the library for some input; a writer that merely called the library would pass the
  // other checks.
  std::size_t shorter = 0;
  for (const ojson &n : numbers) {
    const std::string mine = vorn::json_number(n.get<double>()), theirs = n.dump();
    ASSERT_LE(mine.size(), theirs.size()) << theirs;
    ASSERT_EQ(std::strtod(mine.c_str(), nullptr), n.get<double>()) << mine;
    // Of two texts as short, ours is the one nearest the double.
    if (mine.size() < theirs.size()) shorter++;
  }
  EXPECT_GT(shorter, 0u);  // the library's writer does miss some
}

}  // namespace

// ---- stations and classes, and vorn 1's nodes and streams -----------------------

namespace {

// `text` in the keys of stations and classes.
std::string in_new_keys(std::string text) {
  // The order of the pairs matters. "class" has to become "kind" before "stream" becomes "class";
  // the other way round, the stream names in the demands would end up as "kind" too. The last
  // three patterns include the opening quote of the value, so they match these keys only where a
  // string follows. Each search goes on behind the text just inserted.
  for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
           {R"("nodes")", R"("stations")"},
           {R"("streams")", R"("classes")"},
           {R"("class": ")", R"("kind": ")"},
           {R"("node": ")", R"("station": ")"},
           {R"("stream": ")", R"("class": ")"}})
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

// Uses parts that only the general form has: servers, a priority and a what-if that names both a
// class and a station. This lets the tests below follow the renamed keys into each of those
// places. Units and method are left to their defaults.
const std::string kWhatIf = R"({
  "model": "Grown",
  "nodes": [{"name": "CPU", "sched": "FCFS", "servers": 2}, {"name": "Disk", "sched": "FCFS"}],
  "streams": [{"name": "u", "class": "TERM", "population": 3, "think": 1, "priority": 2},
              {"name": "b", "class": "BATCH", "population": 2}],
  "demands": [{"node": "CPU", "stream": "u", "demand": 0.2}, {"node": "Disk", "stream": "b", "demand": 0.3},
              {"node": "Disk", "stream": "u", "demand": 0.1}],
  "whatif": {"type": "demand", "stream": "u", "node": "Disk", "values": [0.1, 0.2]}
})";

// Either vocabulary reads to the same document, which is written in the
// keys of stations and classes.
TEST(ModelFileKeys, StationsAndClassesReadAsNodesAndStreamsDo) {
  // For each model the older text is translated, both are read, and what they write is compared,
  // so any difference in how the two vocabularies are understood shows up.
  for (const std::string &old : {kClosed, kOpen, kWhatIf}) {
    const std::string now = in_new_keys(old);
    // Guards against a translation that changed nothing, with which the comparison below would
    // compare a model with itself.
    ASSERT_NE(now, old);
    const std::string written = vorn::studio::model_file_json(parse_model(old, "old.json"));
    EXPECT_EQ(vorn::studio::model_file_json(parse_model(now, "new.json")), written);
    // The patterns include both quotes, so they match whole keys only. Keys are looked up in the
    // parsed text below, because "class" exists in both vocabularies and means different things in
    // them.
    EXPECT_EQ(written.find("\"nodes\""), std::string::npos);
    EXPECT_EQ(written.find("\"stream\""), std::string::npos);
    const nlohmann::json doc = nlohmann::json::parse(written);
    EXPECT_TRUE(doc.contains("stations"));
    EXPECT_TRUE(doc["classes"][0].contains("kind"));
    EXPECT_TRUE(doc["demands"][0].contains("station"));
    EXPECT_TRUE(doc["demands"][0].contains("class"));
  }
  // The what-if has its own keys for class and station, so it is checked apart from the demands.
  const nlohmann::json what_if =
      nlohmann::json::parse(vorn::studio::model_file_json(parse_model(kWhatIf, "w.json")))["whatif"];
  EXPECT_EQ(what_if["class"], "u");
  EXPECT_EQ(what_if["station"], "Disk");
}

TEST(ModelFileKeys, MistakesNameTheKeyTheFileGives) {
  const std::string now = in_new_keys(kWhatIf);
  // Places and keys in a message follow the file: classes[1] and demands[0].station here, where
  // the same mistakes in an older file give streams and node. Either word may be used for a key,
  // but not both in one object, even when the values agree or one list is empty. Where no word is
  // given, the message offers the two, as in "kind" (or "class").
  expect_refusals({
      {"a place in the new keys", edit(now, R"("population": 2})", R"("population": 0})"),
       "classes[1].population: must be greater than 0"},
      {"an unknown station", edit(now, R"({"station": "CPU")", R"({"station": "Tape")"),
       R"(demands[0].station: unknown station "Tape")"},
      {"an unknown class", edit(now, R"("class": "b", "demand")", R"("class": "c", "demand")"),
       R"(demands[1].class: unknown class "c")"},
      {"both keys of a list", edit(now, R"("demands":)", R"("nodes": [], "demands":)"),
       R"((top level): give "stations" or "nodes", not both)"},
      {"both keys of a demand",
       edit(now, R"({"station": "CPU", "class": "u")", R"({"station": "CPU", "node": "CPU", "class": "u")"),
       R"(demands[0]: give "station" or "node", not both)"},
      {"both kinds of a class", edit(now, R"("kind": "BATCH")", R"("kind": "BATCH", "class": "BATCH")"),
       R"(classes[1]: give "kind" or "class", not both)"},
      {"no kind", edit(now, R"("kind": "BATCH", )", ""),
       R"(classes[1]: missing key "kind" (or "class"))"},
      {"a demand without its class", edit(now, R"(, "class": "b")", ""),
       R"(demands[1]: missing key "class" (or "stream"))"},
      {"an unknown key lists both words",
       edit(now, R"("kind": "BATCH")", R"("kind": "BATCH", "size": 1)"),
       R"(classes[1]: unknown key "size" (allowed: name, kind (or class), population, think, rate, priority))"},
      {"a what-if's class of the wrong kind",
       edit(now, R"("type": "demand", "class": "u", "station": "Disk")", R"("type": "rate", "class": "u")"),
       R"(whatif.class: a rate what-if is of an open class (TRANS), but "u" is TERM)"},
      {"a what-if's station where none applies",
       edit(now, R"("type": "demand", "class": "u")", R"("type": "population", "class": "u")"),
       R"(whatif: key "station" does not apply to a population what-if)"},
  });
}

// The classic kind reads vorn 1's files as vorn 1 did: their keys alone.
TEST(ModelFileKeys, TheClassicKindTakesVornOnesKeysAlone) {
  // A file with the newer keys is refused at the top level already. It holds two unknown keys, and
  // the message names "classes" although "stations" stands earlier in the text.
  expect_refusals({
      {"stations and classes", in_new_keys(kClosed),
       R"((top level): unknown key "classes" (allowed: model, units, nodes, streams, demands, method))"},
  }, vorn::classic::limits());
  // The untranslated text is accepted under the same limits, so the refusal above is due to the
  // keys and nothing else in the model.
  EXPECT_EQ(refusal(kClosed, vorn::classic::limits()), "(accepted)");
}

}  // namespace
