// jmva_solve.h - a .jmva file's what-if analysis as a sweep, and a model
// solved (at every what-if value, when there is a what-if) into a .jmva
// document holding its solutions.
#ifndef VORN_JMVA_SOLVE_H
#define VORN_JMVA_SOLVE_H

#include <string>

#include "jmva.h"
#include "sweep.h"

namespace vorn {

// The sweep parameter of a what-if.  Throws SweepError for one a sweep
// cannot follow (every class scaled at once, a mix without exactly two
// closed classes).
WhatIf sweep_what_if(const Model &model, const JmvaWhatIf &what_if);

// Solves the model, or every what-if point of it, and writes the whole
// .jmva document with one <solutions> per point; a point the engine
// refuses is stored as a failed solution.  Throws vorn::Error when a model
// without what-if cannot be solved.
std::string solved_jmva(const JmvaModel &input);

}  // namespace vorn

#endif  // VORN_JMVA_SOLVE_H
