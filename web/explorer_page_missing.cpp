// explorer_page_missing.cpp - a build without emscripten has no page.
#include "explorer_page.h"

namespace vorn {
const char *explorer_page_template() { return nullptr; }
}  // namespace vorn
