// VORN_Utils.cpp - the type-code table, table allocation, lookups,
// diagnostics (fatal errors, tracing, the trace file) and the result
// queries that read a solved model back.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "VORN_Internal.h"

const TYPE_TABLE vorn_internal::typetable[21] = {
    {"VOID", VOID},     {"OPEN", OPEN},     {"CLOSED", CLOSED},
    {"MEM", MEM},       {"CEN", CEN},       {"DLY", DLY},
    {"MSQ", MSQ},       {"ISRV", ISRV},     {"FCFS", FCFS},
    {"PSHR", PSHR},     {"LCFS", LCFS},     {"TERM", TERM},
    {"TRANS", TRANS},   {"BATCH", BATCH},   {"EXACT", EXACT},
    {"APPROX", APPROX}, {"CANON", CANON},   {"VISITS", VISITS},
    {"DEMAND", DEMAND}, {"SP", SP},         {"MP", MP},
};

namespace {
std::string prevproc;  // procedure of the last trace heading

// The node table: one for the process, in storage that starts as a fresh
// model's, so that the first model touches only the entries it uses and
// each later VORN_Init clears only the entries earlier models reached.
struct NodeStore {
  NODE_TYPE entries[NODE_LIMIT + 1];
};

// Entry e of a fresh table: all zero, devtype and sched VOID but in the
// spare entry.
constexpr void make_fresh(NODE_TYPE &entry, int e) {
  entry = NODE_TYPE{};
  if (e < NODE_LIMIT) entry.devtype = entry.sched = VOID;
}

constexpr NodeStore fresh_nodes() {
  NodeStore store{};
  for (int e = 0; e <= NODE_LIMIT; e++) make_fresh(store.entries[e], e);
  return store;
}

NodeStore node_store = fresh_nodes();

// Storage behind the stream table of the current model.
struct Tables {
  std::vector<JOB_TYPE> jobs;
  std::vector<TERMINAL_TYPE> terms;
  std::vector<BATCH_TYPE> batches;
  std::vector<TRANSACTION_TYPE> transactions;
  std::vector<SYSTAT_TYPE> stats;
} tables;

// Replaces `v` by `n` zero-filled records; false when memory runs out.
template <typename T>
bool allocate_zeroed(std::vector<T> &v, int n) {
  try {
    std::vector<T>(n).swap(v);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}
}  // namespace

void resets(char *s) { s[0] = '\0'; }

namespace {
// Trace lines of a lookup that found `name` at `index`.
void trace_found(const char *proc, const char *what, const char *name,
                 int index) {
  resets(s1);
  compose(s1, "%s:\"%s\"  index: %d", what, name, index);
  debug(proc, s1);
  resets(s1);
  debug(proc, "Exiting");
}
}  // namespace

int vorn_internal::roundup(double f) { return static_cast<int>(std::ceil(f)); }

void vorn_internal::typetostr(char *str, int type) {
  for (const TYPE_TABLE &row : typetable) {
    if (row.value == type) {
      std::strcpy(str, row.name);
      return;
    }
  }
  std::string msg = std::string("Unknown type id for \"") + str + "\"";
  errmsg("typetostr()", msg.c_str());
}

int vorn_internal::strtotype(const char *str) {
  for (const TYPE_TABLE &row : typetable)
    if (std::strcmp(row.name, str) == 0) return row.value;
  std::string msg = std::string("Unknown type name \"") + str + "\"";
  errmsg("strtotype()", msg.c_str());
}

void vorn_internal::allocate_nodes(int n) {
  if (n > NODE_LIMIT + 1) errmsg("allocate_nodes", "Node allocation failed!\n");
  // The previous model, if any, wrote only the entries of its nodes.
  for (int e = 0; e < nodes && e < n; e++) make_fresh(node_store.entries[e], e);
  node = node_store.entries;
}

void vorn_internal::allocate_jobs(int jobs) {
  if (!allocate_zeroed(tables.jobs, jobs))
    errmsg("allocate_jobs()", "Job allocation failed!\n");
  job = tables.jobs.data();
  if (!allocate_zeroed(tables.terms, jobs))
    errmsg("allocate_jobs()", "term allocation failed!\n");
  if (!allocate_zeroed(tables.batches, jobs))
    errmsg("allocate_jobs()", "batch allocation failed!\n");
  if (!allocate_zeroed(tables.transactions, jobs))
    errmsg("allocate_jobs()", "trans allocation failed!\n");
  if (!allocate_zeroed(tables.stats, jobs))
    errmsg("allocate_jobs()", "systat allocation failed!\n");
  for (int n = 0; n < jobs; n++) {
    JOB_TYPE &slot = job[n];
    slot.term = &tables.terms[n];
    slot.batch = &tables.batches[n];
    slot.trans = &tables.transactions[n];
    slot.term->sys = slot.batch->sys = slot.trans->sys = &tables.stats[n];
    slot.should_be_class = VOID;
    slot.network = VOID;
  }
}

void vorn_internal::release_tables() {
  tables = Tables{};
  node = nullptr;
  job = nullptr;
}

int vorn_internal::getjob_index(const char *wname) {
  if (DEBUG) debug("getjob_index()", "Entering");
  if (wname == nullptr) return -1;
  for (int n = first_stream_named(wname); n < streams; n++) {
    const char *term_name = job[n].term ? job[n].term->name : "UNDEFINED";
    if (std::strcmp(wname, term_name) == 0 ||
        std::strcmp(wname, job[n].batch->name) == 0 ||
        std::strcmp(wname, job[n].trans->name) == 0) {
      if (DEBUG) trace_found("getjob_index()", "stream", wname, n);
      return n;
    }
  }
  return -1;
}

int vorn_internal::getnode_index(const char *name) {
  if (DEBUG) debug("getnode_index()", "Entering");
  for (int k = first_node_named(name); k < nodes; k++) {
    if (std::strcmp(node[k].devname, name) == 0) {
      if (DEBUG) trace_found("getnode_index()", "node", name, k);
      return k;
    }
  }
  resets(s1);
  compose(s1, "Node name \"%s\" not found at index: %d", name, nodes);
  errmsg("getnode_index()", s1);
}

NODE_TYPE *vorn_internal::getnode(int idx) {
  return idx >= 0 && idx < nodes ? &node[idx] : nullptr;
}

JOB_TYPE *vorn_internal::getjob(int c) {
  return job != nullptr && c >= 0 && c <= STREAM_LIMIT ? &job[c] : nullptr;
}

void vorn_internal::getjob_name(char *str, int c) {
  if (DEBUG) debug("getjob_name()", "Entering");
  switch (job[c].should_be_class) {
    case TERM: std::strcpy(str, job[c].term->name); break;
    case TRANS: std::strcpy(str, job[c].trans->name); break;
    case BATCH: std::strcpy(str, job[c].batch->name); break;
    default: break;
  }
  if (DEBUG) debug("getjob_name()", "Exiting");
}

double vorn_internal::getjob_pop(int c) {
  if (DEBUG) debug("getjob_pop()", "Entering");
  double pop;
  switch (job[c].should_be_class) {
    case TERM: pop = job[c].term->pop; break;
    case BATCH: pop = job[c].batch->pop; break;
    default:
      typetostr(s1, job[c].should_be_class);
      compose(s2, "Stream %d. Unknown job type %s", c, s1);
      errmsg("getjob_pop()", s2);
  }
  if (DEBUG) debug("getjob_pop()", "Exiting");
  return pop;
}

// ---- Diagnostics ----

void vorn_internal::errmsg(const char *pname, const char *msg) {
  std::fprintf(stderr, "ERROR in model:\"%s\" at %s: %s\n", model, pname, msg);
  if (std::strchr(msg, '\n') != nullptr && std::strlen(msg) > 1)
    std::fputs("\n", stdout);
  std::exit(2);
}

void vorn_internal::debug(const char *proc, const char *info) {
  if (prevproc == proc) {
    std::printf("\t%s\n", info);
  } else {
    std::printf("DEBUG: %s\n\t%s\n", proc, info);
    prevproc = proc;
  }
}

const char *vorn_internal::last_trace_proc() { return prevproc.c_str(); }

void VORN_SetDebug(int flag) {
  DEBUG = flag;
  std::fputs(flag ? "debug on\n" : "debug off\n", stdout);
}

void vorn_internal::writetmp(FILE *fp, const char *s) {
  std::fputs(s, fp);
  std::fputs(s, stdout);
}

namespace {
// Tells on standard error, once per process for each kind of failure, that
// trace records cannot be stored; the records that follow are tried again.
void report_trace_failure(bool &reported, const char *what,
                          const std::string &reason) {
  if (reported) return;
  std::fprintf(stderr, "VORN: cannot %s (%s); trace records are skipped\n",
               what, reason.c_str());
  reported = true;
}

// Opens the trace file for appending.  A FIFO without a reader fails at
// once instead of blocking; once open, writes block as usual.
int open_trace_file() {
  int fd = open("VORN.out", O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK |
                                O_CLOEXEC, 0666);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Why a record of `size` bytes was not stored, from what its write and the
// closing of the file returned; empty when both went well.
std::string write_failure(ssize_t written, size_t size, int write_errno,
                          int closed, int close_errno) {
  if (written < 0) return std::strerror(write_errno);
  if (static_cast<size_t>(written) != size)
    return "wrote " + std::to_string(written) + " of " +
           std::to_string(size) + " bytes";
  if (closed != 0) return std::strerror(close_errno);
  return "";
}
}  // namespace

void vorn_internal::trace_record(const char *fmt, ...) {
  static bool open_reported = false, write_reported = false;
  va_list ap;
  va_start(ap, fmt);
  std::string record = vformat(fmt, ap);
  va_end(ap);
  int fd = open_trace_file();
  if (fd < 0) {
    report_trace_failure(open_reported,
                         "open trace file \"VORN.out\" for appending",
                         std::strerror(errno));
    return;
  }
  ssize_t written;
  do {
    written = write(fd, record.data(), record.size());
  } while (written < 0 && errno == EINTR);
  int write_errno = errno;
  int closed = close(fd);
  std::string failure =
      write_failure(written, record.size(), write_errno, closed, errno);
  if (!failure.empty())
    report_trace_failure(write_reported, "write to trace file \"VORN.out\"",
                         failure);
}

void vorn_internal::require_model(const char *pname) {
  if (job == nullptr || node == nullptr)
    errmsg(pname, "No model has been initialised (call VORN_Init first)");
}

void vorn_internal::require_name(const char *pname, const char *name) {
  if (name == nullptr) errmsg(pname, "Missing name (NULL)");
}

// ---- Result queries ----

namespace {
// Stream index of `wname` for the query `query`; an unknown stream ends
// the process with status 99.
int checked_stream(const char *query, const char *wname) {
  int s = getjob_index(wname);
  if (s < 0 || s >= streams) {
    std::fprintf(stderr, "[%s]  Invalid job index (%d)\n", query, s);
    std::exit(99);
  }
  return s;
}

// Statistics record of stream s reached by the path the class code names.
SYSTAT_TYPE *stats_by_class(const char *pname, int should_be_class, int s) {
  switch (should_be_class) {
    case TERM: return job[s].term->sys;
    case TRANS: return job[s].trans->sys;
    case BATCH: return job[s].batch->sys;
    default: errmsg(pname, "Unknown should_be_class");
  }
}

SYSTAT_TYPE *stream_query(const char *query, const char *pname,
                          int should_be_class, const char *wname) {
  require_model(pname);
  int s = checked_stream(query, wname);
  return stats_by_class(pname, should_be_class, s);
}

// Index of the first node named `device`; a missing or unknown name is
// fatal.
int node_query(const char *pname, const char *device) {
  require_name(pname, device);
  for (int k = first_node_named(device); k < nodes; k++)
    if (std::strcmp(node[k].devname, device) == 0) return k;
  resets(s1);
  compose(s1, "Unknown device %s", device);
  errmsg(pname, s1);
}

// Whole-number population (Dsum + Z) / Dmax, where Dmax is known only as
// the reciprocal of maxTP.  Dividing by 1 / maxTP can land a hair below a
// whole quotient; the next whole number is taken when some largest demand
// that gives the same maxTP makes the quotient exactly that number.
double optimal_population(double load, double maxTP) {
  double Dmax = 1.0 / maxTP;
  double whole = std::floor(load / Dmax);
  double next = whole + 1.0;
  double candidate = load / next;
  if (1.0 / candidate == maxTP && load / candidate == next) return next;
  return whole;
}
}  // namespace

double VORN_GetResponse(int should_be_class, const char *wname) {
  return stream_query("VORN_GetResponse", "VORN_GetResponse()",
                      should_be_class, wname)->response;
}

double VORN_GetThruput(int should_be_class, const char *wname) {
  return stream_query("VORN_GetThruput", "VORN_GetThruput()", should_be_class,
                      wname)->thruput;
}

double VORN_GetThruMax(int should_be_class, const char *wname) {
  return stream_query("VORN_GetThruMax", "VORN_GetThruMax()", should_be_class,
                      wname)->maxTP;
}

double VORN_GetLoadOpt(int should_be_class, const char *wname) {
  const char *pname = "VORN_GetLoadOpt()";
  require_model(pname);
  int s = checked_stream("VORN_GetLoadOpt", wname);
  double think;
  switch (should_be_class) {
    case TERM: think = job[s].term->think; break;
    case BATCH: think = 0.0; break;
    case TRANS: errmsg(pname, "Cannot calculate max Load for TRANS class");
    default: errmsg(pname, "Unknown should_be_class");
  }
  const SYSTAT_TYPE *sys = stats_by_class(pname, should_be_class, s);
  return optimal_population(sys->minRT + think, sys->maxTP);
}

double VORN_GetResidenceTime(const char *device, const char *work,
                             int should_be_class) {
  (void)should_be_class;
  const char *pname = "VORN_GetResidenceTime()";
  require_model(pname);
  int s = checked_stream("VORN_GetResidenceTime", work);
  return node[node_query(pname, device)].resit[s];
}

double VORN_GetUtilization(const char *device, const char *work,
                           int should_be_class) {
  if (job == nullptr) {
    std::fprintf(stderr, "%s:%d VORN_GetUtiliation:  Failed to find utilization\n",
                 "VORN_Utils", 290);
    return 0.0;
  }
  int s = getjob_index(work);
  double x = VORN_GetThruput(should_be_class, work);
  return node[node_query("VORN_GetUtilization()", device)].demand[s] * x;
}

double VORN_GetQueueLength(const char *device, const char *work,
                           int should_be_class) {
  const char *pname = "VORN_GetQueueLength()";
  require_model(pname);
  int s = getjob_index(work);
  double x = VORN_GetThruput(should_be_class, work);
  return node[node_query(pname, device)].resit[s] * x;
}
