// calibration_report.cpp - the three forms of a calibration's report.
// The text quotes an estimate to the digits its standard error warrants;
// CSV and JSON carry every figure in full.
#include "reports/calibration_report.h"

#include "reports/report_json.h"

#include <cmath>
#include <cstdio>

#include "document/model_document.h"

namespace vorn::inline v2::studio {
namespace {

using json = nlohmann::ordered_json;

// Writes a calibration as aligned text, CSV rows or a JSON document, as write_calibration is
// asked. All three go through the same matter in turn: the summary, the classes, the stations with
// their estimates, and then the validation if the report has one. Stations and classes are matched
// by position across the fits, the predictions and the measured data, so their orders must agree.
// The text limits how many intervals it lists, while CSV and JSON cover them all.
const char *kind_word(const CalibratedClass &c) { return c.closed ? "closed" : "open"; }

// A figure to two significant digits of its standard error, or six
// significant digits where there is none.
std::string to_error(double value, double standard_error) {
  // Written as a negation so that a NaN error is caught along with zero and negative ones; the
  // logarithm below then gets only a positive, finite number.
  if (!(standard_error > 0) || !std::isfinite(standard_error) || !std::isfinite(value))
    return readable(value);
  // The floor of the logarithm is the place of the error's first digit, and one more decimal takes
  // in the second. An error of 0.0123 has floor -2 and gives 3 decimals, so the value is quoted to
  // thousandths.
  const int decimals = 1 - static_cast<int>(std::floor(std::log10(standard_error)));
  // An error of 100 or more would ask for a negative number of decimals: 250 gives 1 - 2 = -1.
  // Such figures, and those needing more than 17 decimals, are left to readable.
  if (decimals < 0 || decimals > 17) return readable(value);
  return with_decimals(value, decimals);
}

// A relative error to three significant digits, which is all a sum of
// measured noise and model error warrants.
std::string percent(double share) {
  // NaN prints as a dash. Anything else is a fraction turned into a percentage, so 0.01234 becomes
  // "1.23 %".
  if (std::isnan(share)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.3g %%", 100 * share);
  return text;
}

// The one test for whether a class gets response figures per interval. All three forms share it,
// and in the text it also keeps the headings and the cells in step.
bool with_response(const MeasuredClass &c) { return c.response.has_value(); }

// ---- text ----------------------------------------------------------------

class TextReport {
 public:
  // The stream and the report are held by reference, and c_ refers to a part of that report, so
  // both must outlive this object.
  TextReport(std::ostream &out, const CalibrationReport &r)
      : out_(out), r_(r), c_(r.calibration), u_(units_of(kDefaultWorkUnit, kDefaultTimeUnit)) {}

  void write() {
    heading();
    classes();
    out_ << '\n';
    demands();
    if (background()) {
      out_ << '\n';
      background_terms();
    }
    // Guards the two parts that follow: errors and intervals read the validation without testing
    // for it.
    if (!r_.validation) return;
    out_ << '\n';
    errors();
    out_ << '\n';
    intervals();
  }

 private:
  // Looks at the first station only, while background_terms reads the term of each one, so either
  // all stations have a background term or none has.
  bool background() const { return !c_.stations.empty() && c_.stations[0].background; }

  void heading() {
    out_ << "Calibrated from " << c_.source << ": " << c_.intervals << " intervals, "
         << c_.classes.size() << (c_.classes.size() == 1 ? " class, " : " classes, ")
         << c_.stations.size() << (c_.stations.size() == 1 ? " station" : " stations") << '\n'
         << "Demands by " << method_words(c_.method) << (background() ? " with a background term" : "")
         << ", per station";
    // Confidence, block and seed describe the resampling, so the heading mentions them only when
    // there was some.
    if (c_.resamples)
      out_ << "; " << readable(100 * c_.confidence) << " % intervals from " << c_.resamples
           << " resamples of blocks of " << c_.block << (c_.block == 1 ? " interval" : " intervals")
           << " (seed " << c_.seed << ")";
    out_ << '\n';
    for (const std::string &w : c_.warnings) out_ << "Warning: " << w << '\n';
    out_ << '\n';
  }

  void classes() {
    TextTable table({name_column("Class"), name_column("Kind"),
                     number_column({"Throughput"}, u_.rate), number_column({"Arrival", "rate"}, u_.rate),
                     number_column({"Population"}, u_.work), number_column({"Think", "time"}, u_.time)});
    // A closed class has a population and a think time, an open one an arrival rate. Dashes fill
    // the cells that do not apply, so each row keeps its six cells.
    for (const CalibratedClass &c : c_.classes)
      table.add({c.name, kind_word(c), readable(c.throughput),
                 c.closed ? "-" : readable(c.arrival_rate), c.closed ? readable(c.population) : "-",
                 c.closed ? readable(c.think_time) : "-"});
    table.write(out_);
  }

  void demands() {
    const std::string share = readable(100 * c_.confidence) + " %";
    TextTable table({name_column("Station"), name_column("Class"), number_column({"Demand"}, u_.time),
                     number_column({"Standard", "error"}, u_.time),
                     number_column({share, "from"}, u_.time), number_column({"", "to"}, u_.time)});
    for (const StationFit &s : c_.stations)
      for (std::size_t c = 0; c < c_.classes.size(); c++) {
        // demands follows the order of c_.classes, so the same index gives the estimate and the
        // class's name.
        const Estimate &e = s.demands[c];
        // The same standard error rounds the whole row, so the estimate and its bounds show
        // matching decimals and can be compared at sight. Passed as its own error, the standard
        // error itself comes out with two significant digits.
        table.add({s.name, c_.classes[c].name, to_error(e.value, e.standard_error),
                   to_error(e.standard_error, e.standard_error), to_error(e.lower, e.standard_error),
                   to_error(e.upper, e.standard_error)});
      }
    table.write(out_);
  }

  void background_terms() {
    const std::string share = readable(100 * c_.confidence) + " %";
    TextTable table({name_column("Station"), number_column({"Background", "busy servers"}, ""),
                     number_column({"Standard", "error"}, ""), number_column({share, "from"}, ""),
                     number_column({"", "to"}, "")});
    for (const StationFit &s : c_.stations) {
      // Read without a test because write calls this method only when background() holds.
      const Estimate &e = *s.background;
      table.add({s.name, to_error(e.value, e.standard_error),
                 to_error(e.standard_error, e.standard_error), to_error(e.lower, e.standard_error),
                 to_error(e.upper, e.standard_error)});
    }
    table.write(out_);
  }

  std::string label(std::size_t t) const { return r_.data.labels[t]; }

  void errors() {
    const Validation &v = *r_.validation;
    out_ << "The model at each interval's measured load";
    if (!v.methods.empty()) {
      out_ << ", solved by ";
      for (std::size_t i = 0; i < v.methods.size(); i++) out_ << (i ? ", " : "") << v.methods[i];
    }
    out_ << ":\n";
    for (const std::string &note : v.approximations) out_ << "Approximate: " << note << '\n';
    TextTable table({name_column("Figure"), number_column({"Mean", "error"}, ""),
                     number_column({"Largest", "error"}, ""), name_column("At interval")});
    // A summary with nothing counted has no mean to show and no interval to name, so its row is
    // left out. The test also comes before largest_at is used as an index into the labels.
    const auto add = [&](const std::string &figure, const ErrorSummary &s) {
      if (s.counted == 0) return;
      table.add({figure, percent(s.mean), percent(s.largest), label(s.largest_at)});
    };
    for (std::size_t k = 0; k < c_.stations.size(); k++) add("U(" + c_.stations[k].name + ")", v.utilization[k]);
    for (std::size_t c = 0; c < c_.classes.size(); c++) add("R(" + c_.classes[c].name + ")", v.response[c]);
    add("all", v.overall);
    table.write(out_);
    out_ << v.past.size() << " of " << c_.intervals << " intervals past " << percent(v.threshold);
    if (v.refused) out_ << " (" << v.refused << " refused by the solver)";
    // The first label follows a colon and the later ones a comma. With no interval past the
    // threshold neither is written, and the sentence ends after the threshold.
    for (std::size_t i = 0; i < v.past.size() && i < kTextIntervals; i++)
      out_ << (i ? ", " : ": ") << label(v.past[i]);
    // The unsigned subtraction cannot wrap, since it is reached only when the count is above
    // kTextIntervals.
    if (v.past.size() > kTextIntervals) out_ << " and " << v.past.size() - kTextIntervals << " more";
    out_ << '\n';
  }

  void intervals() {
    const Validation &v = *r_.validation;
    // Data of up to kTextIntervals intervals is listed whole. Longer data shows only intervals
    // past the threshold, at most that many, so the table has headings but no rows when none is
    // past.
    const bool all = c_.intervals <= kTextIntervals;
    out_ << (all ? "Each interval, measured and predicted:\n"
                 : "The intervals past the threshold, measured and predicted:\n");
    // The columns depend on the data, and add must fill them in this same order: the interval, two
    // per station, then two per class with responses. Two stations and one such class make 1 + 4 +
    // 2 = 7. The second heading of a pair leaves its upper line empty, so the name stands once.
    std::vector<Column> columns{name_column("Interval")};
    for (const StationFit &s : c_.stations) {
      columns.push_back(number_column({"U(" + s.name + ")", "measured"}, ""));
      columns.push_back(number_column({"", "predicted"}, ""));
    }
    for (const MeasuredClass &c : r_.data.classes)
      if (with_response(c)) {
        columns.push_back(number_column({"R(" + c.name + ")", "measured"}, u_.time));
        columns.push_back(number_column({"", "predicted"}, u_.time));
      }
    TextTable table(std::move(columns));
    std::size_t shown = 0;
    // t is an interval's index in the data, not a place in v.past; the loop over the past
    // intervals translates it before calling.
    const auto add = [&](std::size_t t) {
      std::vector<std::string> row{label(t)};
      for (std::size_t k = 0; k < c_.stations.size(); k++) {
        row.push_back(readable(measured_utilization(r_.data, k, t)));
        row.push_back(readable(v.intervals[t].utilization[k]));
      }
      for (std::size_t c = 0; c < r_.data.classes.size(); c++)
        if (with_response(r_.data.classes[c])) {
          row.push_back(readable(measured_response(r_.data, c, t)));
          row.push_back(readable(v.intervals[t].response[c]));
        }
      table.add(std::move(row));
      shown++;
    };
    if (all)
      for (std::size_t t = 0; t < c_.intervals; t++) add(t);
    else
      for (std::size_t i = 0; i < v.past.size() && i < kTextIntervals; i++) add(v.past[i]);
    table.write(out_);
    // Refusals are looked up among the past intervals only. Once the table lists everything or has
    // at least one row, they are all written, including those of intervals the limit kept out of
    // the table.
    for (std::size_t t : v.past)
      if (!v.intervals[t].refusal.empty() && (all || shown))
        out_ << "Interval " << label(t) << " refused: " << v.intervals[t].refusal << '\n';
  }

  std::ostream &out_;
  const CalibrationReport &r_;
  const Calibration &c_;
  Units u_;
};

// ---- CSV -----------------------------------------------------------------

void csv_estimate(std::ostream &out, const std::string &part, const std::string &station,
                  const std::string &cls, const char *quantity, const Estimate &e) {
  // Four rows for one estimate, a figure in each. The last three use the same quantity names for
  // demands and background terms, so it is the part column that tells them apart.
  csv_row(out, {part, station, cls, "", quantity, exact_number(e.value)});
  csv_row(out, {part, station, cls, "", "standard_error", exact_number(e.standard_error)});
  csv_row(out, {part, station, cls, "", "lower", exact_number(e.lower)});
  csv_row(out, {part, station, cls, "", "upper", exact_number(e.upper)});
}

void csv_errors(std::ostream &out, const CalibrationReport &r, const std::string &station,
                const std::string &cls, const ErrorSummary &s) {
  // An empty summary leaves no rows at all, where the JSON form keeps its keys with nulls. Past
  // this test largest_at can be used as an index into the labels.
  if (s.counted == 0) return;
  csv_row(out, {"error", station, cls, "", "mean_relative_error", exact_number(s.mean)});
  csv_row(out, {"error", station, cls, r.data.labels[s.largest_at], "largest_relative_error",
                exact_number(s.largest)});
}

// Each row has the six fields of the header, with an empty one where a column does not apply. One
// table can thus hold all the parts, and a reader picks rows by the first column.
void write_csv(std::ostream &out, const CalibrationReport &r) {
  const Calibration &c = r.calibration;
  csv_row(out, {"part", "station", "class", "interval", "quantity", "value"});
  csv_row(out, {"calibration", "", "", "", "intervals", std::to_string(c.intervals)});
  csv_row(out, {"calibration", "", "", "", "method", method_words(c.method)});
  csv_row(out, {"calibration", "", "", "", "resamples", std::to_string(c.resamples)});
  csv_row(out, {"calibration", "", "", "", "block", std::to_string(c.block)});
  csv_row(out, {"calibration", "", "", "", "seed", std::to_string(c.seed)});
  csv_row(out, {"calibration", "", "", "", "confidence", exact_number(c.confidence)});
  for (const std::string &w : c.warnings) csv_row(out, {"warning", "", "", "", "warning", w});
  for (const CalibratedClass &k : c.classes) {
    csv_row(out, {"class", "", k.name, "", "kind", kind_word(k)});
    csv_row(out, {"class", "", k.name, "", "throughput", exact_number(k.throughput)});
    // Only the quantities of the class's own kind get rows; there is no placeholder for the
    // others, unlike the dashes in the text.
    if (k.closed) {
      csv_row(out, {"class", "", k.name, "", "population", exact_number(k.population)});
      csv_row(out, {"class", "", k.name, "", "think_time", exact_number(k.think_time)});
    } else {
      csv_row(out, {"class", "", k.name, "", "arrival_rate", exact_number(k.arrival_rate)});
    }
  }
  for (const StationFit &s : c.stations) {
    csv_row(out, {"station", s.name, "", "", "servers", std::to_string(s.servers)});
    for (std::size_t k = 0; k < c.classes.size(); k++)
      csv_estimate(out, "demand", s.name, c.classes[k].name, "demand", s.demands[k]);
    // Tested for each station here, so a station without a term just has no background rows.
    if (s.background) csv_estimate(out, "background", s.name, "", "busy_servers", *s.background);
  }
  // Without a validation the output ends here, since all the rows below are read from it.
  if (!r.validation) return;
  const Validation &v = *r.validation;
  csv_row(out, {"validation", "", "", "", "threshold", exact_number(v.threshold)});
  csv_row(out, {"validation", "", "", "", "refused", std::to_string(v.refused)});
  for (const std::string &m : v.methods) csv_row(out, {"validation", "", "", "", "method", m});
  for (const std::string &note : v.approximations)
    csv_row(out, {"validation", "", "", "", "approximation", note});
  for (std::size_t k = 0; k < c.stations.size(); k++) csv_errors(out, r, c.stations[k].name, "", v.utilization[k]);
  for (std::size_t k = 0; k < c.classes.size(); k++) csv_errors(out, r, "", c.classes[k].name, v.response[k]);
  csv_errors(out, r, "", "", v.overall);
  // Past intervals have rows of their own, so a reader need not compare errors with the threshold.
  // The label is what ties them to the interval rows below.
  for (std::size_t t : v.past) csv_row(out, {"past", "", "", r.data.labels[t], "past", "true"});
  // Goes through all intervals, without the limit of the text form. With 3 stations and 2 classes
  // that have responses, each interval gives 2 * 3 + 2 * 2 = 10 rows, and one more if it was
  // refused.
  for (std::size_t t = 0; t < c.intervals; t++) {
    const IntervalPrediction &p = v.intervals[t];
    const std::string &label = r.data.labels[t];
    if (!p.refusal.empty()) csv_row(out, {"interval", "", "", label, "refusal", p.refusal});
    for (std::size_t k = 0; k < c.stations.size(); k++) {
      csv_row(out, {"interval", c.stations[k].name, "", label, "measured_utilization",
                    exact_number(measured_utilization(r.data, k, t))});
      csv_row(out, {"interval", c.stations[k].name, "", label, "predicted_utilization",
                    exact_number(p.utilization[k])});
    }
    for (std::size_t k = 0; k < c.classes.size(); k++) {
      // k indexes the measured classes here and the calibrated ones for the name below, so the two
      // lists must run in the same order.
      if (!with_response(r.data.classes[k])) continue;
      csv_row(out, {"interval", "", c.classes[k].name, label, "measured_response",
                    exact_number(measured_response(r.data, k, t))});
      csv_row(out, {"interval", "", c.classes[k].name, label, "predicted_response",
                    exact_number(p.response[k])});
    }
  }
}

// ---- JSON ----------------------------------------------------------------

json estimate_json(const char *name, const Estimate &e) {
  // name is the key of the estimate itself, which lets demands and background terms share the
  // other three keys. JSON has no NaN or infinity, hence number_or_null around each figure.
  return {{name, number_or_null(e.value)},
          {"standard_error", number_or_null(e.standard_error)},
          {"lower", number_or_null(e.lower)},
          {"upper", number_or_null(e.upper)}};
}

json errors_json(const CalibrationReport &r, const ErrorSummary &s) {
  // Both error keys are present even when nothing was counted, so a reader can rely on them.
  // largest_at is left out then, as there is no interval to name.
  if (s.counted == 0) return {{"mean_relative_error", nullptr}, {"largest_relative_error", nullptr}};
  return {{"mean_relative_error", number_or_null(s.mean)},
          {"largest_relative_error", number_or_null(s.largest)},
          {"largest_at", r.data.labels[s.largest_at]}};
}

json validation_json(const CalibrationReport &r) {
  const Validation &v = *r.validation;
  const Calibration &c = r.calibration;
  json doc = {{"threshold", v.threshold}, {"methods", v.methods},
              {"approximations", v.approximations}, {"refused", v.refused}};
  // update merges keys into the object it is called on, so the overall errors stand beside the
  // threshold and not in an object of their own. The stations and classes below use it the same
  // way.
  doc.update(errors_json(r, v.overall));
  json stations = json::array(), classes = json::array(), past = json::array(), rows = json::array();
  for (std::size_t k = 0; k < c.stations.size(); k++) {
    json s = {{"name", c.stations[k].name}};
    s.update(errors_json(r, v.utilization[k]));
    stations.push_back(s);
  }
  for (std::size_t k = 0; k < c.classes.size(); k++) {
    json s = {{"name", c.classes[k].name}};
    s.update(errors_json(r, v.response[k]));
    classes.push_back(s);
  }
  for (std::size_t t : v.past) past.push_back(r.data.labels[t]);
  for (std::size_t t = 0; t < c.intervals; t++) {
    const IntervalPrediction &p = v.intervals[t];
    json row = {{"interval", r.data.labels[t]}};
    // The key is there only for a refused interval, so its presence alone tells a reader that the
    // solver gave no result.
    if (!p.refusal.empty()) row["refusal"] = p.refusal;
    json u = json::array(), rt = json::array();
    for (std::size_t k = 0; k < c.stations.size(); k++)
      u.push_back({{"station", c.stations[k].name},
                   {"measured", number_or_null(measured_utilization(r.data, k, t))},
                   {"predicted", number_or_null(p.utilization[k])}});
    // Classes without measured responses are skipped, so a place in this array is not a class
    // index; each entry carries its class's name instead.
    for (std::size_t k = 0; k < c.classes.size(); k++)
      if (with_response(r.data.classes[k]))
        rt.push_back({{"class", c.classes[k].name},
                      {"measured", number_or_null(measured_response(r.data, k, t))},
                      {"predicted", number_or_null(p.response[k])}});
    // Set even when the arrays are empty, so each row has both keys.
    row["utilization"] = u;
    row["response"] = rt;
    rows.push_back(row);
  }
  // The document type keeps keys in the order they are added, so these long arrays follow the
  // short summary figures in the output.
  doc["stations"] = stations;
  doc["classes"] = classes;
  doc["past"] = past;
  doc["intervals"] = rows;
  return doc;
}

}  // namespace

// Builds the document without writing it, so a caller can use the object itself. The validation
// key is absent, not null, when the report has no validation.
json calibration_json(const CalibrationReport &r) {
  const Calibration &c = r.calibration;
  // As in the text's heading, the background flag is read from the first station and is false when
  // there are no stations. It is kept beside the terms themselves, which stand with their stations
  // below.
  json doc = {{"source", c.source},
              {"intervals", c.intervals},
              {"method", method_words(c.method)},
              {"background", !c.stations.empty() && c.stations[0].background.has_value()},
              {"resamples", c.resamples},
              {"block", c.block},
              {"seed", c.seed},
              {"confidence", c.confidence},
              {"warnings", c.warnings}};
  json classes = json::array(), stations = json::array();
  for (const CalibratedClass &k : c.classes) {
    json entry = {{"name", k.name}, {"kind", kind_word(k)}, {"throughput", k.throughput}};
    // The kind written just before tells a reader which keys to expect: population and think time
    // for a closed class, an arrival rate for an open one.
    if (k.closed) {
      entry["population"] = k.population;
      entry["think_time"] = k.think_time;
    } else {
      entry["arrival_rate"] = k.arrival_rate;
    }
    classes.push_back(entry);
  }
  for (const StationFit &s : c.stations) {
    json entry = {{"name", s.name}, {"servers", s.servers}};
    // Left out for a station without a term. Its main figure is a count of busy servers rather
    // than a time, hence the key that differs from the one used for demands.
    if (s.background) entry["background"] = estimate_json("busy_servers", *s.background);
    json demands = json::array();
    for (std::size_t k = 0; k < c.classes.size(); k++) {
      // The class's name goes in first and the four figures of the estimate are merged beside it,
      // so a demand is one flat object.
      json d = {{"class", c.classes[k].name}};
      d.update(estimate_json("demand", s.demands[k]));
      demands.push_back(d);
    }
    entry["demands"] = demands;
    stations.push_back(entry);
  }
  doc["classes"] = classes;
  doc["stations"] = stations;
  if (r.validation) doc["validation"] = validation_json(r);
  return doc;
}

void write_calibration(std::ostream &out, const CalibrationReport &report, Format format) {
  // There is no default case, so a compiler can warn when a new Format is not handled here. The
  // text writer is a temporary that lives until its write returns, which is long enough for the
  // references it holds.
  switch (format) {
    case Format::kText: TextReport(out, report).write(); break;
    case Format::kCsv: write_csv(out, report); break;
    case Format::kJson: write_json(out, calibration_json(report)); break;
  }
}

}  // namespace vorn::v2::studio
