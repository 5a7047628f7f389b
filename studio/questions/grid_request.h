// grid_request.h - a what-if as a face spells it in one word, WHAT=VALUES,
// the axis of a grid or the parameter of a sweep.  WHAT is a row's axis
// word of the what-if table with the names the row takes:
//   S=...              the population (closed) or arrival rate (open) of class S
//   servers:N=...      the servers of station N
//   service:N:S=...    the service time of class S at station N
//   demand:N:S=...     its demand there (visits x service time)
//   mix:S1,S2:T=...    the share of T jobs in closed class S1, the rest in S2
//   think:S=...        the think time of closed class S
// and VALUES one of FROM..TO (the default step of a sweep), FROM..TO:STEP,
// or values listed, V1,V2,...  A name holding ':', ',' or '=', or one that
// could be taken for a word, is written in double quotes with JSON escapes
// (text/names.h): servers:"Disk:1"=1..4, "servers"=1..3 for a class so
// named.  The values are checked by the sweep request's rules, so that an
// axis takes what a sweep takes.
#ifndef VORN_GRID_REQUEST_H
#define VORN_GRID_REQUEST_H

#include <string>

#include "whatif/grid.h"
#include "questions/sweep_request.h"

namespace vorn::inline v2::studio {

// `flag` names the axis in messages ("--x"), `source` follows a name not
// found (" in m.json").  Throws SweepError, one line.
GridAxis plan_axis(const Model &model, const std::string &text, const std::string &flag,
                   const std::string &source);

// The forms WHAT takes, for help texts: "CLASS, servers:STATION, ... or
// think:CLASS".
std::string grid_axis_forms();

}  // namespace vorn::v2::studio

#endif  // VORN_GRID_REQUEST_H
