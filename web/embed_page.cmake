# Puts the module script into the page template and the page into a C++
# source as a raw string, the model left as a mark for explorer_page().
#   cmake -DTEMPLATE=page.html -DMODULE=explorer.js -DPAGE=explorer.html
#         -DSOURCE=explorer_page_text.cpp -P embed_page.cmake
file(READ ${TEMPLATE} page)
file(READ ${MODULE} module)
set(mark "/*VORN_MODULE*/")
string(FIND "${page}" "${mark}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${TEMPLATE} has no ${mark}")
endif()
string(FIND "${module}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "${MODULE} holds </script and cannot sit in a script element")
endif()
string(REPLACE "${mark}" "${module}" page "${page}")
file(WRITE ${PAGE} "${page}")

set(delimiter "vorn_page")
string(FIND "${page}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the page holds the raw string's delimiter")
endif()
file(WRITE ${SOURCE} "// Generated from web/page.html and the explorer module by web/embed_page.cmake.
#include \"explorer_page.h\"

namespace vorn {
const char *explorer_page_template() {
  return R\"${delimiter}(${page})${delimiter}\";
}
}  // namespace vorn
")
