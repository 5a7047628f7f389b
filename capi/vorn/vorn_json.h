/* vorn_json.h - libvorn's questions for C and for any language that calls
 * C (Python's ctypes, ...): a request as JSON text in, the answer as JSON
 * text out.  Each call returns a string the caller frees with
 * vorn_json_free: {"answer": REPORT}, the report `vorn` writes with
 * --format json, or {"error": {"kind": KIND, "message": LINE}}.
 * docs/json-api.md gives the request's keys.
 *
 * Every call may run at once on any number of threads.  `stop` may be
 * NULL; otherwise the question ends, answering {"error": {"kind":
 * "interrupted", ...}}, soon after the int it points to turns non-zero
 * (set it from any thread).  A request's "deadline_ms" ends it, as kind
 * "deadline", that long after the call.  Sweeps, grids and the exhaustive
 * search of size share one pool of threads across every call, of as many
 * threads as the process may use (its CPU affinity and its cgroup's CPU
 * quota). */
#ifndef VORN_JSON_H
#define VORN_JSON_H

#ifdef __cplusplus
extern "C" {
#endif

char *vorn_json_solve(const char *request, const int *stop);
char *vorn_json_sweep(const char *request, const int *stop);
char *vorn_json_grid(const char *request, const int *stop);
char *vorn_json_size(const char *request, const int *stop);
char *vorn_json_headroom(const char *request, const int *stop);
char *vorn_json_compare(const char *request, const int *stop);

/* Any of the above by its name: "solve", "sweep", "grid", "size",
 * "headroom" or "compare". */
char *vorn_json_ask(const char *question, const char *request, const int *stop);

/* Frees an answer; NULL is ignored. */
void vorn_json_free(char *answer);

/* The library's version, "2.0.0", and VORN_VERSION_NUMBER's form of it. */
const char *vorn_json_version(void);
int vorn_json_version_number(void);

#ifdef __cplusplus
}
#endif

#endif /* VORN_JSON_H */
