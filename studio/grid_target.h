// grid_target.h - the figures a grid's heat map shows and the targets it
// draws, in a small syntax: X(STREAM) throughput, R(STREAM) response time,
// U(NODE) utilization, Q(NODE) queue length; a target is FIGURE<=V or
// FIGURE>=V (spaces allowed around the sign and the value).
#ifndef VORN_GRID_TARGET_H
#define VORN_GRID_TARGET_H

#include <cstddef>
#include <string>

#include "sweep.h"
#include "vorn_engine.h"

namespace vorn {

struct GridFigure {
  enum class Kind { Throughput, Response, Utilization, QueueLength };
  Kind kind = Kind::Response;
  std::size_t index = 0;  // of the class or station
  std::string text;       // as given, "R(users)"
};

struct GridTarget {
  GridFigure figure;
  bool at_most = true;  // <=; else >=
  double bound = 0;
  std::string text;     // "R(users)<=2"
};

// Throw SweepError naming the text and what is wrong with it.
GridFigure grid_figure(const Model &model, const std::string &text);
GridTarget grid_target(const Model &model, const std::string &text);

// The figure in a row; NaN for a refused row.
double figure_value(const SweepRow &row, const GridFigure &figure);
// Whether the row meets the target; a refused row meets none.
bool meets(const SweepRow &row, const GridTarget &target);

}  // namespace vorn

#endif  // VORN_GRID_TARGET_H
