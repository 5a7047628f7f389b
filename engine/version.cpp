// version.cpp - the version the library was built as.
#include "vorn_version.h"

namespace vorn {

const char *version() { return VORN_VERSION_STRING; }

int version_number() { return VORN_VERSION_NUMBER; }

}  // namespace vorn
