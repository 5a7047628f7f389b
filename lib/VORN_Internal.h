// VORN_Internal.h - the process-wide workspace and the routines that the
// library's units share.  Not installed; tests include it to reach the
// workspace directly.
#ifndef VORN_INTERNAL_H
#define VORN_INTERNAL_H

#include <cstdarg>
#include <cstdio>
#include <string>

#include "VORN_Lib.h"

// Kept out of the global namespace so that programs linking the library
// may use these names for their own.
namespace vorn_internal {

// ---- Workspace (VORN_Globals) ----
extern char model[NAME_LIMIT];  // model name, quoted in every error line
extern char wUnit[UNIT_LIMIT];  // workload unit name ("Job" after VORN_Init)
extern char tUnit[UNIT_LIMIT];  // time unit name ("Sec" after VORN_Init)
extern int DEBUG;               // tracing on while non-zero
extern int prev_init;           // 1 once VORN_Init has run
extern int demand_ext;          // demand form: VOID, DEMAND or VISITS
extern int nodes;               // number of defined nodes
extern int streams;             // number of defined streams
extern int iterations;          // passes of the last approximate solution
extern int method;              // method of the last VORN_Solve
extern double sumD;             // working sum of one stream's demands
extern double tolerance;        // convergence tolerance of approx()
extern NODE_TYPE *node;         // node table, NODE_LIMIT + 1 entries
extern JOB_TYPE *job;           // stream table, STREAM_LIMIT + 1 slots

// Scratch texts start in fixed storage of this many bytes and move to
// larger storage only when a longer message is composed into them.
constexpr int SCRATCH_MIN = 256;

// Replace the scratch text `text` (s1, s2 or s3) with a formatted message,
// in full whatever its length.  Arguments may point into `text` itself.
void compose(char *&text, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
void vcompose(char *&text, const char *fmt, va_list ap);

// The whole formatted text, whatever its length.
std::string vformat(const char *fmt, va_list ap);

// ---- Type table, lookups, diagnostics (VORN_Utils) ----
extern const TYPE_TABLE typetable[21];

void typetostr(char *str, int type);
int strtotype(const char *str);
void allocate_nodes(int n);
void allocate_jobs(int jobs);
void release_tables();
int getjob_index(const char *wname);
int getnode_index(const char *name);
NODE_TYPE *getnode(int idx);
JOB_TYPE *getjob(int c);
void getjob_name(char *str, int c);
double getjob_pop(int c);
int roundup(double f);

[[noreturn]] void errmsg(const char *pname, const char *msg);
void debug(const char *proc, const char *info);
void writetmp(FILE *fp, const char *s);
const char *last_trace_proc();  // prevproc

// Ends the call `pname` with a fatal error when no model has been
// initialised since the process started.
void require_model(const char *pname);

// Ends the call `pname` with a fatal error when a name it was given is
// missing (a null pointer).
void require_name(const char *pname, const char *name);

// Appends one formatted record to the trace file "VORN.out" with a single
// write, so that records of processes tracing at once never interleave.
void trace_record(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// True for the classes of a closed stream, TERM and BATCH.
inline bool closed_class(int should_be_class) {
  return should_be_class == TERM || should_be_class == BATCH;
}

// Population of a closed stream slot: the terminal record's for TERM, the
// batch record's otherwise.
inline double closed_population(const JOB_TYPE &slot) {
  return slot.should_be_class == TERM ? slot.term->pop : slot.batch->pop;
}

// ---- Name index (VORN_Names) ----
// The lookups start their search at the index these give: the lowest
// index that carries the name, or 0 for a name the index has not met, so
// that they find what a search from index 0 finds.  The lookups refuse a
// null name before they get here.
void clear_name_index();
void index_node(int k);     // node k has just been created
void index_stream(int c);   // stream slot c has just been filled
int first_node_named(const char *name);
int first_stream_named(const char *name);

// ---- Model construction (VORN_Build) ----
void create_term_stream(int circuit, const char *label, double pop,
                        double think);
void create_batch_stream(int net, const char *label, double number);
void create_transaction(int net, const char *label, double lambda);

// ---- Solvers ----
// The exact and approximate solvers' inner loops are compiled for any
// x86-64 and for AVX2, with the same figures.  avx2_forms() tells whether
// the AVX2 forms run: the processor has AVX2 and use_portable_forms(true)
// has not asked for the portable ones (false returns to the processor's).
bool avx2_forms();
void use_portable_forms(bool portable);
void exact();                   // VORN_Exact
void approx();                  // MVA_Approx
double sumQ(int k, int skip);   // MVA_Approx
void canonical();               // MVA_Canon
double sumU(int k);             // MVA_Canon

// Passes after which approx() gives up on a model that never converges.
constexpr int APPROX_PASS_LIMIT = 100000;

}  // namespace vorn_internal

// The library's units and its tests use the workspace by its plain names.
using namespace vorn_internal;

#endif  // VORN_INTERNAL_H
