// messages.cpp - numbers as the engine's refusals write them.
#include "messages.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorn::detail {

namespace {

// Decimal exponent of a %g text in exponent form, or none.
bool exponent_of(const char *text, int &exponent) {
  const char *e = std::strchr(text, 'e');
  if (!e) return false;
  exponent = std::atoi(e + 1);
  return true;
}

}  // namespace

std::string number(double v, int digits) {
  char text[64];
  int precision = 1;
  for (;; precision++) {
    std::snprintf(text, sizeof text, "%.*g", precision, v);
    if (precision >= digits || std::isnan(v) || std::strtod(text, nullptr) == v) break;
  }
  // Fewer digits than the integer part has put %g into exponent form,
  // which it keeps at six digits only from 10^6 on.
  int exponent = 0;
  if (exponent_of(text, exponent) && exponent >= precision && exponent < figure_digits)
    std::snprintf(text, sizeof text, "%.*g", exponent + 1, v);
  return text;
}

std::string count(double v) {
  char text[64];
  std::snprintf(text, sizeof text, v < 1e15 ? "%.0f" : "%.3g", v);
  return text;
}

}  // namespace vorn::detail
