// json_format.cpp - the model-file reader: JSON text in, a checked
// ModelFile out.  A file is outside input, so every rule the
// solver would refuse a model for (and, for the classic form, every limit
// the library would end the process for) is checked here first, and every
// mistake becomes one line naming the file and the place.
#include "document/json_format.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "document/limits.h"
#include "io/io.h"
#include "text/json_text.h"
#include "text/table.h"
#include "whatif/sweep.h"

namespace vorn::inline v2::studio {
namespace {

using json = nlohmann::json;

// Passed as the limit for model files that are not classic: no size can exceed it, so the same
// `size() > limit` tests serve both kinds without a separate branch.
constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();
constexpr size_t kPlaceBytes = 120;  // longest nested place shown whole

// Stands for the document root in messages. append_member() compares a place with this text and
// drops it, so a member of the root reads `units` and not `(top level).units`.
const char *const kTopLevel = "(top level)";

// Plain ASCII letters and underscore, with digits after the first byte: `rate2` passes, `2rate`
// and the empty key do not. Bytes of 0x80 and above fail too, so a key with accented letters is
// shown quoted.
bool is_identifier(const std::string &key) {
  if (key.empty()) return false;
  for (size_t i = 0; i < key.size(); i++) {
    unsigned char ch = static_cast<unsigned char>(key[i]);
    bool letter =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
    if (!letter && !(i > 0 && ch >= '0' && ch <= '9')) return false;
  }
  return true;
}

// Place of a member: `parent.key`, or `parent["odd key"]` for keys that
// are not plain words.  Built in place, as a deep document's places are
// long.
void append_member(std::string &place, const std::string &key) {
  if (place == kTopLevel) place.clear();
  // An odd key takes brackets and no dot: `units` with the key `my key` becomes `units["my key"]`,
  // while `work` gives `units.work`.
  if (!is_identifier(key)) {
    place += '[';
    place += quoted_excerpt(key);
    place += ']';
    return;
  }
  if (!place.empty()) place += '.';
  place += key;
}

// Indexes count from 0, as in the JSON array: `classes` with index 2 becomes `classes[2]`.
void append_element(std::string &place, size_t index) {
  place += '[';
  place += std::to_string(index);
  place += ']';
}

// The parent is taken by value, so the caller's place stays as it was and can be extended again
// for the next key: member(element("classes", 2), "name") gives `classes[2].name`.
std::string member(std::string parent, const std::string &key) {
  append_member(parent, key);
  return parent;
}

std::string element(std::string parent, size_t index) {
  append_element(parent, index);
  return parent;
}

// Builds the document like nlohmann's own DOM parser, but refuses a key
// given twice in one object (which that parser silently overwrites) and
// keeps the byte offset and reason of a syntax error.
class Builder : public nlohmann::json_sax<json> {
 public:
  // The root is held by reference and the open frames point into it, so it must outlive the
  // builder and stay where it is during the parse.
  explicit Builder(json &root) : root_(root) {}

  // Returning true from these callbacks tells the parser to go on; false makes it stop at once and
  // sax_parse() return false.
  bool null() override { return add(json(nullptr)); }
  bool boolean(bool val) override { return add(json(val)); }
  bool number_integer(number_integer_t val) override { return add(json(val)); }
  bool number_unsigned(number_unsigned_t val) override {
    return add(json(val));
  }
  // The second argument is the number as written in the text; only the converted double is kept.
  bool number_float(number_float_t val, const string_t &) override {
    return add(json(val));
  }
  bool string(string_t &val) override { return add(json(std::move(val))); }
  bool binary(binary_t &val) override { return add(json(std::move(val))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  // Refusing a key stops the parse without a call to parse_error(), so the offset and reason stay
  // unset. That is why parse_edited_model() asks has_duplicate() before it reads them.
  bool key(string_t &val) override {
    Frame &top = frames_.back();
    // A key enters the object only when its value arrives in insert(). By the time another key is
    // read, the earlier members are all in place, so looking in the object itself is enough.
    if (top.value->contains(val)) {
      duplicate_ = true;
      duplicate_place_ = place_of_top();
      duplicate_key_ = val;
      return false;
    }
    // Kept in the frame until the value comes. A nested object has a frame and key of its own, so
    // this one is still right when place_of_top() walks the open frames.
    top.key = std::move(val);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string &,
                   const nlohmann::detail::exception &ex) override {
    // The position counts bytes read, the offending one included; line_and_column() turns it into
    // an index.
    error_offset_ = position;
    error_reason_ = ex.what();
    return false;
  }

  bool has_duplicate() const { return duplicate_; }
  const std::string &duplicate_place() const { return duplicate_place_; }
  const std::string &duplicate_key() const { return duplicate_key_; }
  size_t error_offset() const { return error_offset_; }
  const std::string &error_reason() const { return error_reason_; }

 private:
  // The pointer leads into the tree under root_. It stays valid because values go only to the
  // innermost open container: a parent array cannot grow, and so move its elements, until the
  // child's frame is gone.
  struct Frame {
    json *value;      // the object or array being filled
    std::string key;  // objects: key of the member being read
  };

  // Puts a value where the parse stands: at the root when nothing is open, at the end of an open
  // array, or under the pending key of an open object. The returned address is where the value now
  // lives, which open() needs for its frame.
  json *insert(json &&val) {
    if (frames_.empty()) {
      root_ = std::move(val);
      return &root_;
    }
    Frame &top = frames_.back();
    if (top.value->is_array()) {
      top.value->push_back(std::move(val));
      return &top.value->back();
    }
    // operator[] creates a null member here, since key() has already refused a key the object
    // holds; nothing is overwritten.
    json &slot = (*top.value)[top.key];
    slot = std::move(val);
    return &slot;
  }

  bool add(json &&val) {
    insert(std::move(val));
    return true;
  }

  // An empty container goes into its parent first and is then filled in place through the frame's
  // pointer, so close() has nothing left to move and just drops the frame.
  bool open(json &&container) {
    json *value = insert(std::move(container));
    frames_.push_back({value, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  // Worked out only when needed: keeping a place per open container would
  // cost memory quadratic in the nesting depth.  A very deep place keeps
  // its innermost steps.
  std::string place_of_top() {
    std::string place;
    // The last frame is left out because it is the container being named; the steps to it are held
    // by the frames before it. For a key repeated in the first object of `classes`, the root frame
    // gives `classes`, the array frame gives `[0]`, and the place is `classes[0]`.
    for (size_t i = 0; i + 1 < frames_.size(); i++) {
      const Frame &frame = frames_[i];
      // The open child was pushed into the array when it began, so its index is the array's size
      // less one.
      if (frame.value->is_array())
        append_element(place, frame.value->size() - 1);
      else
        append_member(place, frame.key);
    }
    if (place.empty()) return kTopLevel;
    if (place.size() > kPlaceBytes) {
      // Cuts at the first `.` or `[` within the last kPlaceBytes bytes: a place of 300 bytes is
      // searched from offset 180. A dot is dropped after the `...`, a bracket is kept because it
      // belongs to the step, and with neither found the place stays whole.
      size_t cut = place.find_first_of(".[", place.size() - kPlaceBytes);
      if (cut != std::string::npos)
        place = "..." + place.substr(place[cut] == '.' ? cut + 1 : cut);
    }
    return place;
  }

  json &root_;
  // Innermost container last; empty before the root value arrives and again once a root container
  // has closed.
  std::vector<Frame> frames_;
  bool duplicate_ = false;
  std::string duplicate_place_, duplicate_key_;
  size_t error_offset_ = 0;
  std::string error_reason_;
};

// Line and column (both from 1) of the byte the parser stopped at, given
// the count of bytes it read; the end of the text counts as one more byte.
std::pair<size_t, size_t> line_and_column(const std::string &text,
                                          size_t bytes_read) {
  size_t at = bytes_read > 0 ? bytes_read - 1 : 0;
  // Only the scan is held to the text's length. The column still uses the unclamped index, so an
  // error at the end of the text is placed one column past the last byte.
  size_t scanned = at < text.size() ? at : text.size();
  size_t line = 1, line_start = 0;
  for (size_t i = 0; i < scanned; i++)
    if (text[i] == '\n') {
      line++;
      line_start = i + 1;
    }
  return {line, at - line_start + 1};
}

// The parser's reason without its exception tag and position, which the
// message gives in its own form.
std::string syntax_reason(std::string what) {
  // rfind() from position 0 can match only at the start, so this is a prefix test that does not
  // search the rest of a long message.
  if (what.rfind("[json.exception.", 0) == 0) {
    size_t end = what.find("] ");
    if (end != std::string::npos) what.erase(0, end + 2);
  }
  if (what.rfind("parse error", 0) == 0) {
    size_t end = what.find(": ");
    if (end != std::string::npos) what.erase(0, end + 2);
  }
  // The text read before the error can run to the end of the file; its
  // last bytes are where the mistake is.
  const std::string opening = "last read: '";
  size_t start = what.find(opening);
  if (start == std::string::npos) return what;
  start += opening.size();
  // Searched from the back because the quoted text comes from the file and may itself hold these
  // characters; the last match is the message's own. Without an `expected` part, the closing quote
  // is the last byte of the message.
  size_t end = what.rfind("'; expected ");
  if (end == std::string::npos || end < start) end = what.size() - 1;
  if (end > start && end - start > kQuotedBytes) {
    // Keeps at most the last kQuotedBytes bytes. Continuation bytes at the cut are skipped, as the
    // excerpt would otherwise begin in the middle of a UTF-8 character, so it can come out a few
    // bytes shorter.
    size_t keep = end - kQuotedBytes;
    while (keep < end && utf8_continuation(what[keep])) keep++;
    what.replace(start, keep - start, "...");
  }
  return what;
}

// The file's words for scheduling, classes and methods.
enum class Sched { ISRV, FCFS, PSHR, LCFS, PRS, HOL };
// Also used only while reading: TRANS becomes an open class, the other two closed ones, told apart
// by ClassSpec's batch flag.
enum class Kind { TERM, BATCH, TRANS };
// A file's method: one of the engine's, or CANON (the exact solution of
// an open model, which the engine solves as EXACT).
struct FileMethod {
  Method method;
  bool canon = false;
  // Compares both members, so CANON and the plain exact method count as different although both
  // hold Method::Exact.
  bool operator==(const FileMethod &) const = default;
};

// One row of a word table. The same table reads a word in choice(), finds the word of a code in
// name_of() and lists the accepted words in alternatives(), so the order of rows is the order a
// user sees in the message.
template <typename Code>
struct Choice {
  const char *name;
  Code code;
};

// Words accepted under classic limits. The helpers take the array's length from its type, so a row
// added here is accepted and listed without another change, but its code needs a case in
// station_kind() or discipline_of() if their defaults do not suit.
const Choice<Sched> kDisciplines[] = {{"ISRV", Sched::ISRV},
                                      {"FCFS", Sched::FCFS},
                                      {"PSHR", Sched::PSHR},
                                      {"LCFS", Sched::LCFS}};
// Model files beyond the classic ones also take the priority stations.
const Choice<Sched> kAllDisciplines[] = {{"ISRV", Sched::ISRV}, {"FCFS", Sched::FCFS},
                                         {"PSHR", Sched::PSHR}, {"LCFS", Sched::LCFS},
                                         {"PRS", Sched::PRS},   {"HOL", Sched::HOL}};
const Choice<Kind> kClasses[] = {
    {"TERM", Kind::TERM}, {"BATCH", Kind::BATCH}, {"TRANS", Kind::TRANS}};
constexpr const char *kCanon = "CANON";
// Takes the word from method_name(), so files and engine share one spelling. Only the pointer is
// stored, so that text must last as long as the tables. The canon flag keeps its default of false.
Choice<FileMethod> engine_method(Method m) { return {method_name(m), {m}}; }
const Choice<FileMethod> kMethods[] = {engine_method(Method::Exact),
                                       engine_method(Method::Schweitzer),
                                       {kCanon, {Method::Exact, true}}};
const Choice<FileMethod> kAllMethods[] = {engine_method(Method::Exact),
                                          engine_method(Method::Recal),
                                          engine_method(Method::Schweitzer),
                                          engine_method(Method::Linearizer),
                                          {kCanon, {Method::Exact, true}},
                                          engine_method(Method::Auto),
                                          engine_method(Method::ShadowServer),
                                          engine_method(Method::ChandyLakshmi),
                                          engine_method(Method::PriorityArrival),
                                          engine_method(Method::Markov)};

// The what-if types a file may hold, "population, rate, demand or mix":
// the file words of the parameter table, each once.
std::vector<std::string> what_if_types() {
  std::vector<std::string> types;
  for (const ParameterRow &row : parameter_rows())
    if (*row.file_word && std::find(types.begin(), types.end(), row.file_word) == types.end())
      types.push_back(row.file_word);
  return types;
}

// The parameter of a file's what-if type: the row of that file word that
// names a class, or, with none named, the one that scales every class.
Parameter what_if_parameter(const std::string &type, bool names_a_class) {
  const ParameterRow *every = nullptr;
  for (const ParameterRow &row : parameter_rows()) {
    if (type != row.file_word) continue;
    if (names_class(row.subject) == names_a_class) return row.parameter;
    // Remembered in case no row fits the presence of a class. A type whose rows all name a class
    // thus still yields a parameter when the file names none, and what_if() can then say which key
    // is missing.
    every = &row;
  }
  return every->parameter;
}

// "A, B or C"
template <typename Code, size_t N>
std::string alternatives(const Choice<Code> (&choices)[N]) {
  // For kDisciplines this gives `ISRV, FCFS, PSHR or LCFS`; a table of one row gives just its
  // name.
  std::string out;
  for (size_t i = 0; i < N; i++) {
    if (i > 0) out += i + 1 == N ? " or " : ", ";
    out += choices[i].name;
  }
  return out;
}

template <typename Code, size_t N>
const char *name_of(Code code, const Choice<Code> (&choices)[N]) {
  for (const Choice<Code> &c : choices)
    if (c.code == code) return c.name;
  // Reached only for a code the given table does not list, so pass a table that covers all the
  // codes that can occur.
  return "?";
}

bool is_priority(Sched sched) { return sched == Sched::PRS || sched == Sched::HOL; }

// Gives the kind from the discipline alone. FCFS, PSHR and LCFS all start as Queue;
// servers_and_rates() may then change that to MultiServer or LoadDependent.
StationKind station_kind(Sched sched) {
  switch (sched) {
    case Sched::ISRV:
      return StationKind::Delay;
    case Sched::PRS:
      return StationKind::PreemptiveResume;
    case Sched::HOL:
      return StationKind::HeadOfLine;
    default:
      return StationKind::Queue;
  }
}

// ISRV, PRS and HOL get FCFS here merely as a filler: their kind already says how they serve, and
// sched_word() looks at the kind before the discipline.
Discipline discipline_of(Sched sched) {
  switch (sched) {
    case Sched::PSHR:
      return Discipline::PS;
    case Sched::LCFS:
      return Discipline::LCFS_PR;
    default:
      return Discipline::FCFS;
  }
}

// A key in the words of stations and classes, and vorn 1's for it, which
// files go on using; the classic kind takes vorn 1's alone.
struct KeyPair {
  const char *key, *old;
};
constexpr KeyPair kStationsKey{"stations", "nodes"}, kClassesKey{"classes", "streams"};
constexpr KeyPair kStationKey{"station", "node"}, kClassKey{"class", "stream"};
// `class` has two roles. In a class object it is the old word for `kind`; in a demand or a what-if
// it is the new word for `stream`. Which pair applies depends on the object, so the pairs cannot
// be merged into one renaming table.
constexpr KeyPair kKindKey{"kind", "class"};

// Checks one parsed document; every method throws on the first mistake.
class Checker {
 public:
  // One checker serves one document, since the name indexes are filled as it goes and not cleared.
  // The file name is kept by reference and must outlive the checker; the limits are copied. Having
  // limits at all is what makes a document classic.
  Checker(const std::string &filename, const std::optional<ClassicLimits> &classic,
          std::string edited = {})
      : file_(filename), limits_(classic), classic_(classic.has_value()),
        edited_(std::move(edited)) {}

  [[noreturn]] void fail(const std::string &place,
                         const std::string &problem) const {
    // Keys and names from the file can be part of the problem text, so the whole message is
    // escaped and put on one line here, and callers need not do it themselves.
    throw ModelError(one_line(escaped_utf8(file_ + ": " + place + ": " + problem)));
  }

  // A name two rows hold, said at the later one, or at the earlier when a
  // face has just renamed that one.
  [[noreturn]] void duplicate_name(const std::string &list, const char *noun,
                                   const std::string &name,
                                   std::size_t first, std::size_t again) const {
    std::size_t at = again, other = first;
    // Compared as text, so `edited` must be written as member() and element() write places, with
    // the list key the file uses. If stations 0 and 2 share a name, the error is at
    // `stations[2].name`; with `stations[0].name` as the edited place it moves there and mentions
    // `stations[2]`.
    if (edited_ == member(element(list, first), "name")) std::swap(at, other);
    fail(member(element(list, at), "name"), std::string("duplicate ") + noun + " name " +
                                                 quoted_excerpt(name) + " (also " +
                                                 element(list, other) + ")");
  }

  ModelFile model(const json &doc) {
    if (!doc.is_object()) fail(kTopLevel, "expected an object");
    // Only `model` is listed as required: the station and class lists may come under either of two
    // keys, which keys() cannot express, so required_key() looks for them below.
    if (classic_)
      keys(doc, kTopLevel,
           {"model", "units", "nodes", "streams", "demands", "method"},
           {"model"});
    else
      keys(doc, kTopLevel,
           {"model", "units", "stations", "classes", "nodes", "streams", "demands", "method",
            "tolerance", "whatif"},
           {"model"});
    const char *stations_key = required_key(doc, kTopLevel, kStationsKey);
    const char *classes_key = required_key(doc, kTopLevel, kClassesKey);
    if (!doc.contains("demands")) fail(kTopLevel, "missing key \"demands\"");
    if (classic_ && !doc.contains("method")) fail(kTopLevel, "missing key \"method\"");
    ModelFile spec;
    spec.name = name(doc, "model", kTopLevel, name_limit());
    if (doc.contains("units")) units(doc.at("units"), spec);
    // Set before the lists are read, so that places in messages use the word the file uses:
    // `nodes[0]` for a file with `nodes`, `stations[0]` otherwise.
    stations_at_ = stations_key;
    classes_at_ = classes_key;
    // The order matters. stations() and classes() fill the name indexes that demands() and
    // what_if() look names up in, and demands() may add class rates to stations already in the
    // spec.
    stations(doc.at(stations_key), spec);
    classes(doc.at(classes_key), spec);
    demands(doc.at("demands"), spec);
    if (classic_) {
      classic_method(doc, spec);
    } else {
      // Read before the tolerance, whose check depends on the method, and after the classes, which
      // CANON is checked against.
      method(doc, spec);
      tolerance(doc, spec);
      if (doc.contains("whatif")) what_if(doc.at("whatif"), spec);
    }
    return spec;
  }

 private:
  // Unknown keys first (a misspelt key also reads as a missing one), then
  // the required ones in the order given.
  void keys(const json &obj, const std::string &place,
            std::initializer_list<const char *> allowed,
            std::initializer_list<const char *> required) const {
    // nlohmann's default object is sorted by key, so with several unknown keys the one reported is
    // the first in byte order, not the first in the file.
    for (const auto &item : obj.items()) {
      bool known = false;
      for (const char *key : allowed) known = known || item.key() == key;
      if (!known) {
        fail(place, "unknown key " + quoted_excerpt(item.key()) + " (allowed: " +
                        allowed_list(allowed) + ")");
      }
    }
    for (const char *key : required)
      if (!obj.contains(key))
        fail(place, "missing key \"" + std::string(key) + "\"");
  }

  // The keys an object takes, a key and vorn 1's for it together:
  // "stations (or nodes)".
  static std::string allowed_list(std::initializer_list<const char *> allowed) {
    // Two keys are joined only if the object allows both. A class object lists `kind (or class)`,
    // while a demand, which does not take `kind`, lists `class (or stream)`.
    const auto given = [&](const char *key) {
      return std::any_of(allowed.begin(), allowed.end(),
                         [&](const char *k) { return std::string(k) == key; });
    };
    std::string list;
    for (const char *key : allowed) {
      std::string shown = key;
      for (const KeyPair &pair : {kStationsKey, kClassesKey, kStationKey, kClassKey, kKindKey}) {
        // The old word is blanked here and skipped when the list is put together, as it already
        // appears in brackets after the new one.
        if (given(pair.key) && given(pair.old) && shown == pair.old)
          shown.clear();
        if (given(pair.key) && given(pair.old) && shown == pair.key)
          shown += std::string(" (or ") + pair.old + ")";
      }
      if (!shown.empty()) list += (list.empty() ? "" : ", ") + shown;
    }
    return list;
  }

  // The key of the pair the object gives: the new one or vorn 1's (only
  // vorn 1's in the classic kind), not both; none when it gives neither.
  const char *key_of(const json &obj, const std::string &place, const KeyPair &pair) const {
    const bool now = !classic_ && obj.contains(pair.key), old = obj.contains(pair.old);
    if (now && old)
      fail(place, "give \"" + std::string(pair.key) + "\" or \"" + pair.old + "\", not both");
    return now ? pair.key : old ? pair.old : nullptr;
  }

  // Does not return null, so the result can go straight into at(), string() or choice(). The old
  // word is the only one named for a classic file, where the new one is not allowed.
  const char *required_key(const json &obj, const std::string &place, const KeyPair &pair) const {
    const char *key = key_of(obj, place, pair);
    if (key) return key;
    if (classic_) fail(place, "missing key \"" + std::string(pair.old) + "\"");
    fail(place, "missing key \"" + std::string(pair.key) + "\" (or \"" + pair.old + "\")");
  }

  const json &object(const json &value, const std::string &place) const {
    if (!value.is_object()) fail(place, "expected an object");
    return value;
  }

  // The key must be present, here and in number(): at() would otherwise throw the JSON library's
  // own exception and not a ModelError. The reference points into the document and lasts as long
  // as it does.
  const std::string &string(const json &obj, const char *key,
                            const std::string &place) const {
    const json &value = obj.at(key);
    if (!value.is_string()) fail(member(place, key), "expected a string");
    return value.get_ref<const std::string &>();
  }

  double number(const json &obj, const char *key,
                const std::string &place) const {
    const json &value = obj.at(key);
    if (!value.is_number()) fail(member(place, key), "expected a number");
    return value.get<double>();
  }

  double positive(const json &obj, const char *key,
                  const std::string &place) const {
    double value = number(obj, key, place);
    // Written as a negation so that a NaN, for which every ordering comparison is false, would be
    // refused as well; the other range checks follow the same pattern.
    if (!(value > 0)) fail(member(place, key), "must be greater than 0");
    return value;
  }

  double not_negative(const json &obj, const char *key,
                      const std::string &place) const {
    double value = number(obj, key, place);
    if (!(value >= 0)) fail(member(place, key), "must not be negative");
    return value;
  }

  // A class's priority: a whole number; a larger one is served first.
  int priority(const json &obj, const std::string &place) const {
    const double value = number(obj, "priority", place);
    // Checked on the double before the cast, because converting a value that int cannot hold is
    // undefined.
    if (!is_priority_value(value)) fail(member(place, "priority"), kPriorityRule);
    return static_cast<int>(value);
  }

  // The limits may be read only when classic_ is set; otherwise the optional is empty.
  size_t name_limit() const { return classic_ ? limits_->name_bytes : kUnlimited; }
  size_t unit_limit() const { return classic_ ? limits_->unit_bytes : kUnlimited; }

  // Names end up on report lines (and, in classic files, in fixed fields of
  // the library): they must not be empty (the library matches an empty
  // name against unused records) nor hold control characters, and classic
  // ones must fit.
  std::string name(const json &obj, const char *key, const std::string &place,
                   size_t limit) const {
    const std::string &value = string(obj, key, place);
    std::string at = member(place, key);
    if (value.empty()) fail(at, "must not be empty");
    // The limit is in bytes, not characters: a letter that takes two bytes in UTF-8 counts twice.
    // A name of exactly the limit passes.
    if (value.size() > limit)
      fail(at, "longer than " + std::to_string(limit) + " bytes");
    // The cast keeps UTF-8 names usable: where char is signed, bytes of 0x80 and above are
    // negative and would pass for control characters.
    for (char ch : value)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
        fail(at, "contains a control character");
    return value;
  }

  template <typename Code, size_t N>
  Code choice(const json &obj, const char *key, const std::string &place,
              const char *what, const Choice<Code> (&choices)[N]) const {
    const std::string &value = string(obj, key, place);
    for (const Choice<Code> &c : choices)
      if (value == c.name) return c.code;
    fail(member(place, key), std::string("unknown ") + what + " " +
                                 quoted_excerpt(value) + " (expected " +
                                 alternatives(choices) + ")");
  }

  // For lists that must hold something. The demand list does not come through here because it may
  // be empty.
  const json &array(const json &value, const std::string &place, const char *what,
                    const char *whats, size_t most) const {
    if (!value.is_array()) fail(place, "expected an array");
    if (value.empty())
      fail(place, std::string("must hold at least one ") + what);
    if (value.size() > most)
      fail(place, "more than " + std::to_string(most) + " " + whats);
    return value;
  }

  void units(const json &value, ModelFile &spec) const {
    const json &obj = object(value, "units");
    // No key is required: with `work` or `time` left out, the unit ModelFile starts with stays.
    keys(obj, "units", {"work", "time"}, {});
    if (obj.contains("work"))
      spec.work_unit = name(obj, "work", "units", unit_limit());
    if (obj.contains("time"))
      spec.time_unit = name(obj, "time", "units", unit_limit());
  }

  void stations(const json &value, ModelFile &spec) {
    const json &list =
        array(value, stations_at_, "station", "stations",
              classic_ ? limits_->stations : kUnlimited);
    for (size_t i = 0; i < list.size(); i++) {
      std::string place = element(stations_at_, i);
      const json &obj = object(list[i], place);
      if (classic_)
        keys(obj, place, {"name", "sched"}, {"name", "sched"});
      else
        keys(obj, place, {"name", "sched", "servers", "rates"},
             {"name", "sched"});
      StationSpec node;
      node.name = name(obj, "name", place, name_limit());
      // The index equals the station's position in spec.stations, as each round adds exactly one,
      // and demands() relies on that. emplace() leaves an existing entry alone, so on a repeat
      // `first` still leads to the earlier row.
      auto [first, fresh] = node_index_.emplace(node.name, i);
      if (!fresh) duplicate_name(stations_at_, "station", node.name, first->second, i);
      const Sched sched = classic_ ? choice(obj, "sched", place, "discipline", kDisciplines)
                                   : choice(obj, "sched", place, "discipline", kAllDisciplines);
      node.kind = station_kind(sched);
      node.discipline = discipline_of(sched);
      // Must follow the two assignments above, because it replaces the kind for multi-server and
      // load-dependent stations.
      servers_and_rates(obj, place, sched, node);
      spec.stations.push_back(std::move(node));
    }
  }

  void classes(const json &value, ModelFile &spec) {
    const json &list = array(value, classes_at_, "class", "classes",
                             classic_ ? limits_->classes : kUnlimited);
    for (size_t i = 0; i < list.size(); i++) {
      std::string place = element(classes_at_, i);
      const json &obj = object(list[i], place);
      if (classic_)
        keys(obj, place, {"name", "class", "population", "think", "rate"}, {"name"});
      else
        keys(obj, place, {"name", "kind", "class", "population", "think", "rate", "priority"},
             {"name"});
      ClassSpec stream;
      stream.name = name(obj, "name", place, name_limit());
      auto [first, fresh] = stream_index_.emplace(stream.name, i);
      if (!fresh) duplicate_name(classes_at_, "class", stream.name, first->second, i);
      const Kind kind = choice(obj, required_key(obj, place, kKindKey), place, "kind", kClasses);
      // The three file words become two fields: TRANS is open, TERM and BATCH are closed, and
      // `batch` tells those two apart. class_word() reverses this.
      stream.kind = kind == Kind::TRANS ? ClassKind::Open : ClassKind::Closed;
      stream.batch = kind == Kind::BATCH;
      std::string cls = name_of(kind, kClasses);
      // Keys that do not fit the kind are refused before missing ones are looked for, so a TRANS
      // class with a population and no rate hears about the population first.
      auto refuse = [&](const char *key) {
        if (obj.contains(key))
          fail(place, "key \"" + std::string(key) + "\" does not apply to a " +
                          cls + " class");
      };
      auto require = [&](const char *key) {
        if (!obj.contains(key))
          fail(place, "missing key \"" + std::string(key) + "\"");
      };
      if (kind == Kind::TRANS) {
        refuse("population");
        refuse("think");
        require("rate");
        stream.arrival_rate = positive(obj, "rate", place);
      } else {
        refuse("rate");
        if (kind == Kind::BATCH) refuse("think");
        require("population");
        // A population need not be whole: 2.5 passes here, and classic_method() rounds it up when
        // it compares it with the EXACT limit.
        stream.population = positive(obj, "population", place);
        // Only a TERM class can get here with the key, since it was refused for BATCH above.
        // Without it, the think time keeps ClassSpec's default.
        if (obj.contains("think"))
          stream.think_time = not_negative(obj, "think", place);
      }
      if (obj.contains("priority")) stream.priority = priority(obj, place);
      spec.classes.push_back(std::move(stream));
    }
  }

  void demands(const json &value, ModelFile &spec) const {
    // An empty list passes, and so does a station and class pair that no demand mentions; only
    // what is listed gets checked.
    if (!value.is_array()) fail("demands", "expected an array");
    // Where each station and class pair was first given, and the first
    // demand of each form.
    std::map<std::pair<size_t, size_t>, size_t> given;
    std::optional<size_t> first_direct, first_visits;
    for (size_t i = 0; i < value.size(); i++) {
      std::string place = element("demands", i);
      const json &obj = object(value[i], place);
      if (classic_)
        keys(obj, place, {"node", "stream", "demand", "visits", "service", "rates"}, {});
      else
        keys(obj, place,
             {"station", "class", "node", "stream", "demand", "visits", "service", "rates"},
             {});
      const char *station_key = required_key(obj, place, kStationKey);
      const char *class_key = required_key(obj, place, kClassKey);
      DemandSpec demand;
      demand.station = string(obj, station_key, place);
      auto node = node_index_.find(demand.station);
      if (node == node_index_.end())
        fail(member(place, station_key), "unknown station " + quoted_excerpt(demand.station));
      demand.cls = string(obj, class_key, place);
      auto stream = stream_index_.find(demand.cls);
      if (stream == stream_index_.end())
        fail(member(place, class_key), "unknown class " + quoted_excerpt(demand.cls));
      // Keyed by the two positions. The stored value is the row that first gave the pair, which
      // the message quotes.
      auto [earlier, fresh] =
          given.emplace(std::make_pair(node->second, stream->second), i);
      if (!fresh)
        fail(place, "second demand of class " + quoted_excerpt(demand.cls) +
                        " at station " + quoted_excerpt(demand.station) + " (first at " +
                        element("demands", earlier->second) + ")");

      bool direct = obj.contains("demand");
      bool visits = obj.contains("visits"), service = obj.contains("service");
      // Three rules leave just two forms: `demand` alone, or `visits` and `service` together.
      // `visits` alone is told that `service` is missing, and `demand` with `service` is told not
      // to mix the forms.
      if (direct && (visits || service))
        fail(place,
             "give \"demand\" or \"visits\" with \"service\", not both forms");
      if (!direct && !visits && !service)
        fail(place, "missing key \"demand\" (or \"visits\" and \"service\")");
      if (!direct && !visits) fail(place, "missing key \"visits\"");
      if (!direct && !service) fail(place, "missing key \"service\"");
      if (direct) {
        demand.demand = not_negative(obj, "demand", place);
        // The whole list must keep to one form. If demands[0] gives a demand and demands[3] gives
        // visits and service, the error is at demands[3] and names demands[0].
        if (first_visits)
          fail(place, "gives a demand, but " +
                          element("demands", *first_visits) +
                          " gives visits and service; use one form "
                          "throughout");
        if (!first_direct) first_direct = i;
      } else {
        demand.visits = not_negative(obj, "visits", place);
        demand.service = not_negative(obj, "service", place);
        if (first_direct)
          fail(place, "gives visits and service, but " +
                          element("demands", *first_direct) +
                          " gives a demand; use one form throughout");
        if (!first_visits) first_visits = i;
      }
      // A class's own rates at a load-dependent station (Station::class_rates).
      if (obj.contains("rates")) {
        StationSpec &at = spec.stations[node->second];
        // The kind was settled in stations(): only a station with `rates` of its own is
        // LoadDependent, so a demand's rates always accompany the station's.
        if (at.kind != StationKind::LoadDependent)
          fail(place, "key \"rates\": a class's own rates need a station with \"rates\"");
        // Indexed by class position and grown only as far as needed. If class 2 is the first with
        // rates, the list gets three entries and the first two stay empty, which own_rates() reads
        // as having none.
        if (at.class_rates.size() <= stream->second) at.class_rates.resize(stream->second + 1);
        at.class_rates[stream->second] = rate_list(obj, place);
      }
      spec.demands.push_back(std::move(demand));
    }
  }

  // A list of rate multipliers, each greater than 0.
  std::vector<double> rate_list(const json &obj, const std::string &place) const {
    const std::string at = member(place, "rates");
    const json &list = array(obj.at("rates"), at, "rate", "rates", kUnlimited);
    std::vector<double> rates;
    for (size_t i = 0; i < list.size(); i++) {
      if (!list[i].is_number()) fail(element(at, i), "expected a number");
      const double r = list[i].get<double>();
      if (!(r > 0)) fail(element(at, i), "must be greater than 0");
      rates.push_back(r);
    }
    return rates;
  }

  // A station's servers (FCFS only) or rates (load-dependent), not both.
  void servers_and_rates(const json &obj, const std::string &place, Sched sched,
                         StationSpec &node) const {
    const bool servers = obj.contains("servers"), rates = obj.contains("rates");
    if (servers && rates)
      fail(place, "give \"servers\" or \"rates\", not both");
    // Ends up as `does not apply to an ISRV station` or `does not apply to a PRS station`, with
    // the article chosen here.
    const std::string does_not_apply =
        std::string(" does not apply to a") +
        (sched == Sched::ISRV ? "n " : " ") + name_of(sched, kAllDisciplines) + " station";
    if (servers) {
      if (sched != Sched::FCFS)
        fail(place, "key \"servers\"" + does_not_apply +
                        " (multi-server stations are FCFS)");
      const double m = number(obj, "servers", place);
      // 2 and 2.0 pass, 2.5 and 0 do not. The upper bound is tested on the double too, before the
      // cast to int.
      if (!(m >= 1) || m != std::floor(m))
        fail(member(place, "servers"), "must be a whole number of at least 1");
      if (m > kMostServers)
        fail(member(place, "servers"), "must be at most " + std::to_string(kMostServers));
      node.servers = static_cast<int>(m);
      // One server stays a plain Queue, so `"servers": 1` reads like a station without the key,
      // and model_file_json() leaves it out.
      if (node.servers > 1) node.kind = StationKind::MultiServer;
    }
    if (rates) {
      if (sched == Sched::ISRV || is_priority(sched))
        fail(place, "key \"rates\"" + does_not_apply);
      // The discipline set earlier is kept, so an FCFS, PSHR or LCFS station with rates can still
      // be written back under its own word.
      node.kind = StationKind::LoadDependent;
      node.rates = rate_list(obj, place);
    }
  }

  // Sets both fields together, so that canon cannot be left over from another method.
  void set_method(ModelFile &spec, FileMethod method) const {
    spec.method = method.method;
    spec.canon = method.canon;
  }

  void method(const json &doc, ModelFile &spec) const {
    // Optional outside classic files; when it is missing, ModelFile's own method stands and
    // tolerance() is checked against that one.
    if (!doc.contains("method")) return;
    set_method(spec, choice(doc, "method", kTopLevel, "method", kAllMethods));
    if (!spec.canon) return;
    for (size_t i = 0; i < spec.classes.size(); i++)
      if (!is_open(spec.classes[i]))
        fail("method", "CANON needs open classes (TRANS), but " +
                           element(classes_at_, i) + " is " +
                           class_word(spec.classes[i]));
  }

  void tolerance(const json &doc, ModelFile &spec) const {
    if (!doc.contains("tolerance")) return;
    // Refused rather than ignored for a method that has no use for it. The bounds below are both
    // exclusive: 0.001 passes, 0 and 1 do not.
    if (!takes_tolerance(spec.method))
      fail(kTopLevel, std::string("key \"tolerance\" does not apply to the ") +
                          method_word(spec) + " method (only to " + tolerance_methods() + ")");
    const double t = number(doc, "tolerance", kTopLevel);
    if (!(t > 0) || !(t < 1))
      fail("tolerance", "must be greater than 0 and less than 1");
    spec.tolerance = t;
  }

  // "whatif": {"type": T, "class": C, "station": S, "values": [...]} (or
  // vorn 1's "stream" and "node"), the class left out to scale every class
  // of the kind T takes.
  void what_if(const json &value, ModelFile &spec) const {
    const char *const at = "whatif";
    const json &obj = object(value, at);
    keys(obj, at, {"type", "class", "station", "stream", "node", "values"}, {"type", "values"});
    const std::string type = what_if_type(obj, at);
    const char *class_key = key_of(obj, at, kClassKey);
    const char *station_key = key_of(obj, at, kStationKey);
    FileWhatIf w;
    // Whether a class is named picks between the rows that share the type's word, and the chosen
    // row then decides below which other keys are needed or refused.
    w.parameter = what_if_parameter(type, class_key != nullptr);
    const ParameterRow &row = row_of(w.parameter);
    if (class_key) {
      w.cls = string(obj, class_key, at);
      if (!stream_index_.count(w.cls))
        fail(member(at, class_key), "unknown class " + quoted_excerpt(w.cls));
      // The index holds the class's position in spec.classes, and the name was found just above,
      // so at() cannot throw here.
      check_what_if_class(type, row, spec.classes[stream_index_.at(w.cls)], class_key);
    }
    const bool at_station = names_station(row.subject);
    if (at_station && !station_key)
      fail(at, "missing key \"station\" (a demand is at a station)");
    if (!at_station && station_key)
      fail(at, "key \"" + std::string(station_key) + "\" does not apply to a " + type +
                   " what-if");
    if (at_station) {
      w.station = string(obj, station_key, at);
      if (!node_index_.count(w.station))
        fail(member(at, station_key), "unknown station " + quoted_excerpt(w.station));
    }
    // Possible because what_if_parameter() falls back to a row that names a class even when the
    // file gives none; a mix has no form that covers every class.
    if (row.subject == Subject::TwoClasses && w.cls.empty())
      fail(at, "missing key \"class\" (a mix names the class whose share varies)");
    const std::string place = member(at, "values");
    const json &list = array(obj.at("values"), place, "value", "values", kMaxSweepPoints);
    for (size_t i = 0; i < list.size(); i++) {
      if (!list[i].is_number()) fail(element(place, i), "expected a number");
      w.values.push_back(list[i].get<double>());
    }
    spec.what_if = std::move(w);
  }

  // The "type" word, one of the what-if table's file words.
  std::string what_if_type(const json &obj, const char *at) const {
    // Checked against the parameter table itself, so a row with a new file word is accepted and
    // listed without a change here.
    const std::string &type = string(obj, "type", at);
    const std::vector<std::string> types = what_if_types();
    if (std::find(types.begin(), types.end(), type) != types.end()) return type;
    std::string expected;
    for (std::size_t i = 0; i < types.size(); i++)
      expected += (i == 0 ? "" : i + 1 == types.size() ? " or " : ", ") + types[i];
    fail(member(at, "type"), "unknown what-if type " + quoted_excerpt(type) + " (expected " + expected + ")");
  }

  void check_what_if_class(const std::string &type, const ParameterRow &row,
                           const ClassSpec &cls, const char *key) const {
    // A row without a class kind takes open and closed classes alike. Otherwise the named class
    // must be of that kind: a type meant for closed classes is refused for a TRANS class.
    if (!row.class_kind) return;
    const bool open = is_open(cls);
    if (*row.class_kind == ClassKind::Closed && open)
      fail(member("whatif", key), "a " + type + " what-if is of a closed class, but " +
                                      quoted_excerpt(cls.name) + " is TRANS");
    if (*row.class_kind == ClassKind::Open && !open)
      fail(member("whatif", key),
           "a " + type + " what-if is of an open class (TRANS), but " + quoted_excerpt(cls.name) +
               " is " + class_word(cls));
  }

  void classic_method(const json &doc, ModelFile &spec) const {
    set_method(spec, choice(doc, "method", kTopLevel, "method", kMethods));
    std::string name = method_word(spec);
    // Classic files split cleanly: CANON takes open classes only, the other two methods closed
    // ones only, so a model that mixes both kinds is refused whatever its method. The first class
    // that does not fit is the one named.
    for (size_t i = 0; i < spec.classes.size(); i++) {
      const ClassSpec &cls = spec.classes[i];
      if (spec.canon && !is_open(cls))
        fail("method", "CANON needs open classes (TRANS), but " +
                           element(classes_at_, i) + " is " + class_word(cls));
      if (!spec.canon && is_open(cls))
        fail("method", name + " needs closed classes (TERM or BATCH), but " +
                           element(classes_at_, i) + " is " + class_word(cls));
    }
    // The size limits below are for EXACT alone. CANON also holds Method::Exact, so its flag has
    // to be tested too.
    if (spec.method != Method::Exact || spec.canon) return;
    if (spec.classes.size() > limits_->exact_classes)
      fail("method", "EXACT takes at most " +
                         std::to_string(limits_->exact_classes) +
                         " classes, but the model has " +
                         std::to_string(spec.classes.size()));
    // Compared after rounding up: under a limit of 10, a population of 9.2 counts as 10 and
    // passes, while 10.1 counts as 11 and is refused.
    for (size_t i = 0; i < spec.classes.size(); i++)
      if (std::ceil(spec.classes[i].population) > limits_->exact_population)
        fail(member(element(classes_at_, i), "population"),
             "EXACT takes populations of at most " +
                 exact_number(limits_->exact_population) + " (rounded up)");
  }

  const std::string &file_;
  const std::optional<ClassicLimits> limits_;
  const bool classic_;
  const std::string edited_;  // the place a face has just changed, if any
  // Station and class names to their positions in the spec's lists. Filled by stations() and
  // classes(), then only read.
  std::map<std::string, size_t> node_index_, stream_index_;
  std::string stations_at_ = "stations", classes_at_ = "classes";  // the keys the file gives
};

}  // namespace

// Reverses station_kind() and discipline_of(). The three kinds with a word of their own go first,
// because their discipline is only the FCFS filler. Multi-server stations come out as FCFS, and
// load-dependent ones by their discipline.
const char *sched_word(const StationSpec &station) {
  if (station.kind == StationKind::Delay) return "ISRV";
  if (station.kind == StationKind::PreemptiveResume) return "PRS";
  if (station.kind == StationKind::HeadOfLine) return "HOL";
  switch (station.discipline) {
    case Discipline::PS:
      return "PSHR";
    case Discipline::LCFS_PR:
      return "LCFS";
    default:
      return "FCFS";
  }
}

const char *class_word(const ClassSpec &cls) {
  if (is_open(cls)) return "TRANS";
  return cls.batch ? "BATCH" : "TERM";
}

ModelFile parse_model(const std::string &text, const std::string &filename,
                      const std::optional<ClassicLimits> &classic) {
  // An empty edited place equals no real one, so a duplicate name is reported at the later row.
  return parse_edited_model(text, filename, {}, classic);
}

ModelFile parse_edited_model(const std::string &text, const std::string &filename,
                             const std::string &edited,
                             const std::optional<ClassicLimits> &classic) {
  try {
    // Runs before the tree is built, so text nested too deeply is refused without building it. The
    // rethrow means callers have just ModelError to handle.
    check_json_depth(text, filename);
  } catch (const IoError &e) {
    throw ModelError(e.what());
  }
  json doc;
  Builder builder(doc);
  // The parser is strict by default: anything but white space after the first complete value is a
  // syntax error too.
  if (!json::sax_parse(text, &builder)) {
    Checker checker(filename, classic);
    if (builder.has_duplicate())
      checker.fail(builder.duplicate_place(),
                   "duplicate key " + quoted_excerpt(builder.duplicate_key()));
    auto [line, column] = line_and_column(text, builder.error_offset());
    checker.fail(
        "line " + std::to_string(line) + ", column " + std::to_string(column),
        "malformed JSON: " + syntax_reason(builder.error_reason()));
  }
  // A document that parsed is checked by a fresh checker, the only one that knows the edited
  // place; syntax errors and duplicate keys carry their own place.
  return Checker(filename, classic, edited).model(doc);
}

namespace {

// A class's own rates at the demand's station, or null where it has none.
const std::vector<double> *own_rates(const ModelFile &spec, const DemandSpec &d) {
  for (const StationSpec &n : spec.stations) {
    if (n.name != d.station) continue;
    for (std::size_t c = 0; c < spec.classes.size() && c < n.class_rates.size(); c++)
      if (spec.classes[c].name == d.cls && !n.class_rates[c].empty()) return &n.class_rates[c];
  }
  return nullptr;
}

}  // namespace

// Writes the new key words whichever ones the file used, and leaves out what the reader treats as
// not given. The ordered JSON type keeps keys in the order they are added here, where the default
// one would sort them.
std::string model_file_json(const ModelFile &spec) {
  using ojson = nlohmann::ordered_json;
  ojson stations = ojson::array(), classes = ojson::array(), demands = ojson::array();
  for (const StationSpec &n : spec.stations) {
    ojson node{{"name", n.name}, {"sched", sched_word(n)}};
    if (n.servers > 1) node["servers"] = n.servers;
    if (!n.rates.empty()) node["rates"] = n.rates;
    stations.push_back(node);
  }
  for (const ClassSpec &s : spec.classes) {
    ojson stream{{"name", s.name}, {"kind", class_word(s)}};
    if (is_open(s)) stream["rate"] = s.arrival_rate;
    if (!is_open(s)) stream["population"] = s.population;
    // The arrival rate, population and think time follow the class's kind, because classes()
    // refuses a key that does not belong to it.
    if (has_terminals(s)) stream["think"] = s.think_time;
    if (s.priority != 0) stream["priority"] = s.priority;
    classes.push_back(stream);
  }
  for (const DemandSpec &d : spec.demands) {
    ojson demand{{"station", d.station}, {"class", d.cls}};
    if (d.demand) {
      demand["demand"] = *d.demand;
    } else {
      // A demand without a direct value must hold both of these, as they are read without a check.
      // demands() ensures that for a model read from a file; a model built in memory has to keep
      // the same rule.
      demand["visits"] = *d.visits;
      demand["service"] = *d.service;
    }
    // The reader stores these rates with the station, but the file form has them on the demand, so
    // they are looked up again here.
    if (const std::vector<double> *own = own_rates(spec, d)) demand["rates"] = *own;
    demands.push_back(demand);
  }
  ojson doc{{"model", spec.name},
            {"units", {{"work", spec.work_unit}, {"time", spec.time_unit}}},
            {"stations", stations},
            {"classes", classes},
            {"demands", demands},
            {"method", method_word(spec)}};
  if (spec.tolerance) doc["tolerance"] = *spec.tolerance;
  if (spec.what_if) {
    const FileWhatIf &w = *spec.what_if;
    const ParameterRow &row = row_of(w.parameter);
    ojson what_if{{"type", row.file_word}};
    // Left out when empty, which what_if_parameter() reads back as the form that scales every
    // class.
    if (!w.cls.empty()) what_if["class"] = w.cls;
    if (names_station(row.subject)) what_if["station"] = w.station;
    what_if["values"] = w.values;
    doc["whatif"] = what_if;
  }
  return json_text(doc, 2) + "\n";
}

// Reading is split from parsing so that a caller can hold the text itself. A read failure becomes
// a ModelError, the same type a mistake in the text gives.
std::string read_model_text(const std::string &path) {
  try {
    return read_input(path);
  } catch (const IoError &e) {
    throw ModelError(e.what());
  }
}

ModelFile read_model_file(const std::string &path,
                          const std::optional<ClassicLimits> &classic) {
  // The path is used to read the file, while messages carry the name that input_name() gives for
  // it.
  return parse_model(read_model_text(path), input_name(path), classic);
}

}  // namespace vorn::v2::studio
