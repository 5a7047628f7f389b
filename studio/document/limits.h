// limits.h - how much a model document and the questions asked of it may
// hold, named once so that every check and message quotes the same number.
#ifndef VORN_LIMITS_H
#define VORN_LIMITS_H

namespace vorn::inline v2::studio {

// Servers of one station, as a model file may give them.
inline constexpr int kMostServers = 1000000;
// A class's priority, either way from 0.
inline constexpr int kMostPriority = 1000000;

}  // namespace vorn::v2::studio

#endif  // VORN_LIMITS_H
