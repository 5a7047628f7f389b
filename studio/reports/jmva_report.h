// jmva_report.h - a model solved (at every what-if value, when there is a
// what-if) into a .jmva document holding its solutions.
#ifndef VORN_JMVA_REPORT_H
#define VORN_JMVA_REPORT_H

#include <string>

#include "document/formats.h"

namespace vorn::inline v2::studio {

// Solves the model, or every what-if point of it, and writes the whole
// .jmva document with one <solutions> per point; a point the engine
// refuses is stored as a failed solution.  Throws vorn::Error when a model
// without what-if cannot be solved.
std::string solved_jmva(const Document &input);

}  // namespace vorn::v2::studio

#endif  // VORN_JMVA_REPORT_H
