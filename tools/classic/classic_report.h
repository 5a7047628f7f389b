// classic_report.h - the figures of a solve through the library's C calls
// as text (aligned columns with units), CSV or JSON.  CSV and JSON numbers
// read back as the same doubles.
#ifndef VORN_CLASSIC_REPORT_H
#define VORN_CLASSIC_REPORT_H

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "classic_solve.h"
#include "text/table.h"

namespace vorn::classic {

// The classic corner is a face of the studio: its names, unqualified.
using namespace vorn::studio;

// One document; a figure that does not exist (no optimal population for an
// open stream, a bound that is not finite) is null.
nlohmann::ordered_json results_json(const Results &results);

// CSV: one row per figure, "node,stream,quantity,value,unit"; the node is
// empty for stream figures and the stream for node totals.
void write_results(std::ostream &out, const Results &results, Format format);

}  // namespace vorn::classic

#endif  // VORN_CLASSIC_REPORT_H
