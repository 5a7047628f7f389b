// fuzz_calls.cpp - libFuzzer target for the library's C calls as a whole.
// The input is decoded into a sequence of calls (model, nodes, streams,
// demands, units, tracing, solve, queries) with names and numbers drawn
// from it, and the sequence runs in a forked child, so that the library's
// fatal exits end only the child.  A child killed by a signal, stopped by
// a sanitizer report, still running after its alarm, or ending with a
// status or message the library never gives is a finding: this process
// then aborts, and libFuzzer keeps the input.
//
// The child's coverage counters are copied back through shared memory at
// its exit, so that libFuzzer is guided by what the calls did.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define FUZZ_HAVE_SANITIZER 1
#endif

#include "VORN_Lib.h"

// libFuzzer's inline 8-bit coverage counters of this program, when built
// with them.
extern "C" __attribute__((weak)) uint8_t __start___sancov_cntrs[];
extern "C" __attribute__((weak)) uint8_t __stop___sancov_cntrs[];

namespace {

constexpr int kMaxCalls = 64;  // calls decoded from one input at most
// VORN_Init allocates the full tables; more than a few per input would
// only slow the fuzzing down.
constexpr int kMaxInits = 4;
constexpr int kChildSeconds = 20;  // a child still running then has hung
// Work allowed to one solve, in node visits, for a second or so; a bigger
// solve is left out of the sequence because it is slow by design, not
// stuck.
constexpr double kExactWork = 5e6;
constexpr double kApproxWork = 2e8;       // simpler visits, many passes
constexpr double kApproxPasses = 100000;  // approx()'s pass limit

// ---- Decoding ----

class Input {
 public:
  Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

const double kSpecialNumbers[] = {
    0.0,          -0.0,          -1.0,     -0.5,    0.5,    1e-300,  1e300,
    INFINITY,     -INFINITY,     NAN,      1000.0,  1000.5, 1001.0,  999.5,
    DBL_MAX,      DBL_MIN,       4.9e-324, 1e-9,    1e9,    2.5,     0.001,
    1e15,         -1000.0,       30.0,     31.0,    100.0,  1.0 / 3, 0.999999,
    2147483647.5, -2147483648.5, 1e-320,   65536.0,
};

const int kSpecialCodes[] = {20, 42, -2, INT_MAX, INT_MIN, 100};

const char *const kPoolNames[] = {"bus", "cpu", "disk", "users", "jobs",
                                  "tx",  "",    "Job",  "Sec"};

// Names, numbers and codes drawn from the input.  Names stay alive for
// the whole sequence, since the library is handed their addresses.
class Decoder {
 public:
  explicit Decoder(Input &in) : in_(in) {
    for (const char *n : kPoolNames) pool_.push_back(n);
  }

  const char *name() {
    uint8_t b = in_.byte();
    if (b == 255) return nullptr;
    if (b >= 250) {
      static const size_t lengths[] = {23, 24, 100000, 9, 10};
      return keep(std::string(lengths[b - 250], 'n'));
    }
    if (b >= 192) {
      std::string text;
      for (int n = b - 192; n > 0 && !in_.empty(); n--)
        text += static_cast<char>(in_.byte());
      return keep(text);
    }
    return pool_[b % pool_.size()].c_str();
  }

  double number() {
    uint8_t b = in_.byte();
    if (b < 192) return b / 8.0;
    return kSpecialNumbers[(b - 192) % std::size(kSpecialNumbers)];
  }

  // Any type code: mostly those of the table, now and then another.
  int code() {
    uint8_t b = in_.byte();
    if (b % 27 < 21) return b % 27 - 1;
    return kSpecialCodes[b % std::size(kSpecialCodes)];
  }

  // A code of the kind an argument takes, or any code.
  int one_of(std::initializer_list<int> usual) {
    uint8_t b = in_.byte();
    if (b % (usual.size() + 1) < usual.size())
      return usual.begin()[b % (usual.size() + 1)];
    return code();
  }

  int flag() {
    static const int values[] = {0, 1, -7};
    return values[in_.byte() % 3];
  }

  uint8_t byte() { return in_.byte(); }

 private:
  const char *keep(const std::string &text) {
    pool_.push_back(text);
    return pool_.back().c_str();
  }

  Input &in_;
  std::deque<std::string> pool_;
};

// What the child knows of the model so far: every call that returned was
// accepted, since a refused one ends the child.
struct Shadow {
  int nodes = 0;
  int streams = 0;
  int debug = 0;
  // Populations of the streams the exact solver takes; 0 for open ones.
  double closed_pop[EXACT_STREAM_LIMIT] = {};
};

// Node visits of an exact solve, from the rounded populations.
double exact_work(const Shadow &m) {
  double work = m.nodes > 0 ? m.nodes : 1;
  for (int c = 0; c < m.streams && c < EXACT_STREAM_LIMIT; c++) {
    double up = std::ceil(m.closed_pop[c]);
    if (!(up <= EXACT_POP_LIMIT)) return 0;  // refused before any work
    if (up < 0) return 0;                    // no vector to solve
    work *= up + 1;
  }
  return work;
}

// Node visits of an approximate solve that runs to the pass limit; traced
// passes cost far more.
double approx_work(const Shadow &m) {
  double per_pass = static_cast<double>(m.nodes) * m.streams *
                    (m.streams + 1 + (m.debug ? 300 : 0));
  return per_pass * kApproxPasses;
}

bool solve_is_too_big(const Shadow &m, int method) {
  if (method == EXACT) return exact_work(m) > kExactWork;
  if (method == APPROX) return approx_work(m) > kApproxWork;
  return false;
}

// Runs the calls the input describes; returns when they all returned.
// Each call is one byte choosing the call (and, at 128 and above, the
// twin that takes addresses) followed by its arguments, each drawn by the
// Decoder from the bytes that follow.
void run_calls(Input &in) {
  Decoder d(in);
  Shadow m;
  int inits = 0;
  for (int calls = 0; calls < kMaxCalls && !in.empty(); calls++) {
    uint8_t op = d.byte();
    bool by_address = op >= 128;  // the _p twin, where there is one
    switch ((op & 127) % 12) {
      case 0: {
        const char *n = d.name();
        if (++inits > kMaxInits) break;
        VORN_Init(n);
        m = Shadow{0, 0, m.debug, {}};
        break;
      }
      case 1: {
        const char *n = d.name();
        int device = d.one_of({CEN, MEM, DLY});
        VORN_CreateNode(n, device, d.one_of({ISRV, FCFS, PSHR, LCFS}));
        m.nodes++;
        break;
      }
      case 2: {
        const char *n = d.name();
        int cls = d.one_of({TERM, BATCH});
        double pop = d.number(), think = d.number();
        if (by_address)
          VORN_CreateClosed_p(n, cls, &pop, &think);
        else
          VORN_CreateClosed(n, cls, pop, think);
        if (m.streams < EXACT_STREAM_LIMIT) m.closed_pop[m.streams] = pop;
        m.streams++;
        break;
      }
      case 3: {
        const char *n = d.name();
        double lambda = d.number();
        if (by_address)
          VORN_CreateOpen_p(n, &lambda);
        else
          VORN_CreateOpen(n, lambda);
        if (m.streams < EXACT_STREAM_LIMIT) m.closed_pop[m.streams] = 0;
        m.streams++;
        break;
      }
      case 4: {
        const char *n = d.name(), *w = d.name();
        double time = d.number();
        if (by_address)
          VORN_SetDemand_p(n, w, &time);
        else
          VORN_SetDemand(n, w, time);
        break;
      }
      case 5: {
        const char *n = d.name(), *w = d.name();
        double visits = d.number(), service = d.number();
        if (by_address)
          VORN_SetVisits_p(n, w, &visits, &service);
        else
          VORN_SetVisits(n, w, visits, service);
        break;
      }
      case 6:
        VORN_SetWUnit(d.name());
        break;
      case 7:
        VORN_SetTUnit(d.name());
        break;
      case 8: {
        int method = d.one_of({EXACT, APPROX, CANON});
        if (!solve_is_too_big(m, method)) VORN_Solve(method);
        break;
      }
      case 9:
        m.debug = d.flag();
        VORN_SetDebug(m.debug);
        break;
      case 10: {
        static double (*const queries[])(int, const char *) = {
            VORN_GetResponse, VORN_GetThruput, VORN_GetThruMax,
            VORN_GetLoadOpt};
        auto query = queries[d.byte() % 4];
        int cls = d.one_of({TERM, BATCH, TRANS});
        query(cls, d.name());
        break;
      }
      case 11: {
        static double (*const queries[])(const char *, const char *, int) = {
            VORN_GetResidenceTime, VORN_GetUtilization, VORN_GetQueueLength};
        auto query = queries[d.byte() % 3];
        const char *device = d.name(), *work = d.name();
        query(device, work, d.one_of({TERM, BATCH, TRANS}));
        break;
      }
    }
  }
}

// ---- The trace file the child finds ----

std::string work_dir;    // the child's working directory
std::string trace_path;  // VORN.out in it

void prepare_trace_file(int kind) {
  const char *path = trace_path.c_str();
  switch (kind) {
    case 1: {
      FILE *f = std::fopen(path, "w");
      if (f != nullptr) {
        std::fputs("earlier run\n", f);
        std::fclose(f);
      }
      break;
    }
    case 2:
      mkdir(path, 0700);
      break;
    case 3:
      mkfifo(path, 0600);
      break;
    case 4:
      symlink("/dev/full", path);
      break;
    default:
      break;
  }
}

void remove_trace_file() {
  if (unlink(trace_path.c_str()) != 0) rmdir(trace_path.c_str());
}

void remove_work_dir() {
  remove_trace_file();
  rmdir(work_dir.c_str());
}

// ---- The child ----

uint8_t *shared_counters;  // the child's counters, copied at its exit
size_t counter_bytes;

size_t coverage_size() {
  if (__start___sancov_cntrs == nullptr || __stop___sancov_cntrs == nullptr)
    return 0;
  return static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
}

// The child's last act, whatever ended it normally: hand its coverage
// over and leave with the library's status, before libFuzzer's own exit
// handler can take the exit for a finding.
void child_exit(int status, void *) {
  std::fflush(nullptr);
  if (counter_bytes > 0)
    std::memcpy(shared_counters, __start___sancov_cntrs, counter_bytes);
  _exit(status);
}

[[noreturn]] void child_sanitizer_death() {
  signal(SIGABRT, SIG_DFL);
  abort();
}

// Environment of the exact solver's memory budget, chosen by the input.
void choose_budget(int choice) {
  static const char *const budgets[] = {nullptr, "4096", "12k", nullptr};
  if (budgets[choice % 4] == nullptr)
    unsetenv("VORN_EXACT_MEMORY");
  else
    setenv("VORN_EXACT_MEMORY", budgets[choice % 4], 1);
}

[[noreturn]] void run_child(Input in, int err_fd, int budget) {
  for (int sig : {SIGABRT, SIGALRM, SIGINT, SIGTERM, SIGUSR1, SIGUSR2})
    signal(sig, SIG_DFL);
#ifdef FUZZ_HAVE_SANITIZER
  __sanitizer_set_death_callback(child_sanitizer_death);
#endif
  int quiet = open("/dev/null", O_WRONLY);
  if (quiet < 0 || dup2(quiet, STDOUT_FILENO) < 0 ||
      dup2(err_fd, STDERR_FILENO) < 0)
    _exit(120);
  close(quiet);
  close(err_fd);
  if (chdir(work_dir.c_str()) != 0) _exit(121);
  choose_budget(budget);
  on_exit(child_exit, nullptr);
  alarm(kChildSeconds);
  run_calls(in);
  std::exit(0);
}

// ---- Judging the child ----

[[noreturn]] void finding(const std::string &what, const std::string &err) {
  std::fprintf(stderr, "fuzz_calls: %s; the calls wrote on standard error:\n",
               what.c_str());
  std::fwrite(err.data(), 1, err.size(), stderr);
  std::fflush(stderr);
  abort();
}

// A finding unless the child ended as the library ends a process: by
// returning (0) or by one of its fatal statuses, each with its message.
void judge(int raw, const std::string &err) {
  if (WIFSIGNALED(raw)) {
    int sig = WTERMSIG(raw);
    finding(sig == SIGALRM
                ? "the calls hung"
                : std::string("the calls were killed by signal ") +
                      std::to_string(sig) + " (" + strsignal(sig) + ")",
            err);
  }
  if (!WIFEXITED(raw)) finding("the child neither exited nor died", err);
  int status = WEXITSTATUS(raw);
  const char *mark = status == 0    ? ""
                     : status == 1  ? "Illegal "
                     : status == 2  ? "ERROR in model:\""
                     : status == 99 ? "Invalid job index ("
                                    : nullptr;
  if (mark == nullptr)
    finding("the calls ended with status " + std::to_string(status), err);
  if (err.find(mark) == std::string::npos)
    finding("status " + std::to_string(status) + " without its message", err);
}

// Replaces `text` with all that can be read from fd.  The caller keeps one
// text for every input, so that its storage is reused rather than freed:
// freed storage would stay in the sanitizer's quarantine, and a larger
// process takes longer to fork.
void read_all(int fd, std::string &text) {
  text.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, n);
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

// Counters the child reached count as reached here.
void merge_child_coverage() {
  for (size_t i = 0; i < counter_bytes; i++)
    if (shared_counters[i] > __start___sancov_cntrs[i])
      __start___sancov_cntrs[i] = shared_counters[i];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Trace files go to a directory of their own, not where the fuzzer runs.
  char dir[] = "/tmp/vorn-fuzz-calls-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("fuzz_calls: working directory");
    std::exit(1);
  }
  work_dir = dir;
  trace_path = work_dir + "/VORN.out";
  std::atexit(remove_work_dir);
  counter_bytes = coverage_size();
  if (counter_bytes > 0) {
    void *p = mmap(nullptr, counter_bytes, PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      std::perror("fuzz_calls: mmap");
      std::exit(1);
    }
    shared_counters = static_cast<uint8_t *>(p);
  }
  return 0;
}

// The first byte chooses the trace file the child finds (none, one with
// earlier records, a directory, a FIFO, a link to /dev/full) and the exact
// solver's memory budget; the calls follow.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in(data, size);
  uint8_t setup = in.byte();
  prepare_trace_file(setup % 5);
  int err_pipe[2];
  if (pipe(err_pipe) != 0) {
    std::perror("fuzz_calls: pipe");
    abort();
  }
  if (counter_bytes > 0) std::memset(shared_counters, 0, counter_bytes);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fuzz_calls: fork");
    abort();
  }
  if (pid == 0) {
    close(err_pipe[0]);
    run_child(in, err_pipe[1], setup / 5);
  }
  close(err_pipe[1]);
  static std::string err;  // what the child wrote on standard error
  read_all(err_pipe[0], err);
  close(err_pipe[0]);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) {
      std::perror("fuzz_calls: waitpid");
      abort();
    }
  }
  remove_trace_file();
  judge(raw, err);
  merge_child_coverage();
  return 0;
}
