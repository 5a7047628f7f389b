// vorn_json.cpp - the C functions of vorn_json.h over the studio's JSON
// questions: the stop flag read atomically as the question's check, one
// pool of threads for every call's sweeps and grids, the answer copied
// into memory the caller frees.
#include "vorn/vorn_json.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "questions/json_questions.h"
#include "vorn_version.h"

namespace {

#ifndef __EMSCRIPTEN__
// Made on the first sweep or grid, kept to the process's end.
vorn::studio::Executor &shared_pool() {
  static vorn::studio::ThreadPool pool(vorn::studio::available_threads());
  return pool;
}
#endif

char *copied(const std::string &text) {
  char *out = static_cast<char *>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

char *ask(const char *question, const char *request, const int *stop) {
  try {
    vorn::studio::JsonCall call;
    if (stop) call.interrupted = [stop] { return __atomic_load_n(stop, __ATOMIC_RELAXED) != 0; };
#ifndef __EMSCRIPTEN__  // the page's module has one thread
    if (std::strcmp(question, "sweep") == 0 || std::strcmp(question, "grid") == 0 ||
        std::strcmp(question, "size") == 0)
      call.executor = &shared_pool();
#endif
    return copied(vorn::studio::answer_json(question, request ? request : "", call));
  } catch (...) {  // no memory for the answer itself
    return nullptr;
  }
}

}  // namespace

extern "C" {

char *vorn_json_solve(const char *request, const int *stop) { return ask("solve", request, stop); }
char *vorn_json_sweep(const char *request, const int *stop) { return ask("sweep", request, stop); }
char *vorn_json_grid(const char *request, const int *stop) { return ask("grid", request, stop); }
char *vorn_json_size(const char *request, const int *stop) { return ask("size", request, stop); }
char *vorn_json_headroom(const char *request, const int *stop) {
  return ask("headroom", request, stop);
}
char *vorn_json_compare(const char *request, const int *stop) {
  return ask("compare", request, stop);
}

char *vorn_json_ask(const char *question, const char *request, const int *stop) {
  return ask(question ? question : "", request, stop);
}

void vorn_json_free(char *answer) { std::free(answer); }

const char *vorn_json_version(void) { return vorn::version(); }

int vorn_json_version_number(void) { return vorn::version_number(); }

}  // extern "C"
