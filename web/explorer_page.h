// explorer_page.h - the explorer: one HTML page holding the engine and the
// studio as WebAssembly, built with the program, that opens a model from
// disk in a browser with no server and no network (see web/page.html).
#ifndef VORN_EXPLORER_PAGE_H
#define VORN_EXPLORER_PAGE_H

#include <string>

namespace vorn {

// The page as built, the model still a mark; null when this build has no
// page (emscripten was missing when it was configured).
const char *explorer_page_template();

bool explorer_built();

// What a build without the page says when asked for it.
inline constexpr const char *kNoExplorerPage =
    "this build has no explorer page: emscripten was missing (or VORN_EXPLORER off) when it "
    "was configured; scripts/install-deps installs emscripten";

// The page opening on the model file's JSON text; with `jmt_rules`, of a
// model read from a .jmva file, which the page then solves by JMT's rules
// as vorn solves that file.  Throws std::runtime_error(kNoExplorerPage)
// when the build has no page.
std::string explorer_page(const std::string &model_json, bool jmt_rules = false);

}  // namespace vorn

#endif  // VORN_EXPLORER_PAGE_H
