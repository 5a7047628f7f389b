// seidmann.h - multi-server stations whose classes differ in service time
// there: found in the model, refused by the exact method, and otherwise
// solved through Seidmann's approximation (seidmann.cpp).  Not installed.
#ifndef VORN_ENGINE_SEIDMANN_H
#define VORN_ENGINE_SEIDMANN_H

#include <cstddef>
#include <string>
#include <vector>

#include "solvers.h"

namespace vorn::inline v2::detail {

// A multi-server station (two servers or more) and the first two classes
// whose service times differ there.  `never_full`: only closed classes
// visit it, with no more jobs in all than servers, so nobody ever waits
// there and it is exactly a delay.
struct DifferingServiceTimes {
  std::size_t station = 0, first = 0, second = 0;
  bool never_full = false;
};

// Every such station of the model, in station order.
std::vector<DifferingServiceTimes> differing_service_times(const Model &model);

// The first of `stations` that needs the approximation (not never full),
// or null.
const DifferingServiceTimes *first_approximated(const std::vector<DifferingServiceTimes> &stations);

// The exact method's refusal of one, naming the station and the two classes.
[[noreturn]] void refuse_exact(const Model &model, const DifferingServiceTimes &d);

// One line per station approximated of what the approximation makes of its
// figures.
std::vector<std::string> seidmann_notes(const Model &model,
                                        const std::vector<DifferingServiceTimes> &stations);

// The network with each of `stations` made a queue of demand D / m at its
// own place and a delay of demand D (m - 1) / m appended after the last
// station (in the order of `stations`); one never full is made a delay of
// demand D in its place.
Dense seidmann_network(const Dense &m, const std::vector<DifferingServiceTimes> &stations);

// The figures of the network above mapped back onto m: at each of the
// stations, queue lengths and residence times of its parts summed,
// utilization X D / m per server; throughputs from the visits.
Result seidmann_figures(const Dense &m, const std::vector<DifferingServiceTimes> &stations,
                        const Result &solved);

}  // namespace vorn::v2::detail

#endif  // VORN_ENGINE_SEIDMANN_H
