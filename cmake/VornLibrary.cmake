# vorn_library(TARGET EXPORT_NAME): a library of the package, static or
# shared as BUILD_SHARED_LIBS says; shared, with the project's version and
# a SONAME of its major version, exporting only the public API
# (vorn_exports.map) and refusing to link with a symbol left undefined.
function(vorn_library target export_name)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    EXPORT_NAME ${export_name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(map ${PROJECT_SOURCE_DIR}/cmake/vorn_exports.map)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
