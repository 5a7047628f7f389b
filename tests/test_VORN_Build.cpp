// test_VORN_Build.cpp - model construction: VORN_Init, nodes, units,
// workload streams and demands, with their trace lines, trace-file records
// and fatal reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

#include "VORN_Internal.h"
#include "test_support.h"

namespace {
// While non-zero, an allocation of exactly this many bytes fails, so that a
// child process can run out of memory at one chosen table of VORN_Init.
std::size_t failing_allocation_size = 0;
}  // namespace

// Replaces the global allocator for the whole test program, library code included. Memory comes
// from malloc, so the two deletes below must hand it back to free. The failure is reported by
// throwing std::bad_alloc, as the language requires of this form of new; returning null here would
// be undefined behaviour.
void *operator new(std::size_t size) {
  // The test for a non-zero size matters while the switch rests at 0: without it a zero-byte
  // request would equal the switch and fail. The match is on the exact size, so any other
  // allocation of the same number of bytes made while the switch is set fails as well.
  if (size != 0 && size == failing_allocation_size) throw std::bad_alloc();
  // malloc(0) may return null, which would be mistaken for exhausted memory, so a zero-byte
  // request is turned into one byte.
  if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Not inlined, so that the compiler does not pair a free() with the new.
__attribute__((noinline)) void operator delete(void *p) noexcept {
  // Pairs with the malloc in operator new. A null pointer needs no test, because free ignores it.
  std::free(p);
}
// The sized form, which the compiler may choose when it knows the size of the object. The size is
// ignored, since free needs just the pointer, and both forms end in the same release.
__attribute__((noinline)) void operator delete(void *p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using ::testing::EndsWith;
using ::testing::ExitedWithCode;

// The expected text for an overlong node or stream name. The name is quoted whole, however long it
// is, which is what the test with huge names relies on.
std::string LongNameMessage(const std::string &name) {
  return "Nodename \"" + name + "\" is longer than 24 characters";
}

// Runs at the exit of a dying child, so that it can show what the workspace
// held when the library ended the process.
std::function<void()> exit_probe;
// std::atexit accepts just a plain function without arguments, so the probe reaches this handler
// through the variable exit_probe. The test for an empty function is needed because calling an
// empty std::function throws, and an exception that leaves an exit handler terminates the process.
void RunExitProbe() {
  if (exit_probe) exit_probe();
}

// Runs body through run_in_child and adds the probe's output to what the child wrote. Since the
// probe runs as an exit handler, its text comes after anything the body printed, and the C library
// flushes standard output after that. Callers therefore compare run.out with the library's own
// output followed by the probe's line.
ChildRun RunInChildWithProbe(const std::function<void()> &body,
                             const std::function<void()> &probe) {
  return run_in_child([&] {
    exit_probe = probe;
    // Must be registered before body runs: the bodies used here are expected to end the process
    // inside a library call, so nothing after body() would be reached.
    std::atexit(RunExitProbe);
    body();
  });
}

// Captures standard output from a known trace state: the last trace line
// came from "x()", so the next trace line of any library routine has its
// heading.
void BeginTraceCapture() {
  // Capturing begins before the marker line is written, so the marker is part of the captured text
  // and EndTraceCapture can strip it. Each call needs one matching EndTraceCapture, because
  // googletest allows a single capture of standard output at a time.
  testing::internal::CaptureStdout();
  debug("x()", "y");
}

// What was written after BeginTraceCapture's own trace line.
std::string EndTraceCapture() {
  // The marker has two possible forms. If the last trace line came from another procedure, debug
  // prints the heading and then the text; if it already came from "x()", the text stands alone.
  // Both are accepted, so a test does not depend on what was traced before it.
  std::string out = testing::internal::GetCapturedStdout();
  for (const std::string start : {"DEBUG: x()\n\ty\n", "\ty\n"})
    if (out.compare(0, start.size(), start) == 0)
      return out.substr(start.size());
  // ADD_FAILURE records the failure without leaving the function, so the whole capture is returned
  // and the caller's own comparison also shows what was there.
  ADD_FAILURE() << "capture does not start with the known trace line:\n" << out;
  return out;
}

// Joins a prefix and a decimal number without padding: "n" and 999 give "n999". The tests rely on
// these names being distinct for distinct numbers.
std::string Numbered(const char *prefix, int n) {
  std::string name = prefix;
  return name += std::to_string(n);
}

// Joins the given number of copies of a text; zero or a negative count gives an empty string.
std::string Repeat(const std::string &text, int times) {
  std::string all;
  for (int i = 0; i < times; i++) all += text;
  return all;
}

// Every test starts from a fresh model named "build" with tracing off.
class BuildTest : public ::testing::Test {
 protected:
  // Tracing goes off before VORN_Init so that the set-up itself prints no trace lines, whatever
  // state an earlier test left behind.
  void SetUp() override {
    set_debug_quietly(0);
    VORN_Init("build");
  }
  // The trace switch is process-wide, so it is cleared here too; otherwise a test outside this
  // fixture that runs later would start with tracing on. The derived fixtures inherit this step.
  void TearDown() override { set_debug_quietly(0); }
};
using BuildDeathTest = BuildTest;

// Tracing on, in a private working directory that receives "VORN.out".
class TracedBuildTest : public BuildTest {
 protected:
  // The base set-up comes first, with tracing off, so the initial VORN_Init is not traced. The
  // member dir_ is constructed along with the fixture, before SetUp runs, so the private directory
  // is in place by the time tracing is switched on.
  void SetUp() override {
    BuildTest::SetUp();
    set_debug_quietly(1);
  }
  // The relative name is looked up in the current working directory, which is where the trace file
  // is expected.
  bool TraceFileExists() const { return std::filesystem::exists("VORN.out"); }
  // Lives as long as the fixture object, hence through the test body and TearDown.
  TempWorkDir dir_;
};
using TracedBuildDeathTest = TracedBuildTest;

// ---- VORN_Init ----

TEST_F(BuildTest, InitLeavesAnEmptyModelWithDefaults) {
  EXPECT_STREQ(model, "build");
  EXPECT_STREQ(wUnit, "Job");
  EXPECT_STREQ(tUnit, "Sec");
  EXPECT_EQ(demand_ext, VOID);
  EXPECT_EQ(method, VOID);
  EXPECT_EQ(tolerance, 0.001);
  EXPECT_EQ(nodes, 0);
  EXPECT_EQ(streams, 0);
  // ASSERT rather than EXPECT, because the loops below read through both pointers and a null one
  // would crash the test program.
  ASSERT_NE(node, nullptr);
  ASSERT_NE(job, nullptr);
  // The assertions inside the loop are fatal, so a broken table gives one report for the first bad
  // node instead of one for each of a thousand.
  for (int n = 0; n < NODE_LIMIT; n++) {
    ASSERT_EQ(node[n].devtype, VOID) << "node " << n;
    ASSERT_EQ(node[n].sched, VOID) << "node " << n;
    ASSERT_STREQ(node[n].devname, "") << "node " << n;
  }
  EXPECT_EQ(node[NODE_LIMIT].devtype, 0);  // the spare entry stays zero
  EXPECT_EQ(node[NODE_LIMIT].sched, 0);
  // The bound is inclusive: the stream table has STREAM_LIMIT + 1 slots, and the spare one gets
  // the same VOID codes and its own records, unlike the spare node entry, which stays zero.
  for (int s = 0; s <= STREAM_LIMIT; s++) {
    SCOPED_TRACE("slot " + std::to_string(s));
    EXPECT_EQ(job[s].should_be_class, VOID);
    EXPECT_EQ(job[s].network, VOID);
    ASSERT_NE(job[s].term, nullptr);
    ASSERT_NE(job[s].batch, nullptr);
    ASSERT_NE(job[s].trans, nullptr);
    EXPECT_STREQ(job[s].term->name, "");
    EXPECT_STREQ(job[s].batch->name, "");
    EXPECT_STREQ(job[s].trans->name, "");
    // The terminal, batch and transaction records of a slot point to one shared sys record, so
    // results reached through one class record are the same object when reached through another.
    ASSERT_NE(job[s].term->sys, nullptr);
    EXPECT_EQ(job[s].batch->sys, job[s].term->sys);
    EXPECT_EQ(job[s].trans->sys, job[s].term->sys);
  }
}

// VORN_Init clears only the node entries earlier models reached; after
// the widest model, solved by each method so that every per-stream array
// holds figures, every entry is again as the first model found it.
TEST_F(BuildTest, InitClearsEveryNodeEntryEarlierModelsReached) {
  // The expected image of a cleared entry: zero throughout except for the two type codes, which
  // are VOID, that is -1. The entry past the limit is compared with plain zeros instead, so the
  // two images must be kept apart.
  NODE_TYPE fresh{};
  fresh.devtype = fresh.sched = VOID;
  const NODE_TYPE spare{};
  // This loop variable hides the workspace variable of the same name inside the loop. APPROX runs
  // with terminal streams and CANON with open ones, since the solve driver refuses a model whose
  // network does not suit the method.
  for (int method : {APPROX, CANON}) {
    SCOPED_TRACE(method == APPROX ? "APPROX" : "CANON");
    VORN_Init("wide");
    // Even nodes become delay nodes (ISRV) and odd ones queueing nodes (FCFS), so the solvers meet
    // both kinds across the full width of the table.
    for (int k = 0; k < NODE_LIMIT; k++)
      VORN_CreateNode(Numbered("n", k).c_str(), CEN, k % 2 ? FCFS : ISRV);
    // Stream c makes 1 + c visits of 0.001 to each node. With arrival rates of 0.001 the three
    // open streams load a node by 0.001 * (0.001 + 0.002 + 0.003) = 0.000006, far from saturation,
    // so the open solve can run to its end and fill the arrays.
    for (int c = 0; c < 3; c++) {
      std::string name = Numbered("s", c);
      if (method == CANON)
        VORN_CreateOpen(name.c_str(), 0.001);
      else
        VORN_CreateClosed(name.c_str(), TERM, 2, 1.0);
      for (int k = 0; k < NODE_LIMIT; k++)
        VORN_SetVisits(Numbered("n", k).c_str(), name.c_str(), 1 + c, 0.001);
    }
    VORN_Solve(method);
    VORN_Init("after");
    // Comparing the whole entry byte by byte also covers arrays and fields that this test does not
    // name, so a field added to NODE_TYPE is checked as well, provided that its cleared value is
    // zero.
    for (int k = 0; k < NODE_LIMIT; k++)
      ASSERT_EQ(std::memcmp(&node[k], &fresh, sizeof fresh), 0) << "node " << k;
    EXPECT_EQ(std::memcmp(&node[NODE_LIMIT], &spare, sizeof spare), 0);
    // The new model's lookups know none of the earlier names.
    VORN_CreateNode("n5", CEN, FCFS);
    VORN_CreateNode("n3", CEN, FCFS);
    VORN_CreateClosed("s2", BATCH, 1, 0);
    // In the wide model "n3" had index 3 and "s2" index 2. They now have 1 and 0, so a lookup that
    // still remembered the old model would give a different number, and "s0" has to be unknown.
    EXPECT_EQ(getnode_index("n3"), 1);
    EXPECT_EQ(getjob_index("s2"), 0);
    EXPECT_EQ(getjob_index("s0"), -1);
  }
}

// Fills every kind of model state with values that differ from the defaults, then separates what
// VORN_Init resets from what it leaves alone. Units, counts, demand form, method, tolerance and
// table entries are reset; iterations, sumD and the scratch texts s2 and s3 survive.
TEST_F(BuildTest, SecondInitDiscardsThePreviousModel) {
  VORN_SetWUnit("Proc");
  VORN_SetTUnit("ms");
  VORN_CreateNode("bus", CEN, FCFS);
  VORN_CreateNode("cache", CEN, ISRV);
  VORN_CreateClosed("users", TERM, 4, 1.5);
  VORN_CreateOpen("tx", 2.0);
  VORN_SetDemand("bus", "users", 0.5);
  // The workspace variables are set directly, without a solve, so each holds a known value that is
  // neither its default nor zero.
  method = EXACT;
  tolerance = 0.5;
  iterations = 7;
  sumD = 2.5;
  std::strcpy(s2, "kept");
  std::strcpy(s3, "kept too");

  VORN_Init("second");
  EXPECT_STREQ(model, "second");
  EXPECT_STREQ(wUnit, "Job");
  EXPECT_STREQ(tUnit, "Sec");
  EXPECT_EQ(nodes, 0);
  EXPECT_EQ(streams, 0);
  EXPECT_EQ(demand_ext, VOID);
  EXPECT_EQ(method, VOID);
  EXPECT_EQ(tolerance, 0.001);
  EXPECT_EQ(iterations, 7);  // left to the solvers
  EXPECT_EQ(sumD, 2.5);
  EXPECT_STREQ(s2, "kept");
  EXPECT_STREQ(s3, "kept too");
  EXPECT_STREQ(node[0].devname, "");
  EXPECT_EQ(node[0].devtype, VOID);
  // The old model stored 0.5 here through VORN_SetDemand. Were it kept, a new model that sets no
  // demand for this pair would inherit the old figure.
  EXPECT_EQ(node[0].demand[0], 0.0);
  EXPECT_STREQ(node[1].devname, "");
  EXPECT_EQ(job[0].should_be_class, VOID);
  EXPECT_STREQ(job[0].term->name, "");
  EXPECT_EQ(job[0].term->pop, 0.0);
  EXPECT_STREQ(job[1].trans->name, "");
  EXPECT_EQ(getjob_index("users"), -1);

  // Numbering starts again at 0.
  EXPECT_EQ(VORN_CreateNode("disk", DLY, PSHR), 1);
  // Slot 0 is used again by the new model: node 0 was "bus" and is now "disk", and stream 0 was a
  // terminal stream and is now a transaction stream. The creating calls return the new count,
  // hence 1 for index 0.
  EXPECT_STREQ(node[0].devname, "disk");
  EXPECT_EQ(VORN_CreateOpen("arrivals", 1.0), 1);
  EXPECT_EQ(job[0].should_be_class, TRANS);
}

// Two VORN_Init calls in a row share one heading, because a heading is printed just when the
// tracing procedure changes. Starting a new model must therefore reset neither the switch nor the
// memory of the last procedure.
TEST_F(BuildTest, InitLeavesTracingAsItWas) {
  // Tracing can write "VORN.out" to the working directory, and this fixture, unlike
  // TracedBuildTest, brings no private one.
  TempWorkDir dir;
  set_debug_quietly(1);
  BeginTraceCapture();
  VORN_Init("traced");
  VORN_Init("traced again");
  // The heading rule carries over from one model to the next.
  EXPECT_EQ(
      EndTraceCapture(),
      "DEBUG: VORN_Init()\n\tEntering\n\tExiting\n\tEntering\n\tExiting\n");
  EXPECT_EQ(DEBUG, 1);
  set_debug_quietly(0);
  VORN_Init("quiet");
  EXPECT_EQ(DEBUG, 0);
}

// The units are set after the fixture's VORN_Init and before the next one, so they belong to the
// model being discarded. A caller has to set units after initialising the model they are meant
// for.
TEST_F(BuildTest, UnitsSetBeforeInitDoNotLast) {
  VORN_SetWUnit("Proc");
  VORN_SetTUnit("ms");
  EXPECT_STREQ(wUnit, "Proc");
  EXPECT_STREQ(tUnit, "ms");
  VORN_Init("fresh");
  EXPECT_STREQ(wUnit, "Job");
  EXPECT_STREQ(tUnit, "Sec");
}

TEST_F(BuildTest, UnitNamesReplaceTheOldOnes) {
  // A long unit followed by a shorter one shows that no tail of the old text remains: "Transfers"
  // and then "Tx" must read "Tx". The empty unit is accepted too, since just the upper length is
  // limited.
  VORN_SetWUnit("Transfers");
  VORN_SetWUnit("Tx");
  EXPECT_STREQ(wUnit, "Tx");
  VORN_SetTUnit("Seconds");
  VORN_SetTUnit("ms");
  EXPECT_STREQ(tUnit, "ms");
  VORN_SetWUnit("");
  EXPECT_STREQ(wUnit, "");
}

TEST_F(BuildDeathTest, RefusedInitKeepsThePreviousModel) {
  VORN_CreateNode("bus", CEN, FCFS);
  VORN_CreateClosed("users", TERM, 3, 0);
  // 24 characters is the shortest model name that is refused. The error line still carries the
  // name "build", so the length has to be tested before the new name is stored or any table is
  // touched.
  std::string name(24, 'm');
  // The probe reads the workspace at exit and shows the old model whole: its name, one node "bus"
  // and one stream "users".
  ChildRun run = RunInChildWithProbe([&] { VORN_Init(name.c_str()); },
                                     [] {
                                       std::printf("%s %d %s %d %s\n", model,
                                                   nodes, node[0].devname,
                                                   streams, job[0].term->name);
                                     });
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            error_line("build", "VORN_Init()", "Model name > 24 characters"));
  EXPECT_EQ(run.out, "build 1 bus 1 users\n");
}

// The node table is process-wide storage that is never allocated; the
// stream table is allocated afresh by every VORN_Init.
TEST_F(BuildDeathTest, TableAllocationFailureEndsInit) {
  struct {
    const char *table;
    // Has to equal the size VORN_Init requests for its stream table, spare slot included. If the
    // library changes that request, the switch matches nothing, the allocation succeeds and the
    // test fails for want of exit status 2.
    std::size_t bytes;
    const char *proc;
    const char *msg;
  } const cases[] = {
      {"streams", (STREAM_LIMIT + 1) * sizeof(JOB_TYPE), "allocate_jobs()",
       "Job allocation failed!\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.table);
    ChildRun run = run_in_child([&] {
      // Set inside the body and directly before the call, so that little else can ask for the same
      // size. The error line names "starved", which shows that the model name is already stored
      // when the stream table is allocated.
      failing_allocation_size = c.bytes;
      VORN_Init("starved");
    });
    EXPECT_EQ(run.status, 2);
    // The message ends in a line break: an empty line follows the error
    // line, and one more line break goes to standard output.
    EXPECT_EQ(run.err, error_line("starved", c.proc, c.msg));
    EXPECT_EQ(run.out, "\n");
  }
}

// ---- Length limits of names and units ----

struct LengthLimit {
  const char *what;
  std::size_t refused;  // shortest refused length
  // These members are plain function pointers. The lambdas in the table below capture nothing and
  // so convert to them; one that captured a local variable would not compile.
  void (*define)(const char *text);
  const char *proc;
  // Takes the refused text because node and stream messages quote it. The messages for model names
  // and units ignore it.
  std::string (*message)(const std::string &text);
  std::string (*stored)();  // where an accepted text is kept
};

// The parameter is unused and is there to fit the message member of LengthLimit. Unlike node and
// stream names, a refused model name is not quoted.
std::string ModelNameMessage(const std::string &) {
  return "Model name > 24 characters";
}
// Serves both the workload unit and the time unit; the text does not tell them apart, but the
// procedure name in the error line does.
std::string UnitMessage(const std::string &) { return "Name > 10 characters"; }

// One row for each text with a length limit. The three stream classes have rows of their own
// because each keeps its name in a separate record. With a limit of 24 the longest accepted name
// has 23 characters, and with 10 the longest unit has 9. The stored functions read index 0, so a
// row needs an empty model before it is used.
const LengthLimit kLengthLimits[] = {
    {"model name", 24, [](const char *t) { VORN_Init(t); }, "VORN_Init()",
     ModelNameMessage, [] { return std::string(model); }},
    {"node name", 24, [](const char *t) { VORN_CreateNode(t, CEN, FCFS); },
     "create_node()", LongNameMessage,
     [] { return std::string(node[0].devname); }},
    {"terminal stream name", 24,
     [](const char *t) { VORN_CreateClosed(t, TERM, 2, 1); },
     "VORN_CreateClosed()", LongNameMessage,
     [] { return std::string(job[0].term->name); }},
    {"batch stream name", 24,
     [](const char *t) { VORN_CreateClosed(t, BATCH, 2, 0); },
     "VORN_CreateClosed()", LongNameMessage,
     [] { return std::string(job[0].batch->name); }},
    {"transaction stream name", 24,
     [](const char *t) { VORN_CreateOpen(t, 1.0); }, "VORN_CreateOpen()",
     LongNameMessage, [] { return std::string(job[0].trans->name); }},
    {"workload unit", 10, [](const char *t) { VORN_SetWUnit(t); },
     "VORN_SetWUnit()", UnitMessage, [] { return std::string(wUnit); }},
    {"time unit", 10, [](const char *t) { VORN_SetTUnit(t); },
     "VORN_SetTUnit()", UnitMessage, [] { return std::string(tUnit); }},
};

// Tries both sides of each limit: for a unit, nine letters are accepted and stored unshortened,
// and ten end the process with status 2.
TEST_F(BuildDeathTest, NamesAndUnitsUpToTheirLimitAreAccepted) {
  for (const LengthLimit &c : kLengthLimits) {
    SCOPED_TRACE(c.what);
    VORN_Init("limits");
    std::string longest(c.refused - 1, 'a');
    c.define(longest.c_str());
    EXPECT_EQ(c.stored(), longest);

    // Empties the model again after the accepted call. In the model-name row the accepted call was
    // itself a VORN_Init that renamed the model, so this also brings back the name "limits" before
    // the refusal.
    VORN_Init("limits");
    std::string too_long(c.refused, 'b');
    EXPECT_EXIT(c.define(too_long.c_str()), ExitedWithCode(2),
                exactly(error_line(c.proc, c.message(too_long))));
  }
}

TEST_F(BuildDeathTest, HugeNamesAreQuotedInFull) {
  // Far longer than any name the library accepts, so an error path that formatted its message in a
  // buffer of fixed size would cut it short or overrun. The number at the end of the lookup
  // message is the node count, 0 here because the fixture's model is empty.
  const std::string huge(100000, 'h');
  struct {
    const char *what;
    std::function<void()> call;
    std::string line;
  } const cases[] = {
      {"node", [&] { VORN_CreateNode(huge.c_str(), CEN, FCFS); },
       error_line("create_node()", LongNameMessage(huge))},
      {"closed stream", [&] { VORN_CreateClosed(huge.c_str(), TERM, 1, 0); },
       error_line("VORN_CreateClosed()", LongNameMessage(huge))},
      {"open stream", [&] { VORN_CreateOpen(huge.c_str(), 1.0); },
       error_line("VORN_CreateOpen()", LongNameMessage(huge))},
      {"demand node", [&] { VORN_SetDemand(huge.c_str(), "users", 1.0); },
       error_line("getnode_index()",
                  "Node name \"" + huge + "\" not found at index: 0")},
      {"model", [&] { VORN_Init(huge.c_str()); },
       error_line("VORN_Init()", "Model name > 24 characters")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ChildRun run = run_in_child(c.call);
    EXPECT_EQ(run.status, 2);
    // Compared inside EXPECT_TRUE so that a mismatch prints the two lengths and the first 120
    // characters rather than two texts of 100,000 characters each.
    EXPECT_TRUE(run.err == c.line)
        << "stderr has " << run.err.size() << " bytes, expected "
        << c.line.size() << "; it begins: " << run.err.substr(0, 120);
    EXPECT_EQ(run.out, "");
  }
}

// ---- Missing names ----

const char *const kMissingName = "Missing name (NULL)";

// A call given a null pointer for a name is refused under its own name
// before it traces, records or stores anything.
TEST_F(TracedBuildDeathTest, MissingNamesAreRefusedBeforeAnythingIsDone) {
  // The model is built with tracing off, so no trace file exists yet. Tracing is on for the
  // refused calls, which means that a record written before the null test would create the file
  // and be noticed.
  set_debug_quietly(0);
  VORN_CreateNode("bus", CEN, FCFS);
  VORN_CreateClosed("users", TERM, 3, 1);
  set_debug_quietly(1);
  struct {
    // The procedure name as the library reports it: VORN_CreateNode appears without parentheses,
    // and the _p forms, which take their numbers by address, report under the name of the plain
    // call.
    const char *proc;
    std::function<void()> call;
  } const cases[] = {
      {"VORN_Init()", [] { VORN_Init(nullptr); }},
      {"VORN_CreateNode", [] { VORN_CreateNode(nullptr, CEN, FCFS); }},
      {"VORN_SetWUnit()", [] { VORN_SetWUnit(nullptr); }},
      {"VORN_SetTUnit()", [] { VORN_SetTUnit(nullptr); }},
      {"VORN_CreateClosed()", [] { VORN_CreateClosed(nullptr, TERM, 2, 1); }},
      {"VORN_CreateClosed()", [] { VORN_CreateClosed(nullptr, BATCH, 2, 0); }},
      {"VORN_CreateClosed()",
       [] {
         double pop = 2, think = 1;
         VORN_CreateClosed_p(nullptr, TERM, &pop, &think);
       }},
      {"VORN_CreateOpen()", [] { VORN_CreateOpen(nullptr, 0.5); }},
      {"VORN_CreateOpen()",
       [] {
         double lambda = 0.5;
         VORN_CreateOpen_p(nullptr, &lambda);
       }},
      {"VORN_SetDemand()", [] { VORN_SetDemand(nullptr, "users", 1); }},
      {"VORN_SetDemand()",
       [] {
         double time = 1;
         VORN_SetDemand_p(nullptr, "users", &time);
       }},
      {"VORN_SetVisits()", [] { VORN_SetVisits(nullptr, "users", 1, 1); }},
      {"VORN_SetVisits()",
       [] {
         double visits = 1, service = 1;
         VORN_SetVisits_p(nullptr, "users", &visits, &service);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.proc);
    // The probe prints what these calls could have changed: model name, counts, units, one demand
    // and the demand form. The expected line shows demand 0 and form -1, which is VOID. As run.out
    // must equal that line exactly, it also proves that nothing was traced.
    ChildRun run = RunInChildWithProbe(c.call, [] {
      std::printf("[%s %d %d %s %s %g %d]\n", model, nodes, streams, wUnit,
                  tUnit, node[0].demand[0], demand_ext);
    });
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, error_line("build", c.proc, kMissingName));
    EXPECT_EQ(run.out, "[build 1 1 Job Sec 0 -1]\n");
    EXPECT_FALSE(TraceFileExists());
  }
}

// ---- Nodes ----

TEST_F(BuildTest, CreateNodeStoresAtTheNextIndex) {
  // VORN_CreateNode returns the new node count, which is one more than the index just filled:
  // "bus" returns 1 and is stored in node[0].
  EXPECT_EQ(VORN_CreateNode("bus", CEN, ISRV), 1);
  EXPECT_EQ(VORN_CreateNode("cache", MEM, LCFS), 2);
  EXPECT_EQ(nodes, 2);
  EXPECT_STREQ(node[0].devname, "bus");
  EXPECT_EQ(node[0].devtype, CEN);
  EXPECT_EQ(node[0].sched, ISRV);
  EXPECT_STREQ(node[1].devname, "cache");
  EXPECT_EQ(node[1].devtype, MEM);
  EXPECT_EQ(node[1].sched, LCFS);
  EXPECT_EQ(node[2].devtype, VOID);  // untouched beyond the last node
  EXPECT_EQ(getnode_index("cache"), 1);
}

TEST_F(BuildTest, CreateNodeStoresWhatItIsGiven) {
  // Neither codes nor names are checked while tracing is off.
  EXPECT_EQ(VORN_CreateNode("bus", 42, ISRV), 1);
  // A name may be used twice. Lookups find the first node that has it, so the demand set below
  // goes to node[0] and the second "bus" cannot be reached by name.
  EXPECT_EQ(VORN_CreateNode("bus", CEN, 99), 2);
  EXPECT_EQ(node[0].devtype, 42);
  EXPECT_EQ(node[1].sched, 99);
  EXPECT_STREQ(node[0].devname, "bus");
  EXPECT_STREQ(node[1].devname, "bus");
  EXPECT_EQ(getnode_index("bus"), 0);
  VORN_CreateClosed("users", TERM, 1, 0);
  VORN_SetDemand("bus", "users", 0.75);
  EXPECT_EQ(node[0].demand[0], 0.75);
  EXPECT_EQ(node[1].demand[0], 0.0);
}

// Fills the table to its limit, checking the returned count at each step, and then asks for one
// node more. The loop assertion is fatal because the refusals below mean nothing unless the table
// is full.
TEST_F(BuildDeathTest, NodeTableHoldsAThousandNodes) {
  for (int n = 0; n < NODE_LIMIT; n++) {
    int count = VORN_CreateNode(Numbered("n", n).c_str(), CEN, FCFS);
    ASSERT_EQ(count, n + 1);
  }
  EXPECT_STREQ(node[NODE_LIMIT - 1].devname, "n999");
  EXPECT_EQ(nodes, NODE_LIMIT);
  EXPECT_EXIT(
      VORN_CreateNode("n1000", CEN, FCFS), ExitedWithCode(2),
      exactly(error_line("VORN_CreateNode",
                         "Allocating \"n1000\" exceeds 1000 max nodes")));
  // The node count is tested before the name.
  std::string long_name(24, 'z');
  // The procedure in the error line tells which test refused the call: the count test reports as
  // VORN_CreateNode, whereas an overlong name is reported by create_node().
  EXPECT_EXIT(
      VORN_CreateNode(long_name.c_str(), CEN, FCFS), ExitedWithCode(2),
      exactly(error_line("VORN_CreateNode", "Allocating \"" + long_name +
                                                "\" exceeds 1000 max "
                                                "nodes")));
}

// ---- Streams ----

TEST_F(BuildTest, StreamsOfAllClassesShareOneIndexSpace) {
  // The think time passed with the batch stream is deliberately not zero: the check further down
  // that job[1].term->think is 0 shows that it is dropped rather than stored.
  double pop = 8, think = 0.5, lambda = 0.25;
  EXPECT_EQ(VORN_CreateClosed("users", TERM, 5, 2.5), 1);
  EXPECT_EQ(VORN_CreateClosed_p("jobs", BATCH, &pop, &think), 2);
  EXPECT_EQ(VORN_CreateOpen("tx", 1.5), 3);
  EXPECT_EQ(VORN_CreateOpen_p("tx2", &lambda), 4);
  EXPECT_EQ(streams, 4);

  EXPECT_EQ(job[0].should_be_class, TERM);
  EXPECT_EQ(job[0].network, CLOSED);
  EXPECT_STREQ(job[0].term->name, "users");
  EXPECT_EQ(job[0].term->pop, 5.0);
  EXPECT_EQ(job[0].term->think, 2.5);

  EXPECT_EQ(job[1].should_be_class, BATCH);
  EXPECT_EQ(job[1].network, CLOSED);
  EXPECT_STREQ(job[1].batch->name, "jobs");
  EXPECT_EQ(job[1].batch->pop, 8.0);
  EXPECT_EQ(job[1].term->think, 0.0);  // a batch stream has no think time

  EXPECT_EQ(job[2].should_be_class, TRANS);
  EXPECT_EQ(job[2].network, OPEN);
  EXPECT_STREQ(job[2].trans->name, "tx");
  EXPECT_EQ(job[2].trans->arrival_rate, 1.5);
  EXPECT_EQ(job[3].trans->arrival_rate, 0.25);
  EXPECT_EQ(getjob_index("tx"), 2);

  // Only the record of the stream's class is filled.
  for (int s = 0; s < 4; s++) {
    // A leftover value in the record of another class would mislead code that reads that record
    // without checking the class first, so each slot is checked for the two classes it does not
    // have.
    SCOPED_TRACE("slot " + std::to_string(s));
    int cls = job[s].should_be_class;
    if (cls != TERM) {
      EXPECT_STREQ(job[s].term->name, "");
      EXPECT_EQ(job[s].term->pop, 0.0);
      EXPECT_EQ(job[s].term->think, 0.0);
    }
    if (cls != BATCH) {
      EXPECT_STREQ(job[s].batch->name, "");
      EXPECT_EQ(job[s].batch->pop, 0.0);
    }
    if (cls != TRANS) {
      EXPECT_STREQ(job[s].trans->name, "");
      EXPECT_EQ(job[s].trans->arrival_rate, 0.0);
    }
  }
  EXPECT_EQ(job[4].should_be_class, VOID);
}

// Just a population equal to zero is refused. Negative, fractional and tiny values such as 1e-300
// are stored as given, so a range check added to the library would break this test.
TEST_F(BuildTest, NonZeroPopulationsAndAnyRateAreAccepted) {
  struct {
    int cls;
    double pop, think;
  } const accepted[] = {{TERM, -1, 0},
                        {TERM, 0.5, -3},
                        {BATCH, -1, 0},
                        {BATCH, 0.5, 7},
                        {TERM, 1e-300, 0}};
  int count = 0;
  for (const auto &c : accepted) {
    std::string name = Numbered("s", count);
    // The name is built from the old count and the expected result from the raised one: the first
    // pass creates "s0" and expects 1. Afterwards job[count - 1] is the stream just made.
    EXPECT_EQ(VORN_CreateClosed(name.c_str(), c.cls, c.pop, c.think), ++count);
    double stored =
        c.cls == TERM ? job[count - 1].term->pop : job[count - 1].batch->pop;
    EXPECT_EQ(stored, c.pop) << name;
  }
  EXPECT_EQ(job[1].term->think, -3.0);
  // Arrival rates are not tested at all.
  EXPECT_EQ(VORN_CreateOpen("idle", 0.0), ++count);
  EXPECT_EQ(VORN_CreateOpen("backwards", -2.0), ++count);
  EXPECT_EQ(job[count - 1].trans->arrival_rate, -2.0);
}

// These inner routines write to the slot at index streams and do not raise the count. Calling one
// twice in a row therefore fills the same slot again, and a caller that forgot to raise the count
// would lose its stream to the next one.
TEST_F(BuildTest, SlotFillingRoutinesFillTheNextSlot) {
  // The network kind is the caller's, and the stream count is left to the
  // creating calls.
  create_term_stream(OPEN, "t", 2, 3);
  EXPECT_EQ(job[0].should_be_class, TERM);
  EXPECT_EQ(job[0].network, OPEN);
  EXPECT_STREQ(job[0].term->name, "t");
  EXPECT_EQ(job[0].term->pop, 2.0);
  EXPECT_EQ(job[0].term->think, 3.0);
  EXPECT_EQ(streams, 0);

  create_batch_stream(OPEN, "b", 4);  // same slot again
  EXPECT_EQ(job[0].should_be_class, BATCH);
  EXPECT_EQ(job[0].network, OPEN);
  EXPECT_STREQ(job[0].batch->name, "b");
  EXPECT_EQ(job[0].batch->pop, 4.0);

  // A real creating call takes slot 0 and raises the count to 1, so the routine called next fills
  // slot 1 and leaves the count at 1.
  VORN_CreateClosed("users", TERM, 1, 0);
  create_transaction(CLOSED, "x", 1.5);
  EXPECT_EQ(job[1].should_be_class, TRANS);
  EXPECT_EQ(job[1].network, CLOSED);
  EXPECT_STREQ(job[1].trans->name, "x");
  EXPECT_EQ(job[1].trans->arrival_rate, 1.5);
  EXPECT_EQ(streams, 1);
}

// The cases with two faults fix the order of the tests: name length, then class, then population.
// TRANS with population 0 reports the class, and the long name hides both of the others. Negative
// zero is refused like zero because the two compare equal. The numbers quoted are the class codes,
// 11 for TRANS and -1 for VOID.
TEST_F(BuildDeathTest, CreateClosedRefusals) {
  const std::string long_name(24, 'q');
  struct {
    const char *what;
    std::string name;
    int cls;
    double pop;
    std::string msg;
  } const cases[] = {
      {"terminal, no users", "idle", TERM, 0.0,
       "Stream: \"idle\", has zero population"},
      {"batch, no jobs", "idle", BATCH, 0.0,
       "Stream: \"idle\", has zero population"},
      {"negative zero", "idle", TERM, -0.0,
       "Stream: \"idle\", has zero population"},
      {"transaction class", "tx", TRANS, 1.0, "Unknown stream: 11"},
      {"unset class", "tx", VOID, 1.0, "Unknown stream: -1"},
      {"class before population", "tx", TRANS, 0.0, "Unknown stream: 11"},
      {"name before everything", long_name, 99, 0.0,
       LongNameMessage(long_name)},
  };
  VORN_CreateClosed("users", TERM, 1, 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(VORN_CreateClosed(c.name.c_str(), c.cls, c.pop, 1.0),
                ExitedWithCode(2),
                exactly(error_line("VORN_CreateClosed()", c.msg)));
  }
}

TEST_F(BuildDeathTest, StreamTableHoldsThirtyStreams) {
  // The classes take turns so that all three draw on the same limit. Slot 29 gets TRANS, since 29
  // % 3 is 2, and this is what the check after the loop expects.
  const int classes[] = {TERM, BATCH, TRANS};
  for (int s = 0; s < STREAM_LIMIT; s++) {
    std::string name = Numbered("s", s);
    int cls = classes[s % 3];
    int count = cls == TRANS ? VORN_CreateOpen(name.c_str(), 1.0)
                             : VORN_CreateClosed(name.c_str(), cls, 1, 0);
    ASSERT_EQ(count, s + 1);
  }
  EXPECT_EQ(job[STREAM_LIMIT - 1].should_be_class, TRANS);
  EXPECT_EQ(getjob_index("s29"), 29);

  const std::string long_name(24, 'w');
  struct {
    const char *what;
    std::function<void()> call;
    // The count test prints "c = 30" to standard output before its error. An overlong name is
    // refused earlier, so those two cases expect no such output.
    std::string out;  // before the error line
    std::string line;
  } const cases[] = {
      {"closed", [] { VORN_CreateClosed("extra", TERM, 1, 0); }, "c = 30\n",
       error_line("VORN_CreateClosed()",
                  "Allocating \"extra\" exceeds 30 max streams")},
      {"closed, count before class",
       [] { VORN_CreateClosed("extra", TRANS, 0, 0); }, "c = 30\n",
       error_line("VORN_CreateClosed()",
                  "Allocating \"extra\" exceeds 30 max streams")},
      {"closed, name before count",
       [&] { VORN_CreateClosed(long_name.c_str(), TERM, 1, 0); }, "",
       error_line("VORN_CreateClosed()", LongNameMessage(long_name))},
      {"open", [] { VORN_CreateOpen("extra", 1.0); }, "c = 30\n",
       error_line("VORN_CreateOpen()",
                  "Allocating \"extra\" exceeds 30 max streams")},
      {"open, name before count",
       [&] { VORN_CreateOpen(long_name.c_str(), 1.0); }, "",
       error_line("VORN_CreateOpen()", LongNameMessage(long_name))},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The spare slot shows whether the refused stream was filled in.
    ChildRun run = RunInChildWithProbe(c.call, [] {
      std::printf("[%d %d \"%s\" \"%s\" \"%s\"]\n", streams,
                  job[STREAM_LIMIT].should_be_class,
                  job[STREAM_LIMIT].term->name, job[STREAM_LIMIT].batch->name,
                  job[STREAM_LIMIT].trans->name);
    });
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.line);
    // The count stays at 30, and the spare slot still has class -1 (VOID) and three empty names,
    // so the refused stream was neither counted nor written past the last usable slot.
    EXPECT_EQ(run.out, c.out + "[30 -1 \"\" \"\" \"\"]\n");
  }
}

// ---- Demands ----

// Nodes "bus" and "cache", streams "users" (TERM) and "jobs" (BATCH).
void create_bus_and_cache() {
  // The order of the calls fixes the indices used by the tests below: "bus" and "users" are 0,
  // "cache" and "jobs" are 1. Swapping two calls would break both the index checks and the
  // expected lookup trace.
  VORN_CreateNode("bus", CEN, FCFS);
  VORN_CreateNode("cache", CEN, FCFS);
  VORN_CreateClosed("users", TERM, 3, 1);
  VORN_CreateClosed("jobs", BATCH, 2, 0);
}

class DemandTest : public BuildTest {
 protected:
  // The base set-up has to come first: it switches tracing off and creates the empty model to
  // which the nodes and streams are added.
  void SetUp() override {
    BuildTest::SetUp();
    create_bus_and_cache();
  }
};
using DemandDeathTest = DemandTest;

// A second call replaces the value instead of adding to it: 0.25 and then 0.75 leave 0.75, not
// 1.0. Negative and zero demands are accepted, the other pairs stay at 0, and visits and service
// are not touched by this form.
TEST_F(DemandTest, SetDemandKeepsTheLastValue) {
  VORN_SetDemand("cache", "jobs", 0.25);
  EXPECT_EQ(demand_ext, DEMAND);
  VORN_SetDemand("cache", "jobs", 0.75);
  EXPECT_EQ(node[1].demand[1], 0.75);
  double time = -1.5;
  VORN_SetDemand_p("bus", "users", &time);
  EXPECT_EQ(node[0].demand[0], -1.5);
  VORN_SetDemand("bus", "users", 0.0);
  EXPECT_EQ(node[0].demand[0], 0.0);
  EXPECT_EQ(node[0].demand[1], 0.0);
  EXPECT_EQ(node[1].demand[0], 0.0);
  EXPECT_EQ(node[1].visits[1], 0.0);
  EXPECT_EQ(node[1].service[1], 0.0);
  EXPECT_EQ(demand_ext, DEMAND);
}

// The demand is visits times service: 2 * 0.5 = 1.0 and 3 * 0.25 = 0.75. These values are exact in
// binary, which is why plain equality can be used.
TEST_F(DemandTest, SetVisitsStoresVisitsServiceAndTheirProduct) {
  VORN_SetVisits("cache", "jobs", 2, 0.5);
  EXPECT_EQ(node[1].visits[1], 2.0);
  EXPECT_EQ(node[1].service[1], 0.5);
  EXPECT_EQ(node[1].demand[1], 1.0);
  EXPECT_EQ(demand_ext, VISITS);
  double visits = 3, service = 0.25;
  VORN_SetVisits_p("bus", "users", &visits, &service);
  EXPECT_EQ(node[0].visits[0], 3.0);
  EXPECT_EQ(node[0].service[0], 0.25);
  EXPECT_EQ(node[0].demand[0], 0.75);
  EXPECT_EQ(node[0].demand[1], 0.0);
  EXPECT_EQ(node[1].demand[0], 0.0);
}

// The first form used binds a model to it through demand_ext. VORN_Init sets that back to VOID, so
// the next model may choose the other form; both changes of form are tried here.
TEST_F(DemandTest, NewInitFreesTheDemandForm) {
  VORN_SetDemand("bus", "users", 1.0);
  VORN_Init("visits");
  VORN_CreateNode("bus", CEN, FCFS);
  VORN_CreateClosed("users", TERM, 1, 0);
  VORN_SetVisits("bus", "users", 4, 0.5);
  EXPECT_EQ(demand_ext, VISITS);
  EXPECT_EQ(node[0].demand[0], 2.0);
  VORN_Init("demand");
  VORN_CreateNode("bus", CEN, FCFS);
  VORN_CreateClosed("users", TERM, 1, 0);
  VORN_SetDemand("bus", "users", 0.5);
  EXPECT_EQ(demand_ext, DEMAND);
}

// The cases pin down the order of the tests in a demand call: a null node name, then a conflict of
// forms, then the node lookup, then the stream lookup. An unknown stream ends differently from the
// rest, with status 1 and a bare message instead of the usual error line.
TEST_F(DemandDeathTest, DemandRefusals) {
  const std::string unknown_node = error_line(
      "getnode_index()", "Node name \"nowhere\" not found at index: 2");
  struct {
    const char *what;
    int form;  // demand_ext before the call
    std::function<void()> call;
    int status;
    std::string line;
  } const cases[] = {
      {"visits after demand", DEMAND,
       [] { VORN_SetVisits("bus", "users", 1, 1); }, 2,
       error_line("VORN_SetVisits()", "Extension conflict")},
      {"demand after visits", VISITS, [] { VORN_SetDemand("bus", "users", 1); },
       2, error_line("VORN_SetDemand()", "Extension conflict")},
      {"conflict before lookups", DEMAND,
       [] { VORN_SetVisits("nowhere", "nobody", 1, 1); }, 2,
       error_line("VORN_SetVisits()", "Extension conflict")},
      {"demand, unknown node", VOID,
       [] { VORN_SetDemand("nowhere", "users", 1); }, 2, unknown_node},
      {"demand, node before stream", DEMAND,
       [] { VORN_SetDemand("nowhere", "nobody", 1); }, 2, unknown_node},
      {"visits, unknown node", VOID,
       [] { VORN_SetVisits("nowhere", "users", 1, 1); }, 2, unknown_node},
      {"demand, unknown stream", VOID,
       [] { VORN_SetDemand("bus", "nobody", 1); }, 1,
       "Illegal job index value -1\n"},
      {"visits, unknown stream", VISITS,
       [] { VORN_SetVisits("bus", "nobody", 1, 1); }, 1,
       "Illegal job index value -1\n"},
      // A missing stream name is a stream that no stream has.
      {"demand, missing stream", VOID,
       [] { VORN_SetDemand("bus", nullptr, 1); }, 1,
       "Illegal job index value -1\n"},
      {"visits, missing stream", VISITS,
       [] { VORN_SetVisits("bus", nullptr, 1, 1); }, 1,
       "Illegal job index value -1\n"},
      // A missing node name is the first thing a demand call looks at.
      {"demand, missing node before the form", VISITS,
       [] { VORN_SetDemand(nullptr, "users", 1); }, 2,
       error_line("VORN_SetDemand()", kMissingName)},
      {"visits, missing node before the form", DEMAND,
       [] { VORN_SetVisits(nullptr, nullptr, 1, 1); }, 2,
       error_line("VORN_SetVisits()", kMissingName)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The form is set directly, which spares each case a real demand call first. The refused call
    // itself runs in the child of the death test, so the model in this process stays the same from
    // one case to the next.
    demand_ext = c.form;
    EXPECT_EXIT(c.call(), ExitedWithCode(c.status), exactly(c.line));
  }
}

TEST_F(DemandDeathTest, UnknownStreamStoresNothing) {
  struct {
    const char *what;
    std::function<void()> call;
  } const cases[] = {
      {"demand", [] { VORN_SetDemand("cache", "nobody", 5); }},
      {"visits", [] { VORN_SetVisits("cache", "nobody", 2, 3); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ChildRun run = RunInChildWithProbe(c.call, [] {
      // Sums over the whole node record catch a store at any index.
      double sum = 0;
      // The refused calls pass non-zero values, 5 or 2 and 3, so a store in any of these arrays
      // makes the sum differ from 0.
      for (int s = 0; s < STREAM_LIMIT; s++)
        sum += node[1].visits[s] + node[1].service[s] + node[1].demand[s];
      std::printf("[%s %d %d %g]\n", node[1].devname, node[1].devtype,
                  demand_ext, sum);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Illegal job index value -1\n");
    // Node 1 is intact, with device code 3 (CEN), and the form is still -1 (VOID). A call that
    // fails in the stream lookup therefore does not bind the model to a demand form.
    EXPECT_EQ(run.out, "[cache 3 -1 0]\n");
  }
}

// ---- Trace lines ----

TEST_F(TracedBuildTest, NodeEchoAndTheHeadingRule) {
  BeginTraceCapture();
  EXPECT_EQ(VORN_CreateNode("bus", CEN, ISRV), 1);
  EXPECT_EQ(VORN_CreateNode("cache", MEM, FCFS), 2);
  // The echo lines do not count as trace lines: the second call's
  // "Entering" shares the first call's heading.
  EXPECT_EQ(EndTraceCapture(),
            "DEBUG: VORN_CreateNode\n"
            "\tEntering\n"
            "\tNode[0]: CEN ISRV \"bus\"\n"
            "\tExiting\n"
            "\tEntering\n"
            "\tNode[1]: MEM FCFS \"cache\"\n"
            "\tExiting\n");
  // The scratch texts that hold the type names for the echo are emptied again afterwards. This
  // matters because a failing type lookup quotes whatever its scratch text held on entry.
  EXPECT_STREQ(s1, "");
  EXPECT_STREQ(s2, "");
}

TEST_F(TracedBuildTest, StreamCreationTrace) {
  BeginTraceCapture();
  EXPECT_EQ(VORN_CreateClosed("users", TERM, 5, 2.5), 1);
  EXPECT_EQ(VORN_CreateClosed("jobs", BATCH, 3, 9), 2);
  EXPECT_EQ(VORN_CreateOpen("tx", 0.5), 3);
  double pop = 12, think = 0.333, lambda = 2;
  EXPECT_EQ(VORN_CreateOpen_p("tx2", &lambda), 4);
  EXPECT_EQ(VORN_CreateClosed_p("more", TERM, &pop, &think), 5);
  EXPECT_EQ(EndTraceCapture(),
            "DEBUG: VORN_CreateClosed()\n"
            "\tEntering\n"
            "DEBUG: create_term_stream()\n"
            "\tEntering\n"
            "\tStream[0]: TERM \"users\"; N: 5.0, Z: 2.50\n"
            "\tExiting\n"
            "DEBUG: VORN_CreateClosed()\n"
            "\tExiting\n"
            // The next call follows a line of its own procedure.
            "\tEntering\n"
            "DEBUG: create_batch_stream()\n"
            "\tEntering\n"
            "\tStream[1]: BATCH \"jobs\"; N: 3.0\n"
            "\tExiting\n"
            "DEBUG: VORN_CreateClosed()\n"
            "\tExiting\n"
            // Open streams only echo, so the heading state is untouched.
            "\tStream[2]:  TRANS\t\"tx\";\tLambda: 0.5\n"
            "\tStream[3]:  TRANS\t\"tx2\";\tLambda: 2.0\n"
            "\tEntering\n"
            "DEBUG: create_term_stream()\n"
            "\tEntering\n"
            "\tStream[4]: TERM \"more\"; N: 12.0, Z: 0.33\n"
            "\tExiting\n"
            "DEBUG: VORN_CreateClosed()\n"
            "\tExiting\n");
  EXPECT_STREQ(s1, "");
}

// Trace lines of looking up node "cache", then stream "jobs", in the model
// of create_bus_and_cache.
const std::string kCacheJobsLookups =
    "DEBUG: getnode_index()\n"
    "\tEntering\n"
    "\tnode:\"cache\"  index: 1\n"
    "\tExiting\n"
    "DEBUG: getjob_index()\n"
    "\tEntering\n"
    "\tstream:\"jobs\"  index: 1\n"
    "\tExiting\n";

TEST_F(TracedBuildTest, SetDemandTracesItsLookups) {
  // Tracing is off while the model is built, so the capture holds nothing but the demand call. The
  // model has to exist before the capture starts, as kCacheJobsLookups expects index 1 for both
  // names.
  set_debug_quietly(0);
  create_bus_and_cache();
  set_debug_quietly(1);
  BeginTraceCapture();
  VORN_SetDemand("cache", "jobs", 0.25);
  EXPECT_EQ(EndTraceCapture(),
            "DEBUG: VORN_SetDemand()\n"
            "\tEntering\n" +
                kCacheJobsLookups +
                "DEBUG: VORN_SetDemand()\n"
                "\tExiting\n");
  EXPECT_EQ(node[1].demand[1], 0.25);
}

// Unlike VORN_SetDemand, this call writes no "Entering" or "Exiting" of its own. It prints one
// echo line and then three identical rounds of node and stream lookup. A change that saves the
// repeated lookups would change this trace.
TEST_F(TracedBuildTest, SetVisitsEchoesAndLooksUpThreeTimes) {
  set_debug_quietly(0);
  create_bus_and_cache();
  set_debug_quietly(1);
  BeginTraceCapture();
  VORN_SetVisits("cache", "jobs", 2, 0.5);
  EXPECT_EQ(EndTraceCapture(),
            "nodename : cache  workname : jobs  visits : 2.000000  service : "
            "0.500000\n" +
                Repeat(kCacheJobsLookups, 3));
  EXPECT_EQ(node[1].demand[1], 1.0);
  EXPECT_FALSE(TraceFileExists());  // it echoes instead of recording
}

TEST_F(TracedBuildDeathTest, UnknownTypeCodeEndsInTypetostr) {
  struct {
    const char *what;
    int device, sched;
    // A pointer to the scratch pointer, so the table names the variable and the text is reached
    // through its current value when the child runs. The device name goes through s1 and the
    // discipline name through s2.
    char **scratch;  // the text that typetostr is given
    // The probe's line after the failure. In the first case 42 is the bad device code and 6 is
    // ISRV, in the second 3 is CEN and 99 the bad discipline; the last number is the node count,
    // still 0.
    std::string stored;
  } const cases[] = {
      {"device", 42, ISRV, &s1, "[bus 42 6 0]\n"},
      {"discipline", CEN, 99, &s2, "[bus 3 99 0]\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ChildRun run = RunInChildWithProbe(
        [&] {
          // Makes "x()" the last procedure traced, so VORN_CreateNode is sure to print its
          // heading. This marker line may or may not have a heading of its own, which is why the
          // output is compared by its end.
          debug("x()", "y");
          std::strcpy(*c.scratch, "left over");
          VORN_CreateNode("bus", c.device, c.sched);
        },
        [] {
          std::printf("[%s %d %d %d]\n", node[0].devname, node[0].devtype,
                      node[0].sched, nodes);
        });
    EXPECT_EQ(run.status, 2);
    // The message quotes what the scratch text held, not the code.
    EXPECT_EQ(run.err,
              error_line("typetostr()", "Unknown type id for \"left over\""));
    // The node is stored, but neither echoed nor counted.
    EXPECT_THAT(run.out,
                EndsWith("DEBUG: VORN_CreateNode\n\tEntering\n" + c.stored));
  }
}

// ---- Trace-file records ----

TEST_F(TracedBuildTest, TraceFileRecordsCallsInOrder) {
  // The file holds a line before the first traced call. That line must still be there at the end,
  // which shows that records are appended and that an existing trace file is not emptied.
  std::FILE *earlier = std::fopen("VORN.out", "w");
  ASSERT_NE(earlier, nullptr);
  std::fputs("earlier run\n", earlier);
  std::fclose(earlier);

  // The capture keeps the trace lines out of the test program's own output; its text is thrown
  // away, since this test is about the file.
  testing::internal::CaptureStdout();
  double pop = 3, think = 0, lambda = -1.25, time = 1.5;
  VORN_CreateNode("bus", CEN, ISRV);
  VORN_CreateClosed("users", TERM, 5, 2.5);
  VORN_CreateClosed_p("jobs", BATCH, &pop, &think);
  VORN_CreateOpen("tx", 0.5);
  VORN_CreateOpen_p("tx2", &lambda);
  VORN_SetDemand("bus", "users", 0.25);
  VORN_SetDemand_p("bus", "jobs", &time);
  VORN_Init("again");  // records nothing; the file goes on
  VORN_CreateNode("disk", DLY, PSHR);
  VORN_CreateClosed("batch", BATCH, 7, 0);
  VORN_SetVisits("disk", "batch", 2, 0.5);  // records nothing either
  testing::internal::GetCapturedStdout();

  // A record gives type codes as plain numbers, and real numbers with six decimals. The _p calls
  // leave the same kind of record as the plain ones, with the values rather than the addresses.
  EXPECT_EQ(read_file("VORN.out"),
            "earlier run\n"
            "name : bus  device : 3  sched : 6\n"
            "name : users  should_be_class : 10  pop : 5.000000  think : "
            "2.500000\n"
            "name : jobs  should_be_class : 12  pop : 3.000000  think : "
            "0.000000\n"
            "name : tx  lambda : 0.500000\n"
            "name : tx2  lambda : -1.250000\n"
            "nodename : bus  workname : users  time : 0.250000\n"
            "nodename : bus  workname : jobs  time : 1.500000\n"
            "name : disk  device : 4  sched : 8\n"
            "name : batch  should_be_class : 12  pop : 7.000000  think : "
            "0.000000\n");
}

// A traced call writes its record before it checks the arguments, so even a refused call can be
// found in the file. A null name is the exception: it is refused before the record is made.
TEST_F(TracedBuildDeathTest, RefusedCallsLeaveTheirRecord) {
  set_debug_quietly(0);
  VORN_CreateNode("bus", CEN, FCFS);
  VORN_CreateClosed("users", TERM, 3, 1);
  set_debug_quietly(1);
  const std::string long_name(24, 'r');
  struct {
    const char *what;
    std::function<void()> call;
    int status;
    std::string record;
  } const cases[] = {
      {"node name", [&] { VORN_CreateNode(long_name.c_str(), CEN, ISRV); }, 2,
       "name : " + long_name + "  device : 3  sched : 6\n"},
      {"node type", [] { VORN_CreateNode("odd", 42, ISRV); }, 2,
       "name : odd  device : 42  sched : 6\n"},
      {"zero population", [] { VORN_CreateClosed("idle", TERM, 0, 1); }, 2,
       "name : idle  should_be_class : 10  pop : 0.000000  think : 1.000000\n"},
      {"closed class", [] { VORN_CreateClosed("tx", TRANS, 2, 0); }, 2,
       "name : tx  should_be_class : 11  pop : 2.000000  think : 0.000000\n"},
      {"open name", [&] { VORN_CreateOpen(long_name.c_str(), 0.5); }, 2,
       "name : " + long_name + "  lambda : 0.500000\n"},
      {"demand node", [] { VORN_SetDemand("nowhere", "users", 0.5); }, 2,
       "nodename : nowhere  workname : users  time : 0.500000\n"},
      {"demand stream", [] { VORN_SetDemand("bus", "nobody", 0.5); }, 1,
       "nodename : bus  workname : nobody  time : 0.500000\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the file first means that the comparison below sees the record of this one call.
    // The child writes to the working directory it shares with this process, so the file can be
    // read here after the child has ended.
    std::filesystem::remove("VORN.out");
    // The empty pattern matches any error text. The messages are checked by other tests, and this
    // one looks at the exit status and the record.
    EXPECT_EXIT(c.call(), ExitedWithCode(c.status), "");
    EXPECT_EQ(read_file("VORN.out"), c.record);
  }
}

TEST_F(BuildTest, NothingIsRecordedWithTracingOff) {
  // A directory of its own, so that a "VORN.out" left in the usual working directory cannot make
  // the last check fail.
  TempWorkDir dir;
  VORN_Init("quiet");
  VORN_CreateNode("bus", CEN, ISRV);
  VORN_CreateClosed("users", TERM, 5, 2.5);
  VORN_CreateOpen("tx", 0.5);
  VORN_SetDemand("bus", "users", 0.25);
  VORN_Init("quiet too");
  VORN_CreateNode("bus", CEN, ISRV);
  VORN_CreateClosed("jobs", BATCH, 5, 0);
  VORN_SetVisits("bus", "jobs", 1, 1);
  EXPECT_FALSE(std::filesystem::exists("VORN.out"));
}

// ---- Before the first VORN_Init ----
// Each death test here re-runs this program for the one test, so the child
// is a process in which no model was ever initialised.

TEST(BeforeInitDeathTest, CallsThatNeedTheTablesReportNoModel) {
  // The default style forks the running program, and the child would then inherit the models that
  // earlier tests had initialised. The flag is set in each of these tests because googletest
  // restores its flags after every test. They also use plain TEST, since the BuildTest fixture
  // would call VORN_Init.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char *const msg =
      "No model has been initialised (call VORN_Init first)";
  struct {
    const char *proc;
    std::function<void()> call;
  } const cases[] = {
      {"VORN_CreateNode", [] { VORN_CreateNode("bus", CEN, FCFS); }},
      {"VORN_CreateClosed()", [] { VORN_CreateClosed("users", TERM, 1, 0); }},
      {"VORN_CreateOpen()", [] { VORN_CreateOpen("tx", 1.0); }},
      {"VORN_SetDemand()", [] { VORN_SetDemand("bus", "users", 1.0); }},
      {"VORN_SetVisits()", [] { VORN_SetVisits("bus", "users", 1, 1); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.proc);
    // The empty model name is passed explicitly because the expected text is built in this process
    // too, where earlier tests may have left a model name. The child that reports the error has
    // none.
    EXPECT_EXIT(c.call(), ExitedWithCode(2),
                exactly(error_line("", c.proc, msg)));
  }
}

// The length tests need no tables, so they work before any model exists and do not report a
// missing one. Both texts have exactly the shortest refused length, ten and twenty-four letters.
TEST(BeforeInitDeathTest, ErrorsQuoteAnEmptyModelName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      VORN_SetWUnit("abcdefghij"), ExitedWithCode(2),
      exactly(error_line("", "VORN_SetWUnit()", "Name > 10 characters")));
  EXPECT_EXIT(
      VORN_Init("abcdefghijklmnopqrstuvwx"), ExitedWithCode(2),
      exactly(error_line("", "VORN_Init()", "Model name > 24 characters")));
}

// The units can be set without a model, but VORN_Init then replaces them with the defaults. The
// child reports its findings on standard error, because that is the stream EXPECT_EXIT compares,
// and it ends with status 0 itself since no library call ends it here.
TEST(BeforeInitDeathTest, FirstInitReplacesEarlierUnits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        VORN_SetWUnit("Proc");
        VORN_SetTUnit("ms");
        bool before =
            std::strcmp(wUnit, "Proc") == 0 && std::strcmp(tUnit, "ms") == 0;
        VORN_Init("first");
        bool after =
            std::strcmp(wUnit, "Job") == 0 && std::strcmp(tUnit, "Sec") == 0;
        std::fprintf(stderr, "%s %s\n", before ? "set" : "unset",
                     after ? "defaults" : wUnit);
        std::exit(0);
      },
      ExitedWithCode(0), exactly("set defaults\n"));
}

// Before the first VORN_Init a null name is wrong in two ways, and the name is what gets reported.
// The null test therefore has to stay ahead of the test for an initialised model.
TEST(BeforeInitDeathTest, MissingNameComesBeforeTheMissingModel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(VORN_CreateNode(nullptr, CEN, FCFS), ExitedWithCode(2),
              exactly(error_line("", "VORN_CreateNode", kMissingName)));
  EXPECT_EXIT(VORN_Init(nullptr), ExitedWithCode(2),
              exactly(error_line("", "VORN_Init()", kMissingName)));
}

}  // namespace
