// VORN_Globals.cpp - the process-wide workspace: one model at a time, its
// tables, counts, names, settings and the scratch texts messages are
// composed in.
#include <cstdarg>
#include <cstring>
#include <string>

#include "VORN_Internal.h"

char vorn_internal::model[NAME_LIMIT];
char vorn_internal::wUnit[UNIT_LIMIT];
char vorn_internal::tUnit[UNIT_LIMIT];
// Static storage starts at zero, so debugging is off and prev_init tells the first VORN_Init that
// there are no tables to release.
int vorn_internal::DEBUG;
int vorn_internal::prev_init;
int vorn_internal::demand_ext;
int vorn_internal::nodes;
int vorn_internal::streams;
int vorn_internal::iterations;
int vorn_internal::method;
double vorn_internal::sumD;
double vorn_internal::tolerance;
NODE_TYPE *vorn_internal::node;
JOB_TYPE *vorn_internal::job;

namespace {
enum class Forms { UNCHOSEN, PORTABLE, AVX2 };
Forms forms = Forms::UNCHOSEN;
}  // namespace

bool vorn_internal::avx2_forms() {
  if (forms == Forms::UNCHOSEN)
    forms = __builtin_cpu_supports("avx2") ? Forms::AVX2 : Forms::PORTABLE;
  return forms == Forms::AVX2;
}

// False goes back to UNCHOSEN, not to AVX2, so the next avx2_forms call asks the processor again.
void vorn_internal::use_portable_forms(bool portable) {
  forms = portable ? Forms::PORTABLE : Forms::UNCHOSEN;
}

namespace {
char s1_fixed[SCRATCH_MIN];
char s2_fixed[SCRATCH_MIN];
char s3_fixed[SCRATCH_MIN];

// Larger storage a scratch text moves to, with its usable size.
struct GrownText {
  // Address of the pointer s1, s2 or s3 itself, which stays the same when that pointer moves to
  // larger storage and so identifies the text.
  char **text;
  std::string store;
};
GrownText grown[3] = {{&s1, {}}, {&s2, {}}, {&s3, {}}};

GrownText &grown_for(char *&text) {
  for (GrownText &g : grown)
    if (g.text == &text) return g;
  return grown[0];  // unreachable: callers pass s1, s2 or s3
}

size_t capacity_of(char *&text, const GrownText &g) {
  return g.store.empty() || text != g.store.data() ? SCRATCH_MIN
                                                   : g.store.size();
}
}  // namespace

char *s1 = s1_fixed;
char *s2 = s2_fixed;
char *s3 = s3_fixed;

void vorn_internal::compose(char *&text, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vcompose(text, fmt, ap);
  va_end(ap);
}

std::string vorn_internal::vformat(const char *fmt, va_list ap) {
  // The first vsnprintf only measures but uses up its argument list, so it gets a copy and ap is
  // left for the second.
  va_list count;
  va_copy(count, ap);
  int len = std::vsnprintf(nullptr, 0, fmt, count);
  va_end(count);
  std::string msg(len > 0 ? len : 0, '\0');
  std::vsnprintf(msg.data(), msg.size() + 1, fmt, ap);
  return msg;
}

// Formatting into a separate string first lets text itself be among the arguments. A message of
// 999 characters needs a capacity of 1000; with less, the store is replaced and pointers into its
// old contents become invalid.
void vorn_internal::vcompose(char *&text, const char *fmt, va_list ap) {
  std::string msg = vformat(fmt, ap);
  GrownText &g = grown_for(text);
  if (msg.size() + 1 > capacity_of(text, g)) {
    std::string larger(msg.size() + 1, '\0');
    g.store.swap(larger);
    text = g.store.data();
  }
  std::memcpy(text, msg.c_str(), msg.size() + 1);
}
