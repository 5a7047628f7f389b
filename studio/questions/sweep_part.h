// sweep_part.h - one part of a sweep or grid solved apart (vorn sweep
// --shard K/N), as a JSON document, and the parts merged back into the
// whole.  A part holds its rows to the last bit, the model and the
// request, a fingerprint of the whole sweep and a digest of its rows, so
// that the merge writes exactly the report one run would have written and
// refuses parts of different sweeps, a set with a part missing, and a part
// changed since it was written (its request or rows no longer those its
// fingerprint and digest were made of, or figures no solve gives).
#ifndef VORN_SWEEP_PART_H
#define VORN_SWEEP_PART_H

#include <optional>
#include <string>
#include <vector>

#include "whatif/grid.h"
#include "whatif/sweep.h"
#include "document/json_format.h"

namespace vorn::inline v2::studio {

// What every part of one sweep shares besides its rows.
struct PartHeader {
  Shard shard;
  std::string format;  // the report the parts are merged into: text, csv or json
  SweepLabels labels;
  Options options;
};

// The part of a sweep whose rows are those of shard_points(values.size(),
// header.shard), in that order.
std::string sweep_part(const Sweep &part, const std::vector<double> &values,
                       const PartHeader &header);
// The part of a grid run with the header's shard.
std::string grid_part(const Grid &part, const PartHeader &header);

// The parts joined: a sweep, or a grid with every point.
struct MergedParts {
  std::string format;
  SweepLabels labels;
  std::optional<Sweep> sweep;
  std::optional<Grid> grid;
};

// `texts[i]` is the part read from the file `names[i]`, in any order.
// Throws SweepError naming the file for a document that is not a part or
// was changed, parts of different sweeps, a part given twice and parts
// missing; Interrupted (or DeadlinePassed) when `stop`'s check or
// deadline, asked between parts and rows, says so.
MergedParts merge_parts(const std::vector<std::string> &texts,
                        const std::vector<std::string> &names, const Options &stop = {});

// The digest parts carry of their request and rows: FNV-1a of the text, as
// 16 hex digits.  It tells a part changed by accident or by hand, not one
// forged on purpose.
std::string part_fingerprint(const std::string &text);
// The digest of part `part`'s rows, the text of their JSON array, in the
// sweep of that fingerprint: rows moved to another part or another sweep
// do not match it.
std::string part_rows_digest(const std::string &fingerprint, std::size_t part,
                             const std::string &rows);

}  // namespace vorn::v2::studio

#endif  // VORN_SWEEP_PART_H
