// svg.h - a sweep as a self-contained SVG chart: throughput and response
// time against the swept value, each in its own panel with its bounds.
#ifndef VORN_SVG_H
#define VORN_SVG_H

#include <string>

#include "sweep.h"

namespace vorn {

// The whole document.  Elements tests and style sheets can find: the
// series have ids "throughput" and "response" (class "series"); every
// bound has class "bound", with ids "throughput-asymptotic",
// "response-asymptotic", the balanced job bounds "throughput-balanced-lower"
// and so on, and for an open stream "throughput-saturation" and
// "response-saturation" when its saturation rate falls in range.
std::string sweep_svg(const Sweep &sweep);

// Text made safe for XML content and attribute values.
std::string xml_escape(const std::string &text);

}  // namespace vorn

#endif  // VORN_SVG_H
