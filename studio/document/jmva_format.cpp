// jmva_format.cpp - .jmva files read with pugixml into model-file specs, and
// specs (with solutions) written back in JMT's layout.
#include "document/jmva_format.h"

#include "document/formats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "document/limits.h"
#include "io/io.h"
#include "text/table.h"
#include "whatif/sweep.h"

namespace vorn::inline v2::studio {
namespace {

const char *const kArrivals = "Arrival Process";
const char *const kQueueLength = "Number of Customers";
const char *const kThroughput = "Throughput";
const char *const kResidence = "Residence time";
const char *const kUtilization = "Utilization";
const char *const kCustomerNumbers = "Customer Numbers";

// "Number of Customers, Customer Numbers, Arrival Rates, Service Demands
// or Population Mix": the .jmva types of the what-if table, each once,
// with JMT's other word for the population type after it.
std::string what_if_types() {
  std::vector<std::string> types;
  for (const ParameterRow &row : parameter_rows()) {
    // Rows of the table can share a type, which is then listed once; a row with an empty type has
    // no .jmva form.
    if (!*row.jmva_type || std::find(types.begin(), types.end(), row.jmva_type) != types.end())
      continue;
    types.push_back(row.jmva_type);
    if (types.back() == kQueueLength) types.push_back(kCustomerNumbers);
  }
  std::string text;
  for (std::size_t i = 0; i < types.size(); i++)
    text += (i == 0 ? "" : i + 1 == types.size() ? " or " : ", ") + types[i];
  return text;
}
// Relative difference up to which two rates count as equal when load-dependent profiles are
// compared in rates_of.
constexpr double kProportionSlack = 1e-9;

// XPath-like place of an element: /model/parameters/stations/listation[2];
// the index appears where siblings share the element's name.
std::string place_of(pugi::xml_node node) {
  std::string place;
  // Climbs from the node to the root, putting each step in front. The document node is not an
  // element and ends the loop, so the document itself gives "/".
  for (; node && node.type() == pugi::node_element; node = node.parent()) {
    std::string step = node.name();
    const pugi::xml_node parent = node.parent();
    std::size_t index = 0, same = 0;
    // Counts from 1, as XPath does. The scan goes on past the node, because a later sibling of the
    // same name also calls for an index.
    for (pugi::xml_node s = parent.first_child(); s; s = s.next_sibling())
      if (s.type() == pugi::node_element && std::string(s.name()) == node.name()) {
        same++;
        if (s == node) index = same;
      }
    if (same > 1) step += "[" + std::to_string(index) + "]";
    place = "/" + step + place;
  }
  return place.empty() ? "/" : place;
}

// JMT names one algorithm; a model solved by AUTO (exact when the lattice
// fits, else Linearizer) says so in a comment of its <algParams>, which
// JMT passes over.
const char *const kAutoMark = " vorn: method AUTO ";

// The comment must match kAutoMark exactly, spaces included. Changing that text would make files
// already written with it read back as EXACT, since their algType says MVA.
bool auto_marked(pugi::xml_node params) {
  for (pugi::xml_node n = params.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_comment && std::string(n.value()) == kAutoMark) return true;
  return false;
}

void mark_auto(pugi::xml_node params) {
  params.append_child(pugi::node_comment).set_value(kAutoMark);
}

class Reader {
 public:
  explicit Reader(const std::string &filename) : file_(filename) {}

  // Does not return, so the callers go on after a failed test without an else or a return value.
  [[noreturn]] void fail(pugi::xml_node at, const std::string &problem) const {
    throw ModelError(one_line(escaped_utf8(file_ + ": " + place_of(at) + ": " + problem)));
  }

  Document read(const std::string &text) {
    pugi::xml_document doc;
    // pugixml drops comments by default. They are kept here because the AUTO mark is one, which is
    // also why the loops over children skip nodes that are not elements.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_comments);
    if (!parsed) syntax_error(text, parsed);
    const pugi::xml_node model = doc.child("model");
    if (!model) fail(doc, "expected a <model> element");
    const pugi::xml_node parameters = required(model, "parameters");
    Document out;
    // Tells the rest of the program that JMT's rules hold for this model and that it came from a
    // .jmva file.
    out.spec.jmt_rules = true;
    out.spec.name = model_name(model);
    classes(required(parameters, "classes"));
    stations(required(parameters, "stations"));
    // A file without this element gives a null node, which references() passes over.
    references(parameters.child("ReferenceStation"));
    // Needs the classes, stations and references complete. It fills the spec's lists, and the
    // method and what-if are set after it.
    build(out.spec, out.jmva);
    method(model.child("algParams"), out.spec);
    if (pugi::xml_node w = model.child("whatIf")) out.spec.what_if = what_if(w, out.jmva);
    for (pugi::xml_node s : model.children("solutions"))
      out.solutions.push_back(solution(s));
    return out;
  }

 private:
  struct ClassIn {
    std::string name;
    bool closed;
    double amount;  // population or rate
    // The refStation word as written, empty when there is none. It need not name a station;
    // build() sorts that out.
    std::string reference;
    int priority = 0;
  };
  struct StationIn {
    // Kept so that rates checked after all stations are read can still report their place. It is
    // valid while the document in read() lives.
    pugi::xml_node node;
    std::string name;
    std::string kind;  // delaystation, listation, ldstation, prsstation, holstation
    int servers = 1;
    // A class's list is never empty: it starts as one 0 and service_times() refuses an empty one,
    // so element 0 can be read without a test.
    std::vector<std::vector<double>> service;  // [class]: one value, or S(1), S(2), ...
    std::vector<double> visits;                // [class]
  };

  [[noreturn]] void syntax_error(const std::string &text,
                                 const pugi::xml_parse_result &r) const {
    std::size_t line = 1, column = 1;
    for (std::ptrdiff_t i = 0; i < r.offset && i < static_cast<std::ptrdiff_t>(text.size()); i++) {
      if (text[i] == '\n') {
        line++;
        column = 1;
      } else {
        column++;
      }
    }
    throw ModelError(one_line(escaped_utf8(file_ + ": line " + std::to_string(line) +
                                           ", column " + std::to_string(column) +
                                           ": malformed XML: " + r.description())));
  }

  pugi::xml_node required(pugi::xml_node parent, const char *name) const {
    pugi::xml_node child = parent.child(name);
    if (!child) fail(parent, std::string("missing element <") + name + ">");
    return child;
  }

  std::string attribute(pugi::xml_node at, const char *name) const {
    pugi::xml_attribute a = at.attribute(name);
    // An attribute that is present but empty passes here; the callers that need content test for
    // it.
    if (!a) fail(at, std::string("missing attribute \"") + name + "\"");
    return a.value();
  }

  std::string name_of(pugi::xml_node at, const char *key = "name") const {
    std::string value = attribute(at, key);
    if (value.empty())
      fail(at, std::string("attribute \"") + key + "\": must not be empty");
    // Without the cast, bytes of UTF-8 text from 0x80 up would be negative where char is signed,
    // and would be refused as control characters.
    for (char ch : value)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
        fail(at, std::string("attribute \"") + key +
                     "\": contains a control character");
    if (!valid_utf8(value))
      fail(at, std::string("attribute \"") + key + "\": not valid UTF-8");
    return value;
  }

  // A finite number; `what` says where it came from in the message.
  double number(pugi::xml_node at, const std::string &what,
                const std::string &text) const {
    std::string trimmed = text;
    // For blank text the search gives npos, so the whole string is erased and the test for empty
    // below refuses it.
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
    trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
    char *end = nullptr;
    // strtod stops at the first character it cannot use, so end must be the end of the text, or
    // "12abc" would pass as 12. It also takes "inf" and "nan" and turns 1e999 into infinity, which
    // the isfinite test refuses.
    const double value = std::strtod(trimmed.c_str(), &end);
    if (trimmed.empty() || end != trimmed.c_str() + trimmed.size() ||
        !std::isfinite(value))
      fail(at, what + ": expected a number, not " + quoted_excerpt(text));
    return value;
  }

  static bool by_priority(const std::string &kind) {
    return kind == "prsstation" || kind == "holstation";
  }

  int priority_attribute(pugi::xml_node c) const {
    const double p = number_attribute(c, "priority");
    // Tested as a double, before the cast, which would cut off a fraction without a word.
    if (!is_priority_value(p)) fail(c, "attribute \"priority\": " + kPriorityRule);
    return static_cast<int>(p);
  }

  double number_attribute(pugi::xml_node at, const char *name) const {
    return number(at, std::string("attribute \"") + name + "\"",
                  attribute(at, name));
  }

  std::string model_name(pugi::xml_node model) const {
    // Every text and CDATA section: a name holding "]]>" is written as two.
    std::string text;
    for (pugi::xml_node part : model.child("description").children())
      if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata) text += part.value();
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    text = one_line(text);
    if (!valid_utf8(text))
      fail(model.child("description"), "not valid UTF-8");
    if (!text.empty()) return text;
    // With no description the file's name serves: "dir/web.v2.jmva" gives "web.v2". A name of
    // nothing but the extension leaves an empty text, and the model is called "model".
    std::string base = file_.substr(file_.find_last_of('/') + 1);
    base = base.substr(0, base.rfind('.'));
    return base.empty() ? "model" : base;
  }

  void classes(pugi::xml_node list) {
    for (pugi::xml_node c : list.children()) {
      if (c.type() != pugi::node_element) continue;
      const std::string kind = c.name();
      if (kind != "closedclass" && kind != "openclass")
        fail(c, "unknown class element (expected closedclass or openclass)");
      ClassIn in{name_of(c), kind == "closedclass", 0, ""};
      const char *key = in.closed ? "population" : "rate";
      in.amount = number_attribute(c, key);
      // Zero is refused for both kinds. A fractional population passes, as nothing here asks for
      // whole jobs.
      if (!(in.amount > 0))
        fail(c, std::string("attribute \"") + key + "\": must be greater than 0");
      if (c.attribute("priority")) in.priority = priority_attribute(c);
      // emplace leaves an existing name alone and reports false, which is how a duplicate shows.
      // The index stored is the place the class takes in classes_ just below.
      if (!class_index_.emplace(in.name, classes_.size()).second)
        fail(c, "duplicate class name " + quoted_excerpt(in.name));
      classes_.push_back(in);
    }
    if (classes_.empty()) fail(list, "must hold at least one class");
  }

  std::size_t class_at(pugi::xml_node at) const {
    const std::string name = attribute(at, "customerclass");
    auto found = class_index_.find(name);
    if (found == class_index_.end()) fail(at, "unknown class " + quoted_excerpt(name));
    return found->second;
  }

  void stations(pugi::xml_node list) {
    for (pugi::xml_node s : list.children()) {
      if (s.type() != pugi::node_element) continue;
      StationIn in;
      in.node = s;
      in.kind = s.name();
      if (in.kind != "delaystation" && in.kind != "listation" && in.kind != "ldstation" &&
          in.kind != "prsstation" && in.kind != "holstation")
        fail(s, "unknown station element (expected delaystation, listation, ldstation, "
                "prsstation or holstation)");
      in.name = name_of(s);
      if (!station_index_.emplace(in.name, stations_.size()).second)
        fail(s, "duplicate station name " + quoted_excerpt(in.name));
      // The attribute is read for a listation, and checked for the two priority kinds below. On a
      // delaystation or ldstation it is passed over.
      if (in.kind == "listation" && s.attribute("servers")) {
        const double m = number_attribute(s, "servers");
        // Whole number and upper limit are tested before the value is cast to int.
        if (!(m >= 1) || m != std::floor(m) || m > kMostServers)
          fail(s, "attribute \"servers\": must be a whole number from 1 to " +
                  std::to_string(kMostServers));
        in.servers = static_cast<int>(m);
      }
      if (by_priority(in.kind) && s.attribute("servers") &&
          number_attribute(s, "servers") != 1)
        fail(s, "attribute \"servers\": a priority station has one server");
      // Sized by the classes already read, so class_at() can index both lists. A class the station
      // does not mention keeps 0 visits, and build() makes no demand for it.
      in.service.assign(classes_.size(), {0.0});
      in.visits.assign(classes_.size(), 0.0);
      service_times(required(s, "servicetimes"), in);
      visits(required(s, "visits"), in);
      stations_.push_back(std::move(in));
    }
    if (stations_.empty()) fail(list, "must hold at least one station");
  }

  void service_times(pugi::xml_node list, StationIn &in) const {
    // In an ldstation the inner elements have the same name as the list that holds them:
    // <servicetimes> inside <servicetimes>.
    const bool ld = in.kind == "ldstation";
    const char *element = ld ? "servicetimes" : "servicetime";
    for (pugi::xml_node t : list.children()) {
      if (t.type() != pugi::node_element) continue;
      if (std::string(t.name()) != element)
        fail(t, std::string("unknown element (expected <") + element + ">)");
      const std::size_t c = class_at(t);
      std::vector<double> values;
      std::stringstream parts(t.text().get());
      std::string part;
      // "2;1;0.5" gives the times with 1, 2 and 3 jobs present. A ';' at the very end adds no
      // part, but an empty part between two is refused by number().
      while (std::getline(parts, part, ';')) {
        const double v = number(t, "service time", part);
        if (v < 0) fail(t, "service time: must not be negative");
        values.push_back(v);
      }
      if (values.empty()) fail(t, "expected a service time");
      if (!ld && values.size() > 1)
        fail(t, "one service time expected (lists belong to ldstation)");
      // A class given twice at a station keeps the later entry; visits() does the same.
      in.service[c] = values;
    }
  }

  void visits(pugi::xml_node list, StationIn &in) const {
    for (pugi::xml_node v : list.children()) {
      if (v.type() != pugi::node_element) continue;
      if (std::string(v.name()) != "visit")
        fail(v, "unknown element (expected <visit>)");
      const std::size_t c = class_at(v);
      const double value = number(v, "visits", v.text().get());
      // Zero is allowed and means the same as leaving the class out.
      if (value < 0) fail(v, "visits: must not be negative");
      in.visits[c] = value;
    }
  }

  void references(pugi::xml_node list) {
    if (!list) return;
    for (pugi::xml_node r : list.children("Class")) {
      const std::string name = name_of(r);
      auto found = class_index_.find(name);
      if (found == class_index_.end()) fail(r, "unknown class " + quoted_excerpt(name));
      // The station name is not checked, because an open class has the arrival process here and
      // not a station.
      classes_[found->second].reference = attribute(r, "refStation");
    }
  }

  // A class's rate multipliers at a load-dependent station, r(n) = S(1) /
  // S(n), without trailing repeats.
  std::vector<double> profile_of(const StationIn &s, std::size_t c) const {
    const std::vector<double> &times = s.service[c];
    std::vector<double> rates;
    for (std::size_t n = 0; n < times.size(); n++) {
      // A zero time would be a division by zero below. The whole list is checked, not just its
      // first value.
      if (!(times[n] > 0))
        fail(s.node, "service time with " + std::to_string(n + 1) +
                         " jobs must be greater than 0");
      // Times 2;1;0.5;0.5 give rates 1, 2, 4, 4, cut to 1, 2, 4 by the loop below. Readers of the
      // profile hold the last rate for higher job counts, so the cut loses nothing.
      rates.push_back(times[0] / times[n]);
    }
    while (rates.size() > 1 && rates[rates.size() - 2] == rates.back()) rates.pop_back();
    return rates;
  }

  // A load-dependent station's rates: the first visiting class's profile
  // for the station, and each class whose profile differs from it (beyond
  // the rounding of the times written) its own.
  void rates_of(const StationIn &s, StationSpec &node) const {
    // A class counts only with both visits and a first service time above 0; without them it has
    // no profile to compare.
    std::optional<std::size_t> first;
    for (std::size_t c = 0; c < classes_.size(); c++)
      if (s.visits[c] > 0 && s.service[c][0] > 0 && !first) first = c;
    node.rates = first ? profile_of(s, *first) : std::vector<double>{1.0};
    // No class uses the station, so it gets the single rate 1, which does not vary with load.
    if (!first) return;
    for (std::size_t c = 0; c < classes_.size(); c++) {
      if (!(s.visits[c] > 0 && s.service[c][0] > 0) || c == *first) continue;
      const std::vector<double> own = profile_of(s, c);
      bool same = true;
      // Runs over the longer of the two profiles with the shorter held at its last rate, so {1, 2}
      // equals {1, 2, 2.0000000001} despite the lengths.
      for (std::size_t n = 0; n < std::max(own.size(), node.rates.size()); n++) {
        const double r = node.rates[std::min(n, node.rates.size() - 1)];
        same = same && std::fabs(own[std::min(n, own.size() - 1)] - r) <= kProportionSlack * r;
      }
      if (same) continue;
      // The list is made when the first differing class turns up; later calls leave its size as it
      // is. Classes left empty in it take the station's rates.
      node.class_rates.resize(classes_.size());
      node.class_rates[c] = own;
    }
  }

  // Every station stays a station, whichever classes take it as their
  // reference station: a delay station's residence time counts in a
  // class's response time, as JMT counts it.
  void build(ModelFile &spec, JmvaExtras &extras) {
    for (const StationIn &s : stations_) {
      StationSpec node;
      node.name = s.name;
      if (s.kind == "delaystation") node.kind = StationKind::Delay;
      if (s.kind == "prsstation") node.kind = StationKind::PreemptiveResume;
      if (s.kind == "holstation") node.kind = StationKind::HeadOfLine;
      if (s.kind == "listation") node.servers = s.servers;
      // A listation with one server keeps StationSpec's default kind; its count alone makes it a
      // MultiServer.
      if (node.servers > 1) node.kind = StationKind::MultiServer;
      if (s.kind == "ldstation") {
        node.kind = StationKind::LoadDependent;
        rates_of(s, node);
        // The spec holds rates, and dividing S(1) by a rate need not give back the digits of the
        // file. The times are kept under station and class name so that times_as_read() can write
        // them unchanged.
        for (std::size_t c = 0; c < classes_.size(); c++)
          if (s.visits[c] > 0) extras.load_dependent_times[{s.name, classes_[c].name}] = s.service[c];
      }
      spec.stations.push_back(node);
      for (std::size_t c = 0; c < classes_.size(); c++) {
        // A pair without visits is dropped with its service time. A pair with visits and a service
        // time of 0 is kept as a demand.
        if (!(s.visits[c] > 0)) continue;
        DemandSpec d{s.name, classes_[c].name, std::nullopt, s.visits[c],
                     s.service[c][0]};
        spec.demands.push_back(d);
      }
    }
    for (const ClassIn &in : classes_) {
      ClassSpec st;
      st.name = in.name;
      st.kind = in.closed ? ClassKind::Closed : ClassKind::Open;
      // Closed classes come in as BATCH: the format has no think time, and a delay station is kept
      // as a station.
      st.batch = in.closed;
      if (in.closed)
        st.population = in.amount;
      else
        st.arrival_rate = in.amount;
      // A reference that matches no station, as "Arrival Process" normally does, is dropped here.
      if (station_index_.count(in.reference)) extras.references[in.name] = in.reference;
      st.priority = in.priority;
      spec.classes.push_back(st);
    }
  }

  void method(pugi::xml_node params, ModelFile &spec) const {
    // Without an algParams or algType element the method stays at the spec's default, as it does
    // for a name that none of the tests below knows.
    if (!params) return;
    pugi::xml_node alg = params.child("algType");
    if (!alg) return;
    std::string name = alg.attribute("name").value();
    // Names are matched without regard to case. tolower is undefined for negative values, hence
    // the unsigned char.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    // JMT's other exact algorithms give the exact figures as well.
    if (name == "mva" || name == "comom" || name == "mom") spec.method = Method::Exact;
    if (name == "recal") spec.method = Method::Recal;
    if (name == "bard-schweitzer" || name == "schweitzer" || name == "bs")
      spec.method = Method::Schweitzer;
    if (name == "linearizer") spec.method = Method::Linearizer;
    if (name == "sca") spec.method = Method::ShadowServer;
    if (name == "priomva - cl" || name == "cl") spec.method = Method::ChandyLakshmi;
    // vorn's own, which JMT does not have, written under vorn's names.
    if (name == "prio-arrival") spec.method = Method::PriorityArrival;
    if (name == "markov") spec.method = Method::Markov;
    // Comes after the name tests because AUTO is written with the name MVA, and the mark has to
    // win over it.
    if (auto_marked(params)) spec.method = Method::Auto;
    // With an exact method the tolerance is not even parsed, so bad text in it does not refuse the
    // file.
    if (exact_method(spec.method) || !alg.attribute("tolerance")) return;
    const double t = number_attribute(alg, "tolerance");
    if (!(t > 0 && t < 1))
      fail(alg, "attribute \"tolerance\": must be greater than 0 and less than 1");
    // The default goes out as a number and comes back as no tolerance.
    if (t != Options{}.tolerance) spec.tolerance = t;
  }

  // The parameter of a what-if type: the row of that .jmva type naming a
  // class, or, with none named, the one scaling every class; JMT also
  // writes the population type as "Customer Numbers".
  Parameter what_if_parameter(pugi::xml_node w, const std::string &type, bool names_a_class) const {
    const std::string known = type == kCustomerNumbers ? kQueueLength : type;
    // Holds a row of the right type whose use of a class does not match, the answer when no row
    // fits better. A population mix without a class can come through this way; what_if() then
    // refuses it with a message of its own.
    const ParameterRow *every = nullptr;
    for (const ParameterRow &row : parameter_rows()) {
      if (!*row.jmva_type || known != row.jmva_type) continue;
      if (names_class(row.subject) == names_a_class) return row.parameter;
      every = &row;
    }
    if (every) return every->parameter;
    fail(w, "unknown what-if type " + quoted_excerpt(type) + " (expected " + what_if_types() + ")");
  }

  FileWhatIf what_if(pugi::xml_node w, JmvaExtras &extras) const {
    FileWhatIf out;
    const std::string type = attribute(w, "type");
    // A missing attribute reads as "", which is also how a what-if over every class is written.
    out.cls = w.attribute("className").value();
    out.station = w.attribute("stationName").value();
    out.parameter = what_if_parameter(w, type, !out.cls.empty());
    // Kept as written, so that "Customer Numbers" goes out again as that and not as the table's
    // word.
    extras.what_if_type = type;
    const ParameterRow &row = row_of(out.parameter);
    if (!out.cls.empty() && !class_index_.count(out.cls))
      fail(w, "unknown class " + quoted_excerpt(out.cls));
    // The station is checked when the parameter uses one; otherwise the text is stored as it
    // stands.
    if (names_station(row.subject)) {
      if (!station_index_.count(out.station))
        fail(w, "unknown station " + quoted_excerpt(out.station));
    }
    if (row.subject == Subject::TwoClasses && out.cls.empty())
      fail(w, "a population-mix what-if names its class");
    std::stringstream parts(attribute(w, "values"));
    std::string part;
    while (std::getline(parts, part, ';')) {
      // Tested before the value is parsed and added, so a very long list stops at the limit.
      if (out.values.size() == kMaxSweepPoints)
        fail(w, "attribute \"values\": more than " + std::to_string(kMaxSweepPoints) +
                    " values, the most a sweep takes");
      out.values.push_back(number(w, "attribute \"values\"", part));
    }
    if (out.values.empty()) fail(w, "attribute \"values\": holds no value");
    return out;
  }

  JmvaSolution solution(pugi::xml_node s) const {
    JmvaSolution out;
    // Any word but "false" counts as solved, and so does a missing attribute.
    out.ok = std::string(s.attribute("ok").value()) != "false";
    if (s.attribute("iterationValue"))
      out.iteration_value = number_attribute(s, "iterationValue");
    pugi::xml_node alg = s.child("algorithm");
    for (pugi::xml_node st : alg.children("stationresults"))
      for (pugi::xml_node cr : st.children("classresults"))
        for (pugi::xml_node m : cr.children("measure")) {
          const std::string text = attribute(m, "meanValue");
          char *end = nullptr;
          // Not read with number(), because a measure may be NaN or Infinity, which strtod takes
          // and number() refuses.
          const double v = std::strtod(text.c_str(), &end);
          if (text.empty() || *end != '\0')
            fail(m, "attribute \"meanValue\": expected a number, not " + quoted_excerpt(text));
          out.measures.push_back({attribute(st, "station"),
                                  attribute(cr, "customerclass"),
                                  attribute(m, "measureType"), v});
        }
    return out;
  }

  // A reference and not a copy: the name given to the constructor must outlive the Reader, as it
  // does in parse_jmva.
  const std::string &file_;
  std::vector<ClassIn> classes_;
  std::vector<StationIn> stations_;
  std::map<std::string, std::size_t> class_index_, station_index_;
};

// ---- writing -------------------------------------------------------------

void set(pugi::xml_node node, const char *name, const std::string &value) {
  node.append_attribute(name).set_value(value.c_str());
}

std::string whole_or_java(double value) {
  // A whole population goes out as "20" where java_number would write "20.0". Fractions, and
  // values from 1e15 up, take the Java form.
  if (value == std::floor(value) && std::fabs(value) < 1e15) return fixed_decimals(value, 0);
  return java_number(value);
}

// The streams of the spec, and each pair's visits and service time.
struct Pairs {
  std::vector<std::vector<double>> visits, service;  // [node][stream]
};

Pairs pairs_of(const ModelFile &spec) {
  std::map<std::string, std::size_t> node, stream;
  for (std::size_t k = 0; k < spec.stations.size(); k++) node[spec.stations[k].name] = k;
  for (std::size_t c = 0; c < spec.classes.size(); c++)
    stream[spec.classes[c].name] = c;
  Pairs p;
  // Pairs the spec does not list stay at 0 visits and 0 service time, and are written that way.
  p.visits.assign(spec.stations.size(), std::vector<double>(spec.classes.size(), 0));
  p.service = p.visits;
  for (const DemandSpec &d : spec.demands) {
    // at() throws std::out_of_range for a name that is not in the spec, so each demand must refer
    // to a station and class listed there.
    const std::size_t k = node.at(d.station), c = stream.at(d.cls);
    // A demand given alone becomes one visit with that service time, which keeps the product the
    // same.
    p.visits[k][c] = d.demand ? 1.0 : *d.visits;
    p.service[k][c] = d.demand ? *d.demand : *d.service;
  }
  return p;
}

std::string unique_name(const ModelFile &spec, const std::string &wanted) {
  std::set<std::string> taken;
  for (const StationSpec &n : spec.stations) taken.insert(n.name);
  std::string name = wanted;
  // With "Think" taken it tries "Think 2", then "Think 3", until a name is free.
  for (int i = 2; taken.count(name); i++) name = wanted + " " + std::to_string(i);
  return name;
}


// A delay station of terminals is written for the classes that think (a
// model file's TERM classes); JMT has no think time of its own.
bool needs_terminals(const ModelFile &spec) {
  for (const ClassSpec &s : spec.classes)
    if (has_terminals(s)) return true;
  return false;
}

// The reference station of a closed class without terminals: the one its
// file named, else the first queueing station it visits, else the first
// station it visits, else the first station.
std::string batch_reference(const ModelFile &spec, const JmvaExtras &extras, const Pairs &p,
                            std::size_t c) {
  const auto reference = extras.references.find(spec.classes[c].name);
  const std::string named = reference == extras.references.end() ? "" : reference->second;
  // The name is used only if the spec has a station called that, since extras and spec are passed
  // in separately and may no longer agree.
  for (const StationSpec &n : spec.stations)
    if (!named.empty() && n.name == named) return named;
  for (std::size_t k = 0; k < spec.stations.size(); k++)
    if (!is_delay(spec.stations[k]) && p.visits[k][c] > 0) return spec.stations[k].name;
  for (std::size_t k = 0; k < spec.stations.size(); k++)
    if (p.visits[k][c] > 0) return spec.stations[k].name;
  // A class that visits nothing still has to name a station.
  return spec.stations.empty() ? std::string() : spec.stations[0].name;
}

// Service times with n = 1, 2, ... jobs present, enough to cover every
// closed job.
// The times the file was read with, when they still give this service
// time and these rates.
const std::vector<double> *times_as_read(const StationSpec &n, const std::vector<double> &rates,
                                         const std::string &cls, double service,
                                         const JmvaExtras &extras) {
  const auto found = extras.load_dependent_times.find({n.name, cls});
  if (found == extras.load_dependent_times.end()) return nullptr;
  const std::vector<double> &times = found->second;
  // The exact comparison is intended: a service time changed since reading means the stored times
  // no longer describe the pair.
  if (times.empty() || times[0] != service) return nullptr;
  // Repeats the division of profile_of, so untouched data matches to the last bit. A class that
  // took the station's rates because it was merely close to them can fail here, and its times are
  // then computed from the rates.
  for (std::size_t i = 0; i < times.size(); i++)
    if (times[0] / times[i] != rates[std::min(i, rates.size() - 1)]) return nullptr;
  return &times;
}

// Class c's service times there, from its own rates where it has them.
std::string load_dependent_times(const StationSpec &n, std::size_t c, double service,
                                 const ModelFile &spec, const JmvaExtras &extras) {
  // A class may have rates of its own, else the station's apply. The caller comes here only when
  // n.rates is not empty, which the index arithmetic below relies on.
  const std::vector<double> &rates =
      c < n.class_rates.size() && !n.class_rates[c].empty() ? n.class_rates[c] : n.rates;
  const std::string &cls = spec.classes[c].name;
  if (const std::vector<double> *read = times_as_read(n, rates, cls, service, extras)) {
    std::string out;
    for (std::size_t i = 0; i < read->size(); i++) {
      if (i) out += ';';
      out += java_number((*read)[i]);
    }
    return out;
  }
  double jobs = 0;
  // Open classes have no bound on their jobs and add nothing; a fractional population is rounded
  // up.
  for (const ClassSpec &s : spec.classes)
    if (!is_open(s)) jobs += std::ceil(s.population);
  // Covers each rate and each closed job. Rates 1 and 2 with three jobs and a service time of 1
  // give "1.0;0.5;0.5". The cap limits the text for huge populations, and is applied before the
  // cast, which a very large double would make undefined.
  const std::size_t count =
      std::max(rates.size(), static_cast<std::size_t>(std::min(jobs, 100000.0)));
  std::string out;
  for (std::size_t i = 0; i < count; i++) {
    const double r = rates[std::min(i, rates.size() - 1)];
    if (i) out += ';';
    out += java_number(service / r);
  }
  return out;
}

const char *station_element(const StationSpec &n) {
  switch (n.kind) {
    case StationKind::Delay:
      return "delaystation";
    case StationKind::LoadDependent:
      return "ldstation";
    case StationKind::PreemptiveResume:
      return "prsstation";
    case StationKind::HeadOfLine:
      return "holstation";
    default:
      return "listation";
  }
}

const char *algorithm_name(Method method) {
  // These names, put in lower case, must be ones that Reader::method knows, or a written file
  // would read back with another method.
  switch (method) {
    case Method::Recal:
      return "RECAL";
    case Method::Schweitzer:
      return "Bard-Schweitzer";
    case Method::Linearizer:
      return "Linearizer";
    case Method::ShadowServer:
      return "SCA";
    case Method::ChandyLakshmi:
      return "PRIOMVA - CL";
    case Method::PriorityArrival:
    case Method::Markov:
      return method_name(method);
    default:
      // AUTO is written as MVA too; the comment from mark_auto tells it apart when the file is
      // read.
      return "MVA";
  }
}

void add_measure(pugi::xml_node cr, const char *type, double value) {
  pugi::xml_node m = cr.append_child("measure");
  set(m, "measureType", type);
  set(m, "meanValue", java_number(value));
  set(m, "successful", "true");
}

void add_class_results(pugi::xml_node station, const std::string &cls, double q,
                       double x, double r, double u) {
  pugi::xml_node cr = station.append_child("classresults");
  set(cr, "customerclass", cls);
  add_measure(cr, kQueueLength, q);
  add_measure(cr, kThroughput, x);
  add_measure(cr, kResidence, r);
  add_measure(cr, kUtilization, u);
}

// What in the figures is approximate beyond the method, as comments: the
// format has no place for it, and readers pass comments by.
void add_approximation_notes(pugi::xml_node alg, const std::vector<std::string> &notes) {
  for (const std::string &note : notes) {
    std::string text = " approximate: ";
    // "a--b" becomes "a- -b". The text starts out non-empty, so back() is valid, and the space
    // added at the end keeps a final '-' away from the closing "-->".
    for (char ch : note) {
      // "--" may not stand inside a comment.
      if (ch == '-' && text.back() == '-') text += ' ';
      text += ch;
    }
    alg.append_child(pugi::node_comment).set_value((text + " ").c_str());
  }
}

void add_solution(pugi::xml_node model, const ModelFile &spec,
                  const std::string &think_station, const JmvaPoint &point,
                  std::size_t iteration) {
  pugi::xml_node s = model.append_child("solutions");
  set(s, "ok", point.result ? "true" : "false");
  // A what-if point says which one it is, as JMT writes it.
  set(s, "solutionMethod", point.value ? "analytical whatif" : "analytical");
  if (point.value) {
    set(s, "iteration", std::to_string(iteration));
    set(s, "iterationValue", java_number(*point.value));
  }
  set(s, "algCount", "1");
  pugi::xml_node alg = s.append_child("algorithm");
  set(alg, "name", algorithm_name(spec.method));
  set(alg, "iterations", std::to_string(point.result ? point.result->passes : 0));
  // A point without a result keeps its element, with ok "false" and 0 iterations, but gets no
  // figures.
  if (!point.result) return;
  const Result &r = *point.result;
  add_approximation_notes(alg, r.approximations);
  if (!think_station.empty()) {
    pugi::xml_node st = alg.append_child("stationresults");
    set(st, "station", think_station);
    for (std::size_t c = 0; c < spec.classes.size(); c++) {
      const ClassSpec &s2 = spec.classes[c];
      // The result has no figures for the added station, so they follow from Little's law:
      // throughput 2 and think time 5 put 10 customers there. At a delay station the utilization
      // is that same number. Classes without terminals get zeros.
      const double z = has_terminals(s2) ? s2.think_time : 0.0;
      const double x = has_terminals(s2) ? r.classes[c].throughput : 0.0;
      add_class_results(st, s2.name, x * z, x, z, x * z);
    }
  }
  for (std::size_t k = 0; k < spec.stations.size(); k++) {
    pugi::xml_node st = alg.append_child("stationresults");
    set(st, "station", spec.stations[k].name);
    for (std::size_t c = 0; c < spec.classes.size(); c++)
      add_class_results(st, spec.classes[c].name, r.queue_length(c, k),
                        r.throughput(c, k), r.residence_time(c, k),
                        r.utilization(c, k));
  }
  set(alg.append_child("normconst"), "logValue", "NaN");
}

// Appends what pugixml prints to a string.
class TextWriter : public pugi::xml_writer {
 public:
  explicit TextWriter(std::string &text) : text_(text) {}
  // pugixml may hand over its output in several pieces, so each is appended.
  void write(const void *data, std::size_t size) override {
    text_.append(static_cast<const char *>(data), size);
  }

 private:
  std::string &text_;
};

void add_what_if(pugi::xml_node model, const FileWhatIf &w, const std::string &type) {
  // The type word read from a file is used if there is one, else the table's word for the
  // parameter.
  pugi::xml_node n = model.append_child("whatIf");
  set(n, "className", w.cls);
  set(n, "stationName", w.station);
  set(n, "type", type.empty() ? row_of(w.parameter).jmva_type : type);
  std::string values;
  for (std::size_t i = 0; i < w.values.size(); i++)
    values += (i ? ";" : "") + java_number(w.values[i]);
  set(n, "values", values);
}

// The significant digits of a double's shortest text, d1 d2 ... dn, and
// the exponent e of d1.d2...dn × 10^e.
struct ShortestDigits {
  std::string digits;
  int exponent = 0;
};

ShortestDigits shortest_digits(double value) {
  // 0.0125 gives the digits "125" and the exponent -2. The sign is dropped here and put back by
  // java_number.
  const std::string text = scientific_number(std::fabs(value));  // d.ddde-07
  const std::size_t e = text.find('e');
  ShortestDigits d;
  for (std::size_t p = 0; p < e; p++)
    if (text[p] != '.') d.digits += text[p];
  d.exponent = std::atoi(text.c_str() + e + 1);
  return d;
}

// The digits in fixed notation with at least one decimal: "20.0", "0.05".
std::string fixed_text(const ShortestDigits &d) {
  // The number of digits before the point. The digits "125" give "0.0125" with exponent -2, "1.25"
  // with 0 and "1250.0" with 3.
  const int whole = d.exponent + 1;
  if (whole <= 0) return "0." + std::string(static_cast<std::size_t>(-whole), '0') + d.digits;
  const std::size_t w = static_cast<std::size_t>(whole);
  if (d.digits.size() <= w) return d.digits + std::string(w - d.digits.size(), '0') + ".0";
  return d.digits.substr(0, w) + "." + d.digits.substr(w);
}

}  // namespace

std::string java_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Zero is settled here because the comparison value < 0 further down would lose the sign of
  // -0.0.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  const ShortestDigits d = shortest_digits(value);
  const std::string sign = value < 0 ? "-" : "";
  const double magnitude = std::fabs(value);
  // The range in which Java's Double.toString uses fixed notation: 0.001 stays "0.001", while
  // 12345678 becomes "1.2345678E7".
  if (magnitude >= 1e-3 && magnitude < 1e7) return sign + fixed_text(d);
  // Java writes at least one digit after the point, so ten million is "1.0E7".
  const std::string rest = d.digits.size() > 1 ? d.digits.substr(1) : "0";
  return sign + d.digits[0] + "." + rest + "E" + std::to_string(d.exponent);
}

Document parse_jmva(const std::string &text, const std::string &filename) {
  return Reader(filename).read(text);
}

std::string write_jmva(const ModelFile &spec, const JmvaExtras &extras, const NextPoint &next) {
  const Pairs p = pairs_of(spec);
  // An empty name means that no class thinks and no station is added; the code below and
  // add_solution test for that.
  const std::string think = needs_terminals(spec) ? unique_name(spec, "Think") : "";
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  set(decl, "version", "1.0");
  set(decl, "encoding", "UTF-8");
  set(decl, "standalone", "no");
  pugi::xml_node model = doc.append_child("model");
  set(model, "xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  set(model, "xsi:noNamespaceSchemaLocation", "JMTmodel.xsd");
  model.append_child("description").append_child(pugi::node_cdata).set_value(spec.name.c_str());
  pugi::xml_node parameters = model.append_child("parameters");

  pugi::xml_node classes = parameters.append_child("classes");
  set(classes, "number", std::to_string(spec.classes.size()));
  for (const ClassSpec &s : spec.classes) {
    pugi::xml_node c = classes.append_child(is_open(s) ? "openclass" : "closedclass");
    set(c, "name", s.name);
    if (is_open(s))
      set(c, "rate", java_number(s.arrival_rate));
    else
      set(c, "population", whole_or_java(s.population));
    if (s.priority != 0) set(c, "priority", std::to_string(s.priority));
  }

  pugi::xml_node stations = parameters.append_child("stations");
  set(stations, "number", std::to_string(spec.stations.size() + (think.empty() ? 0 : 1)));
  // Shared by the added think station and the spec's own stations; the two callables give a
  // class's service text and its visits. All classes are written, those with 0 visits too, and
  // reading drops such pairs again.
  auto station_body = [&](pugi::xml_node st, auto service_text, auto visits_of) {
    pugi::xml_node times = st.append_child("servicetimes");
    for (std::size_t c = 0; c < spec.classes.size(); c++) {
      pugi::xml_node t = times.append_child(
          std::string(st.name()) == "ldstation" ? "servicetimes" : "servicetime");
      set(t, "customerclass", spec.classes[c].name);
      t.text().set(service_text(c).c_str());
    }
    pugi::xml_node visits = st.append_child("visits");
    for (std::size_t c = 0; c < spec.classes.size(); c++) {
      pugi::xml_node v = visits.append_child("visit");
      set(v, "customerclass", spec.classes[c].name);
      v.text().set(java_number(visits_of(c)).c_str());
    }
  };
  // The think time becomes the service time of one visit to a delay station. Classes that do not
  // think get 0 for both and pass it by.
  if (!think.empty()) {
    pugi::xml_node st = stations.append_child("delaystation");
    set(st, "name", think);
    station_body(
        st,
        [&](std::size_t c) {
          const ClassSpec &s = spec.classes[c];
          return java_number(has_terminals(s) ? s.think_time : 0.0);
        },
        [&](std::size_t c) { return has_terminals(spec.classes[c]) ? 1.0 : 0.0; });
  }
  for (std::size_t k = 0; k < spec.stations.size(); k++) {
    const StationSpec &n = spec.stations[k];
    const char *kind = station_element(n);
    pugi::xml_node st = stations.append_child(kind);
    set(st, "name", n.name);
    // A station with rates is written with one server, as its list of service times already
    // carries how its speed changes with load.
    if (!is_delay(n)) set(st, "servers", std::to_string(n.rates.empty() ? n.servers : 1));
    station_body(
        st,
        [&](std::size_t c) {
          return n.rates.empty() ? java_number(p.service[k][c])
                                 : load_dependent_times(n, c, p.service[k][c], spec, extras);
        },
        [&](std::size_t c) { return p.visits[k][c]; });
  }

  pugi::xml_node refs = parameters.append_child("ReferenceStation");
  set(refs, "number", std::to_string(spec.classes.size()));
  // One entry per class: open classes name the arrival process, thinking classes the added delay
  // station, and the rest what batch_reference picks.
  for (std::size_t c = 0; c < spec.classes.size(); c++) {
    const ClassSpec &s = spec.classes[c];
    pugi::xml_node r = refs.append_child("Class");
    set(r, "name", s.name);
    set(r, "refStation", is_open(s)        ? std::string(kArrivals)
                         : has_terminals(s) ? think
                                                : batch_reference(spec, extras, p, c));
  }

  pugi::xml_node alg_params = model.append_child("algParams");
  pugi::xml_node alg = alg_params.append_child("algType");
  set(alg, "name", algorithm_name(spec.method));
  set(alg, "tolerance", java_number(spec.tolerance.value_or(Options{}.tolerance)));
  set(alg, "maxSamples", "10000");
  set(alg_params.append_child("compareAlgs"), "value", "false");
  if (spec.method == Method::Auto) mark_auto(alg_params);
  if (spec.what_if) add_what_if(model, *spec.what_if, extras.what_if_type);

  // The model is printed first and each solution after it as it comes, so
  // that the memory grows with the text alone, not with a tree and a
  // Result per point.
  std::string text;
  TextWriter writer(text);
  doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
  const std::string close = "</model>\n";
  // Cuts off the closing tag so that the solutions land inside <model>. This relies on pugixml
  // ending its output with exactly that text, so a change of format flags or indentation must keep
  // it so.
  text.erase(text.size() - close.size());
  for (std::size_t i = 0;; i++) {
    // next() is called until it gives no point; i then numbers the what-if points from 0.
    const std::optional<JmvaPoint> point = next();
    if (!point) break;
    // A fresh document for each point, so its tree is freed before the next one is asked for.
    pugi::xml_document one;
    add_solution(one, spec, think, *point, i);
    // Depth 1 indents the element as a child of <model>, though it stands in a document of its
    // own.
    one.first_child().print(writer, "  ", pugi::format_default, pugi::encoding_utf8, 1);
  }
  text += close;
  return text;
}

std::string write_jmva(const ModelFile &spec, const JmvaExtras &extras,
                       const std::vector<JmvaPoint> &points) {
  std::size_t next = 0;
  // The lambda refers to the counter and the points of this call, which is sound because the
  // writer uses it up before returning.
  return write_jmva(spec, extras, [&]() -> std::optional<JmvaPoint> {
    if (next == points.size()) return std::nullopt;
    return points[next++];
  });
}

std::vector<std::string> jmva_losses(const ModelFile &spec) {
  std::vector<std::string> losses;
  if (spec.work_unit != kDefaultWorkUnit || spec.time_unit != kDefaultTimeUnit)
    losses.push_back(".jmva files have no units: " + quoted_name(spec.work_unit) + " and " +
                     quoted_name(spec.time_unit) + " are left out");
  // Names are gathered first, so that each kind of loss takes one line however many stations or
  // classes it touches.
  std::vector<std::string> queues, thinking;
  for (const StationSpec &s : spec.stations)
    if (!is_delay(s) && s.discipline != Discipline::FCFS) queues.push_back(s.name);
  for (const ClassSpec &c : spec.classes)
    if (has_terminals(c)) thinking.push_back(c.name);
  if (!queues.empty())
    losses.push_back(".jmva files keep no queueing discipline: " + quoted_names(queues) +
                     (queues.size() == 1 ? " is" : " are") +
                     " written as FCFS, with the same figures");
  // One demand in that form is enough for the line, which is given once for the whole file.
  const bool demands = std::any_of(spec.demands.begin(), spec.demands.end(),
                                   [](const DemandSpec &d) { return d.demand.has_value(); });
  if (demands)
    losses.push_back(".jmva files keep visits and service times: each demand is written as one "
                     "visit of that service time, with the same figures");
  // CANON is a flag beside the method, so algorithm_name, which sees the method alone, cannot keep
  // it.
  if (spec.canon)
    losses.push_back(".jmva files have no CANON: it is written as MVA, which reads back as "
                     "EXACT, with the same figures");
  if (!thinking.empty())
    losses.push_back("the think times of " + quoted_names(thinking) +
                     " go as the delay station \"Think\", whose residence time counts in "
                     "their response time");
  return losses;
}

}  // namespace vorn::v2::studio
