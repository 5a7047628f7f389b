# The pkg-config files, one per library: vorn (the C calls, with the
# engine), vorn-engine, vorn-studio and vorn-json.  The C++ runtime a
# static library needs is the compiler's own (what it links a C++ program
# with beyond a C one), not a list written here; a shared library brings
# it itself.  Written at install time, so that they name the prefix
# actually installed into (cmake --install --prefix).

set(runtime ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
if(runtime AND CMAKE_C_IMPLICIT_LINK_LIBRARIES)
  list(REMOVE_ITEM runtime ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
endif()
list(REMOVE_DUPLICATES runtime)
# For the CMake package too: a C-only project's link of a static library.
set(VORN_CXX_RUNTIME ${runtime})
list(TRANSFORM runtime PREPEND "-l")
string(JOIN " " VORN_PC_RUNTIME ${runtime})

# A library's -l flag from its path or name.
function(vorn_link_flag out library)
  get_filename_component(name "${library}" NAME_WE)
  string(REGEX REPLACE "^lib" "" name "${name}")
  set(${out} "-l${name}" PARENT_SCOPE)
endfunction()
set(studio_private)
foreach(library pugixml ${ALGLIB_LIB} ${CSV_LIBRARY})
  vorn_link_flag(flag "${library}")
  list(APPEND studio_private ${flag})
endforeach()
string(JOIN " " studio_private ${studio_private})

if(BUILD_SHARED_LIBS)
  set(VORN_PC_ENGINE_PRIVATE "")
  set(VORN_PC_STUDIO_PRIVATE "")
else()
  set(VORN_PC_ENGINE_PRIVATE "${VORN_PC_RUNTIME}")
  set(VORN_PC_STUDIO_PRIVATE "${studio_private} ${VORN_PC_RUNTIME}")
endif()

if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VORN_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(VORN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VORN_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(VORN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()

foreach(package vorn vorn-engine vorn-studio vorn-json)
  install(CODE "
    set(VORN_PC_LIBDIR [[${VORN_PC_LIBDIR}]])
    set(VORN_PC_INCLUDEDIR [[${VORN_PC_INCLUDEDIR}]])
    set(VORN_PC_RUNTIME [[${VORN_PC_RUNTIME}]])
    set(VORN_PC_ENGINE_PRIVATE [[${VORN_PC_ENGINE_PRIVATE}]])
    set(VORN_PC_STUDIO_PRIVATE [[${VORN_PC_STUDIO_PRIVATE}]])
    set(PROJECT_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
    set(PROJECT_VERSION [[${PROJECT_VERSION}]])
    configure_file([[${PROJECT_SOURCE_DIR}/cmake/${package}.pc.in]]
                   [[${PROJECT_BINARY_DIR}/${package}.pc]] @ONLY)")
  install(FILES ${PROJECT_BINARY_DIR}/${package}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
