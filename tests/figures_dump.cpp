// figures_dump.cpp - solves a fixed set of models (the reference models, the
// two model programs' models and a seeded set of random models for all three
// methods) and writes every figure the library leaves as a 64-bit pattern,
// so that two builds of the library can be compared to the last bit; a few
// of the models are solved again with tracing on, and their trace lines and
// trace-file records join their figures.
//
//   vorn_figures                 every figure, one line each
//   vorn_figures --digest        one line per model: number, method, digest
//   vorn_figures --check FILE    compares the digests with FILE; status 1
//                                and the differing models when they differ
//   vorn_figures --model N       the figures of model N only
//   vorn_figures --portable ...  the solvers' portable forms only
//
// The tool uses only the public calls and the workspace, and compiles with
// the library sources of earlier commits too (scripts/figures-against runs
// it so); it is what produced tests/figures.golden.
//
// Open streams with demand at a delay node are left out of the comparison
// of their saturation rate and throughput bound: those two figures follow
// the rule that a delay node never saturates an open model, which earlier
// builds did not know; the lines say "delay" instead.
#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "VORN_Internal.h"

// The model programs' building blocks, compiled in from their sources.
void build_abc_model();
void multiserver(int m, double D);
extern double sm_x[];

namespace {

// Labels built by appending, one piece at a time.
std::string numbered(const char *prefix, long n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%ld", prefix, n);
  return text;
}

std::string join(const std::string &a, const char *b) {
  std::string out = a;
  out.append(b);
  return out;
}

// ---- Deterministic random numbers (splitmix64) ----
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0,1)
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(double p) { return unit() < p; }
};

// ---- A model as plain data ----
// Its own model builder rather than the solver tests' (solver_checks.h):
// that one needs GoogleTest and the test support code, and this tool is
// also built with plain g++ against earlier commits' library sources.
struct Stream {
  std::string name;
  int cls;
  double load;   // population, or arrival rate of a TRANS stream
  double think;  // TERM only
};

struct Model {
  std::string name;
  int method;
  bool visits_form = false;
  std::vector<std::string> node_names;
  std::vector<int> sched;
  std::vector<Stream> streams;
  std::vector<std::vector<double>> demand;   // [stream][node]; visits form: visits
  std::vector<std::vector<double>> service;  // visits form only
};

void define(const Model &m) {
  VORN_Init(m.name.c_str());
  for (size_t k = 0; k < m.node_names.size(); k++)
    VORN_CreateNode(m.node_names[k].c_str(), CEN, m.sched[k]);
  for (const Stream &s : m.streams) {
    if (s.cls == TRANS)
      VORN_CreateOpen(s.name.c_str(), s.load);
    else
      VORN_CreateClosed(s.name.c_str(), s.cls, s.load, s.think);
  }
  for (size_t c = 0; c < m.streams.size(); c++)
    for (size_t k = 0; k < m.node_names.size(); k++) {
      if (m.demand[c][k] == 0.0) continue;
      if (m.visits_form)
        VORN_SetVisits(m.node_names[k].c_str(), m.streams[c].name.c_str(),
                       m.demand[c][k], m.service[c][k]);
      else
        VORN_SetDemand(m.node_names[k].c_str(), m.streams[c].name.c_str(),
                       m.demand[c][k]);
    }
}

// ---- Figures as text ----
class Figures {
 public:
  void add(const std::string &label, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, bits);
    text_ += label + " " + hex + "\n";
  }
  void note(const std::string &label, const std::string &what) {
    text_ += label + " " + what + "\n";
  }
  void raw(const std::string &text) { text_ += text; }
  const std::string &text() const { return text_; }

 private:
  std::string text_;
};

// FNV-1a, 64 bits: a fixed digest of one model's figures.
uint64_t digest(const std::string &text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char ch : text) {
    h ^= ch;
    h *= 0x100000001b3ULL;
  }
  return h;
}

const int QUERIED_NODES = 12;

bool delay_demand(int c) {
  for (int k = 0; k < nodes; k++)
    if (node[k].sched == ISRV && node[k].demand[c] != 0.0) return true;
  return false;
}

// Everything a solve of `method` leaves, read from the workspace and
// through the queries.
Figures solved_figures(int method) {
  Figures f;
  if (method == APPROX) f.add("iterations", iterations);
  for (int c = 0; c < streams; c++) {
    const JOB_TYPE &slot = job[c];
    const SYSTAT_TYPE &sys = *slot.term->sys;
    char jobname[NAME_LIMIT + 1] = "";
    getjob_name(jobname, c);
    std::string s = join(numbered("s", c), " ");
    bool open_at_delay = slot.network == OPEN && delay_demand(c);
    f.add(join(s, "thruput"), VORN_GetThruput(slot.should_be_class, jobname));
    f.add(join(s, "response"), VORN_GetResponse(slot.should_be_class, jobname));
    f.add(join(s, "residency"), sys.residency);
    f.add(join(s, "minRT"), sys.minRT);
    if (open_at_delay)
      f.note(join(s, "maxTP"), "delay");
    else
      f.add(join(s, "maxTP"), VORN_GetThruMax(slot.should_be_class, jobname));
    if (slot.network == CLOSED) {
      f.add(join(s, "maxN"), sys.maxN);
      f.add(join(s, "loadopt"), VORN_GetLoadOpt(slot.should_be_class, jobname));
    }
    if (method == CANON) {
      if (open_at_delay)
        f.note(join(s, "saturation"), "delay");
      else
        f.add(join(s, "saturation"), slot.trans->saturation_rate);
    }
    for (int k = 0; k < nodes; k++) {
      const NODE_TYPE &n = node[k];
      std::string at = join(join(s, numbered("n", k).c_str()), " ");
      f.add(join(at, "resit"), n.resit[c]);
      f.add(join(at, "qsize"), n.qsize[c]);
      if (method == APPROX) f.add(join(at, "avqsize"), n.avqsize[c]);
      if (method == CANON) f.add(join(at, "utiliz"), n.utiliz[c]);
      // The node queries only multiply figures above; on large models the
      // first nodes and the last show that they find the right ones.
      if (k >= QUERIED_NODES && k != nodes - 1) continue;
      f.add(join(at, "U"), VORN_GetUtilization(n.devname, jobname,
                                          slot.should_be_class));
      f.add(join(at, "Q"), VORN_GetQueueLength(n.devname, jobname,
                                          slot.should_be_class));
      f.add(join(at, "R"), VORN_GetResidenceTime(n.devname, jobname,
                                            slot.should_be_class));
    }
  }
  return f;
}

const char *method_name(int method) {
  return method == EXACT ? "EXACT" : method == APPROX ? "APPROX" : "CANON";
}

// ---- The models ----
Model make_model(const std::string &name, int method,
                 std::vector<std::string> node_names, std::vector<int> sched,
                 std::vector<Stream> streams,
                 std::vector<std::vector<double>> demand) {
  Model m;
  m.name = name;
  m.method = method;
  m.node_names = std::move(node_names);
  m.sched = std::move(sched);
  m.streams = std::move(streams);
  m.demand = std::move(demand);
  return m;
}

// The reference models; the closed ones are solved by both closed methods.
std::vector<Model> reference_models() {
  std::vector<Model> out;
  for (int method : {EXACT, APPROX}) {
    out.push_back(make_model("Central server", method, {"CPU", "Disk1", "Disk2"},
                             {FCFS, FCFS, FCFS}, {{"users", TERM, 20, 5.0}},
                             {{0.2, 0.3, 0.12}}));
    out.push_back(make_model("Two classes", method, {"n0", "n1", "n2"},
                             {FCFS, FCFS, FCFS},
                             {{"a", TERM, 4, 2.0}, {"b", BATCH, 3, 0}},
                             {{0.5, 0.3, 0.2}, {0.1, 0.6, 0.4}}));
    out.push_back(make_model(
        "Three classes", method, {"n0", "n1", "n2", "n3"},
        {FCFS, FCFS, FCFS, FCFS},
        {{"a", TERM, 5, 1.5}, {"b", BATCH, 3, 0}, {"c", TERM, 2, 4.0}},
        {{0.25, 0.10, 0.40, 0.05},
         {0.30, 0.20, 0.10, 0.15},
         {0.05, 0.45, 0.20, 0.30}}));
    out.push_back(make_model("fescmodel", method, {"bus"}, {ISRV},
                             {{"reqs", TERM, 9, 0.0}}, {{1.0}}));
  }
  out.push_back(make_model("Open transactions", CANON, {"CPU", "Disk", "Delay"},
                           {FCFS, FCFS, ISRV},
                           {{"t1", TRANS, 0.5, 0}, {"t2", TRANS, 0.3, 0}},
                           {{0.4, 0.6, 0.3}, {0.8, 0.5, 0.2}}));
  return out;
}

const int SCHEDS[] = {ISRV, FCFS, PSHR, LCFS};

// Demands at random nodes; every stream gets at least one positive demand
// at a node that `usable` accepts.
void random_demands(Random &r, Model &m, double zero_share, double scale,
                    bool (*usable)(int sched)) {
  size_t K = m.node_names.size();
  m.demand.assign(m.streams.size(), std::vector<double>(K, 0.0));
  m.service.assign(m.streams.size(), std::vector<double>(K, 0.0));
  for (size_t c = 0; c < m.streams.size(); c++) {
    for (size_t k = 0; k < K; k++) {
      if (r.chance(zero_share)) continue;
      if (m.visits_form) {
        m.demand[c][k] = r.chance(0.5) ? 1 + r.below(12) : 0.5 + 8 * r.unit();
        m.service[c][k] = scale * (0.001 + 0.1 * r.unit());
      } else {
        m.demand[c][k] = scale * (0.001 + r.unit());
      }
    }
    std::vector<size_t> candidates;
    for (size_t k = 0; k < K; k++)
      if (usable(m.sched[k])) candidates.push_back(k);
    size_t k = candidates[r.below(static_cast<int>(candidates.size()))];
    if (m.demand[c][k] == 0.0) {
      m.demand[c][k] = m.visits_form ? 2.0 : scale * (0.01 + r.unit());
      if (m.visits_form) m.service[c][k] = scale * (0.005 + 0.1 * r.unit());
    }
  }
}

bool any_node(int) { return true; }
bool queueing_node(int sched) { return sched != ISRV; }

// Nodes with random disciplines; at least one queueing node.
void random_nodes(Random &r, Model &m, int K, double delay_share) {
  for (int k = 0; k < K; k++) {
    m.node_names.push_back(numbered("node", k));
    m.sched.push_back(r.chance(delay_share) ? ISRV : SCHEDS[1 + r.below(3)]);
  }
  m.sched[r.below(K)] = SCHEDS[1 + r.below(3)];
}

double random_population(Random &r, double most) {
  if (r.chance(0.6)) return 1 + r.below(static_cast<int>(most));
  return 0.25 + (most - 0.25) * r.unit();
}

Model random_closed(Random &r, int method, int index) {
  Model m;
  m.name = numbered("random", index);
  m.method = method;
  m.visits_form = r.chance(0.25);
  bool exact = method == EXACT;
  int C = exact ? 1 + r.below(3) : 1 + r.below(r.chance(0.3) ? 30 : 6);
  int K = exact ? 1 + r.below(r.chance(0.1) ? 30 : 10)
                : 1 + r.below(r.chance(0.05) ? 1000 : r.chance(0.3) ? 120 : 12);
  random_nodes(r, m, K, 0.25);
  // Exact solves visit every vector: keep their number moderate.
  double most = exact ? (C == 1 ? 200 : C == 2 ? 40 : 14) : 60;
  for (int c = 0; c < C; c++) {
    int cls = r.chance(0.5) ? TERM : BATCH;
    double think = cls == TERM && r.chance(0.8) ? 10 * r.unit() : 0.0;
    m.streams.push_back({numbered("w", c), cls,
                         random_population(r, most), think});
  }
  random_demands(r, m, 0.3, r.chance(0.5) ? 1.0 : 0.1, any_node);
  return m;
}

// Open streams whose rates leave every node, delay nodes included, below
// full load and every stream below its saturation rate, so that the model
// is accepted with or without delay nodes counting for saturation.
Model random_open(Random &r, int index) {
  Model m;
  m.name = numbered("random", index);
  m.method = CANON;
  m.visits_form = r.chance(0.25);
  int C = 1 + r.below(r.chance(0.3) ? 30 : 6);
  int K = 1 + r.below(r.chance(0.05) ? 1000 : r.chance(0.3) ? 120 : 12);
  random_nodes(r, m, K, 0.3);
  for (int c = 0; c < C; c++)
    m.streams.push_back({numbered("t", c), TRANS, 0.0, 0.0});
  random_demands(r, m, 0.3, 1.0, queueing_node);
  std::vector<double> D(C * K);
  for (int c = 0; c < C; c++)
    for (int k = 0; k < K; k++)
      D[c * K + k] = m.visits_form ? m.demand[c][k] * m.service[c][k]
                                   : m.demand[c][k];
  std::vector<double> rate(C);
  for (int c = 0; c < C; c++) {
    double largest = 0.0;
    for (int k = 0; k < K; k++) largest = std::fmax(largest, D[c * K + k]);
    rate[c] = (0.05 + 0.9 * r.unit()) / largest;
  }
  double busiest = 0.0;
  for (int k = 0; k < K; k++) {
    double u = 0.0;
    for (int c = 0; c < C; c++) u += rate[c] * D[c * K + k];
    busiest = std::fmax(busiest, u);
  }
  double fill = 0.3 + 0.65 * r.unit();
  for (int c = 0; c < C; c++) {
    if (busiest > fill) rate[c] = rate[c] * (fill / busiest);
    m.streams[c].load = rate[c];
  }
  return m;
}

const int RANDOM_PER_METHOD = 1200;
const int TRACED_PER_METHOD = 4;
const uint64_t SEED = 20261222;

struct Entry {
  std::string label;
  int method;
  Figures figures;
};

Entry solve(const Model &m) {
  define(m);
  VORN_Solve(m.method);
  return {m.name, m.method, solved_figures(m.method)};
}

std::string file_text(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The same with tracing on, in a fresh working directory: the figures,
// then every trace line on standard output and every trace-file record.
Entry solve_traced(const Model &m) {
  char dir[] = "/tmp/vorn-figures-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::exit(3);
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, STDOUT_FILENO);
  close(out);
  VORN_SetDebug(1);
  define(m);
  VORN_Solve(m.method);
  Figures f = solved_figures(m.method);
  VORN_SetDebug(0);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  f.raw(file_text("stdout.txt"));
  f.raw(file_text("VORN.out"));
  std::remove("stdout.txt");
  std::remove("VORN.out");
  if (chdir("/") != 0 || rmdir(dir) != 0) std::exit(3);
  return {"traced " + m.name, m.method, f};
}

// Every model in a fixed order, solved one after another in this process.
template <typename Visit>
void every_model(Visit visit) {
  for (const Model &m : reference_models()) visit(solve(m));

  build_abc_model();
  VORN_Solve(APPROX);
  visit(Entry{"ABC Model", APPROX, solved_figures(APPROX)});

  multiserver(9, 1.0);
  Figures fesc;
  for (int i = 1; i <= 64; i++) fesc.add(numbered("sm_x", i), sm_x[i]);
  visit(Entry{"fescmodel multiserver", EXACT, fesc});

  Random r{SEED};
  for (int i = 0; i < RANDOM_PER_METHOD; i++) {
    visit(solve(random_closed(r, EXACT, 3 * i)));
    visit(solve(random_closed(r, APPROX, 3 * i + 1)));
    visit(solve(random_open(r, 3 * i + 2)));
  }

  // Traced solves: the reference models, and random ones with delay
  // nodes, many streams and the visits form.
  for (const Model &m : reference_models()) visit(solve_traced(m));
  Random t{SEED + 1};
  for (int i = 0; i < TRACED_PER_METHOD; i++) {
    visit(solve_traced(random_closed(t, EXACT, i)));
    visit(solve_traced(random_closed(t, APPROX, i)));
    visit(solve_traced(random_open(t, i)));
  }
}

// Digest lines "number method digest" of a golden file.
std::map<int, std::string> read_golden(const char *path) {
  std::map<int, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int number;
    if (fields >> number) out[number] = line;
  }
  return out;
}

#ifdef VORN_SOLVER_FORMS
void choose_portable_path() { vorn_internal::use_portable_forms(true); }
#else
void choose_portable_path() {
  std::fprintf(stderr, "this library has a single form of each solver\n");
}
#endif

}  // namespace

int main(int argc, char **argv) {
  enum { FULL, DIGEST, CHECK, ONE } mode = FULL;
  const char *golden = nullptr;
  int only = -1;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--digest") {
      mode = DIGEST;
    } else if (a == "--check" && i + 1 < argc) {
      mode = CHECK;
      golden = argv[++i];
    } else if (a == "--model" && i + 1 < argc) {
      mode = ONE;
      only = std::atoi(argv[++i]);
    } else if (a == "--portable") {
      choose_portable_path();
    } else {
      std::fprintf(stderr,
                   "usage: %s [--portable] [--digest | --check FILE | --model N]\n",
                   argv[0]);
      return 2;
    }
  }

  std::map<int, std::string> expected;
  if (mode == CHECK) {
    expected = read_golden(golden);
    if (expected.empty()) {
      std::fprintf(stderr, "%s: no digests\n", golden);
      return 2;
    }
  }
  int number = 0, differing = 0, excluded = 0;
  every_model([&](const Entry &e) {
    const std::string &text = e.figures.text();
    for (size_t at = text.find(" delay\n"); at != std::string::npos;
         at = text.find(" delay\n", at + 1))
      excluded++;
    char line[128];
    std::snprintf(line, sizeof line, "%d %s %016" PRIx64, number,
                  method_name(e.method), digest(text));
    if (mode == DIGEST) {
      std::puts(line);
    } else if (mode == CHECK) {
      auto it = expected.find(number);
      if (it == expected.end() || it->second != line) {
        if (differing < 20)
          std::printf("model %d (%s, %s) differs: %s, expected %s\n", number,
                      e.label.c_str(), method_name(e.method), line,
                      it == expected.end() ? "nothing" : it->second.c_str());
        differing++;
      }
    } else if (mode == FULL || number == only) {
      std::printf("# model %d %s %s\n", number, e.label.c_str(),
                  method_name(e.method));
      std::istringstream lines(text);
      std::string figure;
      while (std::getline(lines, figure))
        std::printf("%d %s\n", number, figure.c_str());
    }
    number++;
  });
  if (mode == CHECK) {
    if (static_cast<int>(expected.size()) != number) differing++;
    std::printf("%d models, %d differing, %d figures left out (open streams "
                "at delay nodes)\n",
                number, differing, excluded);
    return differing == 0 ? 0 : 1;
  }
  return 0;
}
