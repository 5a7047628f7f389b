// priority.cpp - models with priority stations (preemptive-resume and
// head-of-line, one server each).  Open classes there have the exact
// M/G/1 priority formulas (exponential service); closed classes have no
// exact solution and are solved by the shadow-server approximation (SCA)
// or by Chandy and Lakshmi's priority MVA (CL), docs/accuracy.md.  Classes
// of equal priority share a priority level as at a FCFS queue; a class is
// slowed only by the levels above its own (and, head-of-line, by the
// residual service of a lower class found in service).
#include <algorithm>
#include <string>

#include "solvers.h"
#include "stations.h"

namespace vorn::detail {

namespace {

std::string station_words(const Dense &m, std::size_t k) {
  return "station '" + m.station_names[k] + "': a " + std::string(kind_word(m.kind[k])) +
         " station";
}

bool closed_visits(const Dense &m, std::size_t k) {
  for (std::size_t c = 0; c < m.C; c++)
    if (m.closed[c] && m.D(k, c) > 0) return true;
  return false;
}

// The first priority station that a closed class visits, or K.
std::size_t closed_priority_station(const Dense &m) {
  for (std::size_t k = 0; k < m.K; k++)
    if (serves_by_priority(m.kind[k]) && closed_visits(m, k)) return k;
  return m.K;
}

[[noreturn]] void refuse_method(const Dense &m, std::size_t k, Method method) {
  if (method == Method::Exact)
    throw Error(station_words(m, k) +
                " visited by closed classes has no exact solution; use SCA or CL");
  throw Error(station_words(m, k) + " is not solved by " + method_name(method) +
              "; use SCA or CL");
}

}  // namespace

bool has_priority_station(const Dense &m) {
  for (std::size_t k = 0; k < m.K; k++)
    if (serves_by_priority(m.kind[k])) return true;
  return false;
}

Result solve_priority(const Dense &m, const Options &options) {
  const std::size_t k = closed_priority_station(m);
  Method method = options.method == Method::Auto ? Method::ShadowServer : options.method;
  if (k < m.K && method != Method::ShadowServer && method != Method::ChandyLakshmi)
    refuse_method(m, k, method);
  throw Error(station_words(m, k < m.K ? k : 0) + " is not solved yet");
}

}  // namespace vorn::detail
