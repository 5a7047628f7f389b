// capacity_report.h - the answers of `vorn size` and `vorn headroom` as
// text, CSV (one figure per row) or JSON (one document).
#ifndef VORN_CAPACITY_REPORT_H
#define VORN_CAPACITY_REPORT_H

#include <ostream>

#include "capacity/headroom.h"
#include "capacity/sizing.h"
#include "text/table.h"
#include "vorn_engine.h"

namespace vorn::inline v2::studio {

void write_sizing(std::ostream &out, const Model &model, const SizingQuestion &question,
                  const SizingAnswer &answer, Format format);

void write_headroom(std::ostream &out, const HeadroomQuestion &question,
                    const HeadroomAnswer &answer, Format format);

}  // namespace vorn::v2::studio

#endif  // VORN_CAPACITY_REPORT_H
