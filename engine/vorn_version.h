/* vorn_version.h - the version of libvorn, for C and C++: the macros give
 * the version a program was compiled with, vorn::version() (and the JSON
 * interface's vorn_json_version()) the one it runs with.  The build reads
 * the version from here: this is where it changes. */
#ifndef VORN_VERSION_H
#define VORN_VERSION_H

#define VORN_VERSION_MAJOR 2
#define VORN_VERSION_MINOR 0
#define VORN_VERSION_PATCH 0
#define VORN_VERSION_STRING "2.0.0"
/* MAJOR * 10000 + MINOR * 100 + PATCH, for #if. */
#define VORN_VERSION_NUMBER \
  (VORN_VERSION_MAJOR * 10000 + VORN_VERSION_MINOR * 100 + VORN_VERSION_PATCH)

#ifdef __cplusplus
// Every name of the engine and the studio is in the inline namespace
// vorn::v2 of the major version, so that a program built on another major
// version fails to link instead of running on types laid out otherwise.
namespace vorn::inline v2 {

// "2.0.0", and 20000: of the library linked, which may be newer than the
// header (the same major version: the shared library's SONAME holds it).
const char *version();
int version_number();

}  // namespace vorn::v2
#endif

#endif /* VORN_VERSION_H */
