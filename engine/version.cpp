// version.cpp - the version the library was built as.
#include "vorn_version.h"

namespace vorn::inline v2 {

const char *version() { return VORN_VERSION_STRING; }

int version_number() { return VORN_VERSION_NUMBER; }

}  // namespace vorn::v2
