// test_VORN_Utils.cpp - the type-code table, lookups, diagnostics, scratch
// composition, the trace file and its fallbacks, and the result queries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "VORN_Internal.h"
#include "test_support.h"

namespace {

// Returns the file's whole content from its start, however far the descriptor has been read or
// written. Reading goes on in blocks until read gives 0 or fails, so an error yields the text
// gathered so far.
std::string read_fd(int fd) {
  std::string text;
  // Writing through the same descriptor leaves its offset at the end of the data. Without the
  // rewind the first read would return 0 and the text would be empty.
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  return text;
}

// Every test starts from a fresh model named "utils".
class VornUtils : public ::testing::Test {
 protected:
  void SetUp() override { VORN_Init("utils"); }
  // The trace switch outlives VORN_Init, so a test that ends with tracing on would otherwise spill
  // trace lines into the next test.
  void TearDown() override { set_debug_quietly(0); }
};

// Tests of what happens before the first VORN_Init.  Their death tests
// re-execute the test binary, so the child has never initialised a model
// whatever earlier tests in this process did.
class VornUtilsFresh : public ::testing::Test {
 protected:
  // googletest restores its flags after each test, so the slower re-executing style stays limited
  // to the tests of this fixture.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// ---- Type-code table ----

struct TypeRow {
  const char *name;
  int value;
};

// Written out by hand instead of derived from typetable, so that a changed name, value or order
// shows up. The value is the row index minus one: FCFS stands at index 8 and has code 7.
const TypeRow kTypeRows[] = {
    {"VOID", -1},  {"OPEN", 0},    {"CLOSED", 1},  {"MEM", 2},
    {"CEN", 3},    {"DLY", 4},     {"MSQ", 5},     {"ISRV", 6},
    {"FCFS", 7},   {"PSHR", 8},    {"LCFS", 9},    {"TERM", 10},
    {"TRANS", 11}, {"BATCH", 12},  {"EXACT", 13},  {"APPROX", 14},
    {"CANON", 15}, {"VISITS", 16}, {"DEMAND", 17}, {"SP", 18},
    {"MP", 19},
};

TEST_F(VornUtils, TypeTableHasTheTwentyOneRowsInOrder) {
  // This has to stop the test on a mismatch, because the loop below indexes typetable with the
  // bounds of kTypeRows.
  ASSERT_EQ(std::size(typetable), std::size(kTypeRows));
  for (size_t i = 0; i < std::size(kTypeRows); i++) {
    SCOPED_TRACE(kTypeRows[i].name);
    EXPECT_STREQ(typetable[i].name, kTypeRows[i].name);
    EXPECT_EQ(typetable[i].value, kTypeRows[i].value);
  }
}

TEST_F(VornUtils, EveryTypeCodeRoundTripsThroughItsName) {
  for (const TypeRow &row : kTypeRows) {
    SCOPED_TRACE(row.name);
    // The old text is longer than any type name, so a result that was appended, or left without
    // its terminator, would not compare equal.
    char name[32] = "leftover text";
    typetostr(name, row.value);
    EXPECT_STREQ(name, row.name);
    EXPECT_EQ(strtotype(row.name), row.value);
  }
}

TEST_F(VornUtils, TypeToStrCoversTheEndsOfTheCodeRange) {
  char name[32] = "";
  typetostr(name, -1);
  EXPECT_STREQ(name, "VOID");
  typetostr(name, 19);
  EXPECT_STREQ(name, "MP");
}

TEST_F(VornUtils, TypeToStrOfAnUnknownCodeQuotesTheDestination) {
  // The message quotes what the destination held before the call, not the code that failed: code
  // 20 with "CEN" in the buffer reports "CEN". The buffer must therefore hold a valid string even
  // on entry.
  char name[32] = "CEN";
  EXPECT_EXIT(typetostr(name, 20), ::testing::ExitedWithCode(2),
              exactly(error_line("utils", "typetostr()",
                                 "Unknown type id for \"CEN\"")));
  char empty[32] = "";
  EXPECT_EXIT(
      typetostr(empty, 20), ::testing::ExitedWithCode(2),
      exactly(error_line("utils", "typetostr()", "Unknown type id for \"\"")));
  // The codes run from -1 to 19, so 20 and -2 are the nearest values outside the table on either
  // side.
  EXPECT_EXIT(
      typetostr(empty, -2), ::testing::ExitedWithCode(2),
      exactly(error_line("utils", "typetostr()", "Unknown type id for \"\"")));
}

TEST_F(VornUtils, StrToTypeMatchesNamesExactly) {
  EXPECT_EQ(strtotype("TERM"), 10);
  // Near misses of "TERM" in case and in surrounding blanks, then the empty name and a name that
  // has no row. Each ends the process with the name quoted as given.
  const char *unknown[] = {"term", "Term", "TERM ", " TERM", "", "NONE"};
  for (const char *name : unknown) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(
        strtotype(name), ::testing::ExitedWithCode(2),
        exactly(error_line("utils", "strtotype()",
                           std::string("Unknown type name \"") + name + "\"")));
  }
}

// ---- errmsg ----

TEST_F(VornUtils, ErrmsgWritesOneLineNamingModelAndProcedure) {
  EXPECT_EXIT(errmsg("solve()", "Something broke"),
              ::testing::ExitedWithCode(2),
              exactly(error_line("utils", "solve()", "Something broke")));
}

TEST_F(VornUtils, ErrmsgAddsALineBreakOnStdoutForMultiLineMessages) {
  struct Case {
    const char *msg;
    const char *stdout_text;
  };
  // A line break anywhere in a longer message brings one extra break on standard output, be it
  // leading, inner or trailing. A message that is nothing but a line break brings none.
  const Case cases[] = {
      {"no break", ""},
      {"Node allocation failed!\n", "\n"},
      {"first\nsecond", "\n"},
      {"\nleading", "\n"},
      {"\n", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.msg);
    // EXPECT_EXIT matches standard error alone. The child run keeps the two streams apart, so the
    // break on standard output can be checked as well.
    ChildRun run = run_in_child([&] {
      // This text has no line end and may still sit in the stdio buffer when errmsg ends the
      // process. Finding it in the output, ahead of the break, shows that buffered output is kept
      // and stays in order.
      std::printf("before|");
      errmsg("allocate_nodes", c.msg);
    });
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, error_line("utils", "allocate_nodes", c.msg));
    EXPECT_EQ(run.out, std::string("before|") + c.stdout_text);
  }
}

TEST_F(VornUtilsFresh, ErrmsgBeforeAnyInitQuotesAnEmptyModelName) {
  // The expected line is spelled out in full here, which also pins the layout that error_line
  // builds for the other tests.
  EXPECT_EXIT(errmsg("VORN_SetWUnit()", "Name > 10 characters"),
              ::testing::ExitedWithCode(2),
              exactly("ERROR in model:\"\" at VORN_SetWUnit(): Name > 10 "
                      "characters\n"));
}

// ---- Tracing ----

TEST_F(VornUtils, DebugPrintsAHeadingOnlyWhenTheProcedureChanges) {
  ::testing::internal::CaptureStdout();
  debug("alpha()", "one");
  debug("alpha()", "two");
  debug("beta()", "three");
  // Only the latest procedure is remembered, not every one seen so far, so going back to alpha()
  // after beta() prints its heading again.
  debug("alpha()", "four");
  debug("alpha()", "five");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "DEBUG: alpha()\n\tone\n\ttwo\n"
            "DEBUG: beta()\n\tthree\n"
            "DEBUG: alpha()\n\tfour\n\tfive\n");
  EXPECT_STREQ(last_trace_proc(), "alpha()");
}

TEST_F(VornUtils, DebugLeavesItsTextsUnchanged) {
  // A writable array rather than a literal, so that a change made to the text in place would show
  // up in the comparison.
  char info[] = "stream:\"w\"  index: 0";
  ::testing::internal::CaptureStdout();
  debug("gamma()", info);
  ::testing::internal::GetCapturedStdout();
  EXPECT_STREQ(info, "stream:\"w\"  index: 0");
}

// The remembered procedure name belongs to the process, not to the model. Three calls of VORN_Init
// and one hand-made record under the same name therefore share a single heading.
TEST_F(VornUtils, HeadingRuleSurvivesInit) {
  set_debug_quietly(1);
  ::testing::internal::CaptureStdout();
  debug("delta()", "before");
  VORN_Init("first");
  VORN_Init("second");
  // It uses the very name under which VORN_Init traces, so neither this record nor the "Entering"
  // of the third call starts a new heading.
  debug("VORN_Init()", "by hand");
  VORN_Init("third");
  set_debug_quietly(0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "DEBUG: delta()\n\tbefore\n"
            "DEBUG: VORN_Init()\n\tEntering\n\tExiting\n"
            "\tEntering\n\tExiting\n"
            "\tby hand\n"
            "\tEntering\n\tExiting\n");
}

TEST_F(VornUtils, SetDebugAnnouncesEveryChange) {
  ::testing::internal::CaptureStdout();
  VORN_SetDebug(0);
  EXPECT_EQ(DEBUG, 0);
  // Setting the value that is already in force is announced again: the call does not compare old
  // and new.
  VORN_SetDebug(0);
  VORN_SetDebug(7);
  EXPECT_EQ(DEBUG, 7);
  // Any nonzero value counts as on, negative ones included, and DEBUG keeps the number as given
  // instead of reducing it to 1.
  VORN_SetDebug(-1);
  EXPECT_EQ(DEBUG, -1);
  VORN_SetDebug(0);
  EXPECT_EQ(DEBUG, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "debug off\ndebug off\ndebug on\ndebug on\ndebug off\n");
}

TEST_F(VornUtils, SetDebugSurvivesInit) {
  // The test ends with tracing still on and relies on TearDown to switch it off.
  set_debug_quietly(1);
  ::testing::internal::CaptureStdout();
  VORN_Init("again");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(DEBUG, 1);
}

TEST_F(VornUtils, WritetmpWritesToTheFileAndToStdout) {
  std::FILE *fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  ::testing::internal::CaptureStdout();
  writetmp(fp, "first line\n");
  // The percent sign, quotes and tab must come out unchanged, which shows that the text is written
  // as data and not used as a format.
  writetmp(fp, "100% \"kept\"\t\n");
  // read_fd goes to the descriptor and bypasses the stdio buffer, so the text has to be flushed to
  // the file first.
  std::fflush(fp);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "first line\n100% \"kept\"\t\n");
  EXPECT_EQ(read_fd(fileno(fp)), "first line\n100% \"kept\"\t\n");
  std::fclose(fp);
}

// ---- Lookups ----

TEST_F(VornUtils, GetjobIndexWithoutStreams) {
  // With no stream defined, an unknown, an empty and a null name all give -1. A failed stream
  // lookup is an ordinary result that the caller has to check, whereas getnode_index ends the
  // process.
  EXPECT_EQ(getjob_index("anything"), -1);
  EXPECT_EQ(getjob_index(""), -1);
  EXPECT_EQ(getjob_index(nullptr), -1);
}

TEST_F(VornUtils, GetjobIndexFindsStreamsOfEveryClass) {
  // Closed and open streams share one index range in order of creation: users 0, jobs 1, trans 2.
  VORN_CreateClosed("users", TERM, 2.0, 1.0);
  VORN_CreateClosed("jobs", BATCH, 3.0, 0.0);
  VORN_CreateOpen("trans", 0.5);
  EXPECT_EQ(getjob_index("users"), 0);
  EXPECT_EQ(getjob_index("jobs"), 1);
  EXPECT_EQ(getjob_index("trans"), 2);
  EXPECT_EQ(getjob_index("Users"), -1);
  // A prefix of a stream name is no match, and neither is another letter case.
  EXPECT_EQ(getjob_index("user"), -1);
  EXPECT_EQ(getjob_index(nullptr), -1);
}

// Once a stream exists the empty name yields index 0 whatever that stream is called. With no
// streams the same call yields -1.
TEST_F(VornUtils, GetjobIndexOfTheEmptyNameFindsTheFirstStream) {
  VORN_CreateOpen("trans", 0.5);
  EXPECT_EQ(getjob_index(""), 0);
}

TEST_F(VornUtils, GetjobIndexSearchesOnlyDefinedStreams) {
  VORN_CreateClosed("users", TERM, 1.0, 0.0);
  // The name is planted directly in slot 1 while only slot 0 is defined. The search is bounded by
  // the number of streams, so text lying in an unused slot is not found.
  std::strcpy(job[1].term->name, "ghost");
  EXPECT_EQ(getjob_index("ghost"), -1);
}

TEST_F(VornUtils, DuplicateNamesFindTheLowerIndex) {
  // This stream takes index 0, so the expected answer 1 cannot come from a lookup that simply
  // falls back to the first slot.
  VORN_CreateOpen("first", 1.0);
  VORN_CreateClosed("dup", BATCH, 1.0, 0.0);
  VORN_CreateClosed("dup", TERM, 1.0, 0.0);
  VORN_CreateOpen("dup", 1.0);
  EXPECT_EQ(getjob_index("dup"), 1);

  VORN_CreateNode("disk", CEN, FCFS);
  VORN_CreateNode("cpu", CEN, PSHR);
  VORN_CreateNode("disk", CEN, ISRV);
  EXPECT_EQ(getnode_index("disk"), 0);
  EXPECT_EQ(getnode_index("cpu"), 1);
}

// The index in the message is the number of nodes that were searched without a match: 0 in an
// empty model, 2 after cpu and disk.
TEST_F(VornUtils, GetnodeIndexOfAnUnknownNameIsFatal) {
  EXPECT_EXIT(getnode_index("cpu"), ::testing::ExitedWithCode(2),
              exactly(error_line("utils", "getnode_index()",
                                 "Node name \"cpu\" not found at index: 0")));
  VORN_CreateNode("cpu", CEN, FCFS);
  VORN_CreateNode("disk", CEN, FCFS);
  EXPECT_EXIT(getnode_index("CPU"), ::testing::ExitedWithCode(2),
              exactly(error_line("utils", "getnode_index()",
                                 "Node name \"CPU\" not found at index: 2")));
}

TEST_F(VornUtils, LookupsTraceTheirWorkWhenTracing) {
  VORN_CreateClosed("users", TERM, 1.0, 0.0);
  VORN_CreateClosed("jobs", BATCH, 1.0, 0.0);
  VORN_CreateNode("cpu", CEN, FCFS);
  VORN_CreateNode("disk", CEN, FCFS);
  set_debug_quietly(1);
  ::testing::internal::CaptureStdout();
  // Puts a known procedure in front. Otherwise the first heading would depend on whether the last
  // trace of an earlier test was also from getjob_index.
  debug("start()", "mark");
  int jobs = getjob_index("jobs");
  int users = getjob_index("users");
  int disk = getnode_index("disk");
  // A failed stream lookup traces its entry but neither a result line nor "Exiting", so the
  // expected text stops after "Entering".
  int none = getjob_index("nobody");
  set_debug_quietly(0);
  // The two stream lookups in a row share one heading. The node lookup between them and the last
  // one makes the getjob_index heading appear again.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "DEBUG: start()\n\tmark\n"
            "DEBUG: getjob_index()\n"
            "\tEntering\n\tstream:\"jobs\"  index: 1\n\tExiting\n"
            "\tEntering\n\tstream:\"users\"  index: 0\n\tExiting\n"
            "DEBUG: getnode_index()\n"
            "\tEntering\n\tnode:\"disk\"  index: 1\n\tExiting\n"
            "DEBUG: getjob_index()\n\tEntering\n");
  EXPECT_EQ(jobs, 1);
  EXPECT_EQ(users, 0);
  EXPECT_EQ(disk, 1);
  EXPECT_EQ(none, -1);
}

TEST_F(VornUtils, GetjobPopAndNameFollowTheClass) {
  VORN_CreateClosed("users", TERM, 4.0, 2.5);
  // The 9.0 in the think time position must not turn up as the population, which is 3.0.
  VORN_CreateClosed("jobs", BATCH, 3.0, 9.0);
  VORN_CreateOpen("trans", 0.5);
  EXPECT_EQ(getjob_pop(0), 4.0);
  EXPECT_EQ(getjob_pop(1), 3.0);

  char name[NAME_LIMIT];
  const char *expected[] = {"users", "jobs", "trans"};
  for (int c = 0; c < 3; c++) {
    // Refilled before each call, so that a call which wrote nothing could not pass on the name
    // from the round before.
    std::strcpy(name, "untouched");
    getjob_name(name, c);
    EXPECT_STREQ(name, expected[c]);
  }
  std::strcpy(name, "untouched");
  getjob_name(name, 3);  // an unused slot has no class
  EXPECT_STREQ(name, "untouched");
}

TEST_F(VornUtils, GetjobPopTracesEntryAndExit) {
  VORN_CreateClosed("users", TERM, 4.0, 2.5);
  set_debug_quietly(1);
  ::testing::internal::CaptureStdout();
  // The marker forces a getjob_pop heading whatever was traced last. Unlike the index lookups,
  // getjob_pop adds no result line between entry and exit.
  debug("start()", "mark");
  double pop = getjob_pop(0);
  set_debug_quietly(0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "DEBUG: start()\n\tmark\n"
            "DEBUG: getjob_pop()\n\tEntering\n\tExiting\n");
  EXPECT_EQ(pop, 4.0);
}

// An open stream has an arrival rate and no population, so asking for one is fatal. The message
// gives the slot and its type name; an unused slot such as 3 reports VOID.
TEST_F(VornUtils, GetjobPopOfAStreamWithoutPopulationIsFatal) {
  VORN_CreateOpen("trans", 0.5);
  EXPECT_EXIT(getjob_pop(0), ::testing::ExitedWithCode(2),
              exactly(error_line("utils", "getjob_pop()",
                                 "Stream 0. Unknown job type TRANS")));
  EXPECT_EXIT(getjob_pop(3), ::testing::ExitedWithCode(2),
              exactly(error_line("utils", "getjob_pop()",
                                 "Stream 3. Unknown job type VOID")));
}

TEST_F(VornUtils, RoundupIsTheCeiling) {
  // Rounding goes towards positive infinity, so -1.5 becomes -1 and -0.5 becomes 0. There is no
  // tolerance: even 1e-300 counts as a fraction and gives 1.
  const struct {
    double f;
    int expected;
  } cases[] = {{2.0, 2},   {2.01, 3},   {-0.5, 0},   {0.0, 0},
               {-1.5, -1}, {1e-300, 1}, {999.0, 999}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.f);
    EXPECT_EQ(roundup(c.f), c.expected);
  }
}

TEST_F(VornUtils, GetnodeCoversOnlyDefinedNodes) {
  EXPECT_EQ(getnode(0), nullptr);
  VORN_CreateNode("cpu", CEN, FCFS);
  VORN_CreateNode("disk", CEN, FCFS);
  EXPECT_EQ(getnode(-1), nullptr);
  EXPECT_EQ(getnode(0), &node[0]);
  EXPECT_EQ(getnode(1), &node[1]);
  // The node count is one past the last defined index. The slot may exist in the table, but it is
  // not handed out.
  EXPECT_EQ(getnode(nodes), nullptr);
}

TEST_F(VornUtils, GetjobCoversTheWholeStreamTable) {
  EXPECT_EQ(getjob(-1), nullptr);
  // No stream has been created at this point, yet slot 0 is returned. Callers can reach undefined
  // streams this way, unlike undefined nodes through getnode.
  EXPECT_EQ(getjob(0), &job[0]);
  // Not limited to the defined streams: the spare slot counts too.
  EXPECT_EQ(getjob(STREAM_LIMIT), &job[STREAM_LIMIT]);
  EXPECT_EQ(getjob(STREAM_LIMIT + 1), nullptr);
}

TEST_F(VornUtils, ResetsEmptiesAText) {
  char text[] = "abc";
  // Only the first character is overwritten, so "abc" turns into a terminator followed by "bc".
  // The old text behind the terminator stays in memory.
  resets(text);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(text[1], 'b');
}

// ---- Scratch texts ----

TEST_F(VornUtils, ComposeHoldsAVeryLongMessageInFull) {
  const std::string big(100000, 'n');
  resets(s1);
  // The scratch text has to grow to more than 100,000 characters; nothing may be cut off at a
  // fixed size.
  compose(s1, "Nodename \"%s\" is longer than %d characters", big.c_str(), 24);
  EXPECT_EQ(std::string(s1),
            "Nodename \"" + big + "\" is longer than 24 characters");

  // A short message after a very long one replaces it completely, with no rest of the old text
  // behind it.
  compose(s1, "short %d", 5);
  EXPECT_STREQ(s1, "short 5");
  resets(s1);
  EXPECT_STREQ(s1, "");
  // After growing and being emptied, the scratch text must still be a plain writable buffer that
  // takes a direct copy.
  std::strcpy(s1, "L2C14");  // as the model programs use it
  EXPECT_STREQ(s1, "L2C14");
}

TEST_F(VornUtils, ComposeAcceptsArgumentsInsideItsOwnText) {
  compose(s2, "abc");
  // Source and destination are the same memory. The result "abc-abc" needs the arguments to be
  // read before the old text is overwritten.
  compose(s2, "%s-%s", s2, s2);
  EXPECT_STREQ(s2, "abc-abc");

  const std::string big(100000, 'x');
  compose(s3, "%s", big.c_str());
  // The second argument points at the last ten characters of the old text. The result has 100,013
  // characters and no longer fits the old length, so the old text must stay readable until
  // formatting is finished.
  compose(s3, "[%s|%s]", s3, s3 + 99990);  // grows while reading itself
  EXPECT_EQ(std::string(s3), "[" + big + "|" + std::string(10, 'x') + "]");
}

TEST_F(VornUtils, LongNameIsQuotedInFullInALookupFailure) {
  const std::string big(100000, 'q');
  // A child run gives both streams as plain strings, so the 100,000-character line can be compared
  // in full and standard output checked to be empty.
  ChildRun run = run_in_child([&] { getnode_index(big.c_str()); });
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            error_line("utils", "getnode_index()",
                       "Node name \"" + big + "\" not found at index: 0"));
  EXPECT_EQ(run.out, "");
}

// ---- Trace file ----

TEST_F(VornUtilsFresh, UnopenableTraceFileIsReportedOnceAndSkipped) {
  // The body runs in the death test's child, where a failed EXPECT would not reach the parent. The
  // checks are therefore gathered in ok and passed on as the exit status.
  auto run = [] {
    bool ok;
    {
      // std::exit does not destroy local objects. The inner block ends the life of the work
      // directory object before the process exits.
      TempWorkDir dir;
      // A directory under the trace file's name makes opening it for appending fail, whatever the
      // permissions of the user running the tests.
      std::filesystem::create_directory("VORN.out");
      VORN_Init("traced");
      set_debug_quietly(1);
      // A successful call returns the number of nodes so far, hence 1 and then 2. Both calls must
      // succeed although their trace records have nowhere to go.
      int first = VORN_CreateNode("a", CEN, FCFS);
      int second = VORN_CreateNode("b", CEN, ISRV);
      set_debug_quietly(0);
      ok = first == 1 && second == 2 && nodes == 2 &&
           std::strcmp(node[0].devname, "a") == 0 &&
           std::strcmp(node[1].devname, "b") == 0 && node[1].sched == ISRV &&
           std::filesystem::is_directory("VORN.out") &&
           std::filesystem::is_empty("VORN.out");
    }
    std::exit(ok ? 0 : 1);
  };
  // Two nodes are created while tracing, yet the message is expected exactly once.
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
              exactly("VORN: cannot open trace file \"VORN.out\" for "
                      "appending (Is a directory); trace records are "
                      "skipped\n"));
}

// A trace file that cannot take the records is told once on standard
// error, and the calls go on: a FIFO that nobody reads (which would block
// the opening for ever; the alarm turns a hang into a failure) and a link
// to a full device.
TEST_F(VornUtilsFresh, TraceFileTroubleIsReportedOnceAndTheCallsGoOn) {
  // The two cases fail at different stages. A FIFO without a reader refuses a non-blocking open
  // for writing, while the full device opens normally and fails at the write.
  const struct {
    const char *what;
    // It must run after the work directory has been entered, since the trace file's name is
    // relative to the current directory.
    bool (*make)();  // puts the trace file in place
    std::string line;
  } cases[] = {
      {"FIFO without a reader", [] { return mkfifo("VORN.out", 0600) == 0; },
       "VORN: cannot open trace file \"VORN.out\" for appending (No such "
       "device or address); trace records are skipped\n"},
      {"full device",
       [] { return symlink("/dev/full", "VORN.out") == 0; },
       "VORN: cannot write to trace file \"VORN.out\" (No space left on "
       "device); trace records are skipped\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto run = [&] {
      // If a call blocks, the alarm signal kills the child after ten seconds, and the expected
      // exit with status 0 is not met.
      alarm(10);
      bool ok;
      {
        TempWorkDir dir;
        ok = c.make();
        VORN_Init("traced");
        set_debug_quietly(1);
        int first = VORN_CreateNode("a", CEN, FCFS);
        int second = VORN_CreateNode("b", CEN, ISRV);
        int streams = VORN_CreateClosed("users", TERM, 2, 1);
        VORN_SetDemand("a", "users", 0.5);
        set_debug_quietly(0);
        // The returned counts and the stored demand show that the model itself is built as usual
        // while its records are dropped.
        ok = ok && first == 1 && second == 2 && streams == 1 &&
             node[0].demand[0] == 0.5;
      }
      std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), exactly(c.line));
  }
}

// The record of a refused node with a name of `length` copies of `letter`.
std::string long_node_record(char letter, size_t length) {
  // The numbers 3 and 7 are the codes of CEN and FCFS, so the text matches only nodes created with
  // that pair.
  return "name : " + std::string(length, letter) + "  device : 3  sched : 7\n";
}

// A record far larger than a pipe holds reaches a reader of a FIFO whole:
// the file is opened without blocking but written to as usual.  The reader
// is a process of its own, not a thread: a fork while another thread holds
// an allocator lock leaves the child waiting on that lock for ever.
TEST_F(VornUtils, LongRecordReachesAFifoReaderWhole) {
  TempWorkDir dir;
  ASSERT_EQ(mkfifo("VORN.out", 0600), 0);
  // Opening the read end without blocking returns at once although there is no writer yet. With a
  // reader in place, the write end below can then be opened without waiting.
  int reader = open("VORN.out", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int keep_open = open("VORN.out", O_WRONLY);  // no end of file meanwhile
  ASSERT_GE(keep_open, 0);
  // Back to blocking reads: the draining process has to wait for data that is not there yet
  // instead of getting an error and stopping early.
  fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
  const std::string name(100000, 'f');
  const std::string want = long_node_record('f', name.size());
  // Output still buffered at the fork would be copied into the child and could be written twice.
  std::fflush(nullptr);
  pid_t drain = fork();
  ASSERT_GE(drain, 0);
  if (drain == 0) {
    // The child must give up its own copy of the write end. Otherwise it would keep the FIFO open
    // itself and never see the end of a record that came out too short.
    close(keep_open);
    int copy = open("drained", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char buffer[4096];
    size_t total = 0;
    ssize_t n;
    // It stops once the expected number of bytes has arrived, or earlier at end of file or on an
    // error. A short record thus ends the loop and shows up in the comparison.
    while (total < want.size() && (n = read(reader, buffer, sizeof buffer)) > 0) {
      if (write(copy, buffer, n) != n) _exit(1);
      total += n;
    }
    // _exit leaves the test runner's exit handlers and copied stdio buffers alone in this forked
    // process.
    _exit(0);
  }
  // From here on the draining process alone holds the read end. If it died, the writer would get
  // an error instead of blocking on a full pipe.
  close(reader);
  // The record is written before the overlong name is refused, so status 2 is the expected end and
  // the record must still arrive in full.
  ChildRun run = run_in_child([&] {
    close(keep_open);
    set_debug_quietly(1);
    VORN_CreateNode(name.c_str(), CEN, FCFS);
  });
  // Closed only after the writer has finished. It is the last write end, so a reader still waiting
  // for more bytes now gets end of file and waitpid cannot hang.
  close(keep_open);
  int drained = -1;
  waitpid(drain, &drained, 0);
  EXPECT_TRUE(WIFEXITED(drained) && WEXITSTATUS(drained) == 0);
  EXPECT_EQ(run.status, 2);
  // Trouble with the trace file is reported in a line that starts with "VORN:", so its absence
  // means that the file took the record. The output shown on failure is cut because the refusal
  // quotes the whole name.
  EXPECT_EQ(run.err.find("VORN:"), std::string::npos) << run.err.substr(0, 200);
  const std::string got = read_file("drained");
  // A plain truth check with the two sizes: comparing with EXPECT_EQ would print both
  // 100,000-character texts on failure.
  EXPECT_TRUE(got == want) << "read " << got.size() << " of " << want.size()
                           << " bytes";
}

// Processes that trace at once each add their records whole: a record of
// 100,000 characters is one write, not a series that others cut into.
TEST_F(VornUtils, ConcurrentLongRecordsNeverInterleave) {
  TempWorkDir dir;
  // One writer for each letter from a to z, so the letter in a record tells which process wrote
  // it. More writers would need another way of marking them.
  const int writers = 26;
  const size_t length = 100000;
  // The pipe serves as a starting gate. Each child blocks reading it until every copy of the write
  // end is closed, which happens when the parent closes its own after the last fork.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::fflush(nullptr);
  std::vector<pid_t> children;
  for (int i = 0; i < writers; i++) {
    pid_t pid = fork();
    if (pid == 0) {
      // The refusal message of each child would otherwise flood the test output with its long
      // name.
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      // A child that kept its copy of the write end would hold the gate shut for itself and for
      // the others.
      close(gate[1]);
      char go;
      // End of file, a return of 0, is the signal to start. Data or an error gives status 120,
      // which the parent counts as a failure.
      if (read(gate[0], &go, 1) != 0) _exit(120);
      set_debug_quietly(1);
      const std::string name(length, static_cast<char>('a' + i));
      VORN_CreateNode(name.c_str(), CEN, FCFS);  // refused: ends with 2
      // Reached only if the overlong name was accepted; 121 then differs from the status 2 that
      // the parent expects.
      _exit(121);
    }
    // The child never gets here, since both of its paths end in _exit or in the refusal. In the
    // parent this catches a failed fork.
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // all writers start together
  for (pid_t pid : children) {
    // If waitpid failed, this value would read as a normal exit with status 0, and the check for 2
    // would still fail.
    int raw = 0;
    waitpid(pid, &raw, 0);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2);
  }
  const std::string text = read_file("VORN.out");
  std::vector<std::string> records;
  // Cuts the file after each line break and keeps the break in the record. A last piece without
  // one is kept as it is, so a truncated record is counted and then fails the comparison.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    records.push_back(text.substr(at, end - at));
    at = end;
  }
  ASSERT_EQ(records.size(), static_cast<size_t>(writers));
  std::vector<bool> seen(writers, false);
  int malformed = 0;
  for (const std::string &r : records) {
    // The prefix "name : " has seven characters, so index 7 holds the first letter of the name:
    // "name : ccc" gives writer 2. Anything too short gives -1.
    int i = r.size() > 7 ? r[7] - 'a' : -1;
    // The range tests come first because seen may be indexed only with a valid writer number. A
    // second record from the same writer counts as malformed, so with the right total each writer
    // has exactly one intact record.
    if (i < 0 || i >= writers || seen[i] ||
        r != long_node_record(static_cast<char>('a' + i), length)) {
      malformed++;
      continue;
    }
    seen[i] = true;
  }
  EXPECT_EQ(malformed, 0);
}

// ---- Result queries ----

// One terminal stream "users" (2 terminals, think time 1) at two FCFS
// nodes, cpu (demand 2) and disk (demand 1), solved exactly.  By hand:
// population 1: R = 2 + 1, X = 1/4, Q = 1/2 and 1/4;
// population 2: R = 2 * 1.5 + 1 * 1.25 = 4.25, X = 2 / 5.25 = 8/21.
class VornUtilsQueries : public ::testing::Test {
 protected:
  // Nodes and stream come first because the demands refer to them by name, and solving comes last
  // because the queries read its results.
  void SetUp() override {
    VORN_Init("queries");
    VORN_CreateNode("cpu", CEN, FCFS);
    VORN_CreateNode("disk", CEN, FCFS);
    VORN_CreateClosed("users", TERM, 2.0, 1.0);
    VORN_SetDemand("cpu", "users", 2.0);
    VORN_SetDemand("disk", "users", 1.0);
    VORN_Solve(EXACT);
  }
  void TearDown() override { set_debug_quietly(0); }

  // For figures that go through a product or quotient with a rounded factor such as 8/21. Figures
  // that are exact in binary are compared without it.
  static constexpr double kTol = 1e-12;
  static constexpr double kX = 8.0 / 21.0;
};

TEST_F(VornUtilsQueries, StreamFiguresOfASolvedModel) {
  EXPECT_NEAR(VORN_GetResponse(TERM, "users"), 4.25, kTol);
  EXPECT_DOUBLE_EQ(VORN_GetThruput(TERM, "users"), kX);
  // The throughput limit is the reciprocal of the largest demand: 1/2, set by cpu.
  EXPECT_EQ(VORN_GetThruMax(TERM, "users"), 0.5);
  // (3 + 1) / 2 terminals with the think time, 3 / 2 without.
  EXPECT_EQ(VORN_GetLoadOpt(TERM, "users"), 2.0);
  // The quotient without think time is 1.5, and the query returns the whole number below it.
  EXPECT_EQ(VORN_GetLoadOpt(BATCH, "users"), 1.0);
}

TEST_F(VornUtilsQueries, NodeFiguresOfASolvedModel) {
  // Demand times one plus the queue found with one customer fewer: 2 * (1 + 1/2) = 3 at cpu and 1
  // * (1 + 1/4) = 1.25 at disk.
  EXPECT_EQ(VORN_GetResidenceTime("cpu", "users", TERM), 3.0);
  EXPECT_EQ(VORN_GetResidenceTime("disk", "users", TERM), 1.25);
  // Utilization is throughput times demand: 8/21 * 2 = 16/21 at cpu and 8/21 at disk.
  EXPECT_NEAR(VORN_GetUtilization("cpu", "users", TERM), 2.0 * kX, kTol);
  EXPECT_NEAR(VORN_GetUtilization("disk", "users", TERM), kX, kTol);
  // Queue length is throughput times residence time: 24/21 at cpu and 10/21 at disk. With the 8/21
  // customers who are thinking, that makes the population of 2.
  EXPECT_NEAR(VORN_GetQueueLength("cpu", "users", TERM), 3.0 * kX, kTol);
  EXPECT_NEAR(VORN_GetQueueLength("disk", "users", TERM), 1.25 * kX, kTol);
}

TEST_F(VornUtilsQueries, QueriesPrintNothingWhileNotTracing) {
  ::testing::internal::CaptureStdout();
  VORN_GetResponse(TERM, "users");
  VORN_GetThruput(TERM, "users");
  VORN_GetThruMax(TERM, "users");
  VORN_GetLoadOpt(TERM, "users");
  VORN_GetResidenceTime("cpu", "users", TERM);
  VORN_GetUtilization("cpu", "users", TERM);
  VORN_GetQueueLength("cpu", "users", TERM);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(VornUtilsQueries, ProductQueriesLookTheStreamUpTwice) {
  set_debug_quietly(1);
  ::testing::internal::CaptureStdout();
  debug("start()", "mark");
  // One lookup is the query's own and the other comes from VORN_GetThruput, which it calls. The
  // search for the node leaves no trace line.
  VORN_GetUtilization("cpu", "users", TERM);
  set_debug_quietly(0);
  const std::string lookup =
      "\tEntering\n\tstream:\"users\"  index: 0\n\tExiting\n";
  EXPECT_EQ(
      ::testing::internal::GetCapturedStdout(),
      "DEBUG: start()\n\tmark\nDEBUG: getjob_index()\n" + lookup + lookup);
}

TEST_F(VornUtilsQueries, ClassCodeChoosesThePathNotTheRecord) {
  const double response = VORN_GetResponse(TERM, "users");
  const double thruput = VORN_GetThruput(TERM, "users");
  const double maxTP = VORN_GetThruMax(TERM, "users");
  // "users" is a terminal stream, yet asking for it as TRANS or BATCH gives the same figures.
  // VORN_GetLoadOpt is left out because there the class does matter: BATCH drops the think time
  // and TRANS is refused.
  for (int cls : {TRANS, BATCH}) {
    SCOPED_TRACE(cls);
    EXPECT_EQ(VORN_GetResponse(cls, "users"), response);
    EXPECT_EQ(VORN_GetThruput(cls, "users"), thruput);
    EXPECT_EQ(VORN_GetThruMax(cls, "users"), maxTP);
    EXPECT_EQ(VORN_GetUtilization("cpu", "users", cls),
              VORN_GetUtilization("cpu", "users", TERM));
    EXPECT_EQ(VORN_GetQueueLength("disk", "users", cls),
              VORN_GetQueueLength("disk", "users", TERM));
  }
  // The residence time ignores the class code altogether.
  EXPECT_EQ(VORN_GetResidenceTime("cpu", "users", EXACT), 3.0);
  // EXACT and VOID are no stream classes and would be fatal in the other queries.
  EXPECT_EQ(VORN_GetResidenceTime("cpu", "users", VOID), 3.0);
}

TEST_F(VornUtilsQueries, UnknownStreamEndsWithStatus99) {
  // An unknown stream ends with status 99 and a line of its own form, without the model name,
  // where errmsg uses status 2. The cases with a second bad argument fix the order: the stream is
  // checked before class and node. Utilization and queue length report under VORN_GetThruput,
  // where their check fails first.
  const struct {
    const char *label;
    std::function<void()> call;
    const char *line;
  } cases[] = {
      {"response", [] { VORN_GetResponse(TERM, "nobody"); },
       "[VORN_GetResponse]  Invalid job index (-1)\n"},
      {"thruput", [] { VORN_GetThruput(TERM, "nobody"); },
       "[VORN_GetThruput]  Invalid job index (-1)\n"},
      {"thruput, bad class", [] { VORN_GetThruput(EXACT, "nobody"); },
       "[VORN_GetThruput]  Invalid job index (-1)\n"},
      {"thruput, null name", [] { VORN_GetThruput(TERM, nullptr); },
       "[VORN_GetThruput]  Invalid job index (-1)\n"},
      {"thrumax", [] { VORN_GetThruMax(VOID, "nobody"); },
       "[VORN_GetThruMax]  Invalid job index (-1)\n"},
      {"loadopt", [] { VORN_GetLoadOpt(TRANS, "nobody"); },
       "[VORN_GetLoadOpt]  Invalid job index (-1)\n"},
      {"utilization", [] { VORN_GetUtilization("cpu", "nobody", TERM); },
       "[VORN_GetThruput]  Invalid job index (-1)\n"},
      {"utilization, bad node",
       [] { VORN_GetUtilization("tape", "nobody", TERM); },
       "[VORN_GetThruput]  Invalid job index (-1)\n"},
      {"queue length", [] { VORN_GetQueueLength("cpu", "nobody", TERM); },
       "[VORN_GetThruput]  Invalid job index (-1)\n"},
      {"queue length, bad node and class",
       [] { VORN_GetQueueLength("tape", "nobody", 13); },
       "[VORN_GetThruput]  Invalid job index (-1)\n"},
      {"residence time", [] { VORN_GetResidenceTime("cpu", "nobody", TERM); },
       "[VORN_GetResidenceTime]  Invalid job index (-1)\n"},
      {"residence time, bad node",
       [] { VORN_GetResidenceTime("tape", "nobody", TERM); },
       "[VORN_GetResidenceTime]  Invalid job index (-1)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(99), exactly(c.line));
  }
}

TEST_F(VornUtilsQueries, UnknownClassIsFatalUnderTheQueryName) {
  const struct {
    const char *proc;
    double (*query)(int, const char *);
  } queries[] = {
      {"VORN_GetResponse()", VORN_GetResponse},
      {"VORN_GetThruput()", VORN_GetThruput},
      {"VORN_GetThruMax()", VORN_GetThruMax},
      {"VORN_GetLoadOpt()", VORN_GetLoadOpt},
  };
  for (const auto &q : queries) {
    // Neither a solution method, nor VOID, nor OPEN (code 0), nor a number outside the table
    // passes as a class.
    for (int cls : {int{EXACT}, int{VOID}, 0, 99}) {
      SCOPED_TRACE(std::string(q.proc) + " " + std::to_string(cls));
      EXPECT_EXIT(
          q.query(cls, "users"), ::testing::ExitedWithCode(2),
          exactly(error_line("queries", q.proc, "Unknown should_be_class")));
    }
  }
  // The product queries take their throughput, and its check, from
  // VORN_GetThruput.
  EXPECT_EXIT(VORN_GetUtilization("cpu", "users", EXACT),
              ::testing::ExitedWithCode(2),
              exactly(error_line("queries", "VORN_GetThruput()",
                                 "Unknown should_be_class")));
  // The node "tape" does not exist either, but the class is reported: the throughput is fetched
  // before the node is searched for.
  EXPECT_EXIT(VORN_GetQueueLength("tape", "users", VOID),
              ::testing::ExitedWithCode(2),
              exactly(error_line("queries", "VORN_GetThruput()",
                                 "Unknown should_be_class")));
}

TEST_F(VornUtilsQueries, LoadOptRefusesTransactionClass) {
  // The refusal depends on the class code passed in, not on the stream, which is a closed one
  // here.
  EXPECT_EXIT(VORN_GetLoadOpt(TRANS, "users"), ::testing::ExitedWithCode(2),
              exactly(error_line("queries", "VORN_GetLoadOpt()",
                                 "Cannot calculate max Load for TRANS class")));
}

TEST_F(VornUtilsQueries, UnknownDeviceIsFatalUnderTheQueryName) {
  EXPECT_EXIT(VORN_GetResidenceTime("tape", "users", TERM),
              ::testing::ExitedWithCode(2),
              exactly(error_line("queries", "VORN_GetResidenceTime()",
                                 "Unknown device tape")));
  // Node names are compared with regard to case. The empty name below is simply an unknown device,
  // unlike the empty stream name, which getjob_index resolves to the first stream.
  EXPECT_EXIT(VORN_GetUtilization("Cpu", "users", TERM),
              ::testing::ExitedWithCode(2),
              exactly(error_line("queries", "VORN_GetUtilization()",
                                 "Unknown device Cpu")));
  EXPECT_EXIT(VORN_GetQueueLength("", "users", TERM),
              ::testing::ExitedWithCode(2),
              exactly(error_line("queries", "VORN_GetQueueLength()",
                                 "Unknown device ")));
}

TEST_F(VornUtilsQueries, MissingDeviceNameIsFatalUnderTheQueryName) {
  const std::string missing = "Missing name (NULL)";
  // A null device name gets its own message instead of "Unknown device", under the name of the
  // query that was called.
  EXPECT_EXIT(VORN_GetResidenceTime(nullptr, "users", TERM),
              ::testing::ExitedWithCode(2),
              exactly(error_line("queries", "VORN_GetResidenceTime()",
                                 missing)));
  EXPECT_EXIT(VORN_GetUtilization(nullptr, "users", TERM),
              ::testing::ExitedWithCode(2),
              exactly(error_line("queries", "VORN_GetUtilization()",
                                 missing)));
  EXPECT_EXIT(VORN_GetQueueLength(nullptr, "users", TERM),
              ::testing::ExitedWithCode(2),
              exactly(error_line("queries", "VORN_GetQueueLength()",
                                 missing)));
}

// A missing stream name is a stream that no stream has, checked before
// the device.
TEST_F(VornUtilsQueries, MissingStreamNameEndsWithStatus99) {
  // The query field is the name expected in the message, not always the function called:
  // utilization and queue length fail inside VORN_GetThruput. Where the device is null as well,
  // status 99 shows that the stream is checked first.
  const struct {
    const char *query;
    std::function<void()> call;
  } cases[] = {
      {"VORN_GetResponse", [] { VORN_GetResponse(TERM, nullptr); }},
      {"VORN_GetThruMax", [] { VORN_GetThruMax(TERM, nullptr); }},
      {"VORN_GetLoadOpt", [] { VORN_GetLoadOpt(TERM, nullptr); }},
      {"VORN_GetResidenceTime",
       [] { VORN_GetResidenceTime(nullptr, nullptr, TERM); }},
      {"VORN_GetThruput", [] { VORN_GetUtilization(nullptr, nullptr, TERM); }},
      {"VORN_GetThruput", [] { VORN_GetQueueLength("cpu", nullptr, TERM); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(99),
                exactly(std::string("[") + c.query +
                        "]  Invalid job index (-1)\n"));
  }
}

TEST_F(VornUtils, NodeQueriesUseTheFirstNodeOfAName) {
  VORN_CreateNode("cpu", CEN, FCFS);
  VORN_CreateNode("disk", CEN, FCFS);
  VORN_CreateNode("cpu", CEN, FCFS);
  VORN_CreateClosed("users", TERM, 1.0, 0.0);
  // The demand goes to the first cpu only; the third node gets none and so does not slow the
  // stream down: X = 1 / (2 + 2).
  VORN_SetDemand("cpu", "users", 2.0);
  VORN_SetDemand("disk", "users", 2.0);
  VORN_Solve(EXACT);
  // Population 1: X = 1/4 and each named node holds R = 2.
  node[2].demand[0] = 50.0;
  // The planted values make a wrong choice visible: node 2 would give a residence time of 70, a
  // utilization of 50 / 4 = 12.5 and a queue length of 70 / 4 = 17.5.
  node[2].resit[0] = 70.0;
  EXPECT_EQ(VORN_GetResidenceTime("cpu", "users", TERM), 2.0);
  EXPECT_EQ(VORN_GetUtilization("cpu", "users", TERM), 0.5);
  EXPECT_EQ(VORN_GetQueueLength("cpu", "users", TERM), 0.5);
}

// Optimal population of one stream with a single demand D at one node and
// think time Z: the whole number (D + Z) / D, or its floor.  For 49, 98,
// 103, 107, 1.9 and 0.41 the reciprocal of the reciprocal lies just above
// D, so a plain division by it falls one short of the whole number.
struct LoadOptCase {
  double demand;
  double think;
  double expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LoadOptCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LoadOptCase &c, std::ostream *os) {
  *os << "D " << c.demand << ", Z " << c.think << " -> " << c.expected;
}

class VornUtilsLoadOpt : public ::testing::TestWithParam<LoadOptCase> {
 protected:
  void SetUp() override {
    VORN_Init("loadopt");
    VORN_CreateNode("bus", CEN, FCFS);
    VORN_CreateClosed("reqs", TERM, 1.0, GetParam().think);
    VORN_SetDemand("bus", "reqs", GetParam().demand);
    VORN_Solve(EXACT);
  }
};

TEST_P(VornUtilsLoadOpt, IsTheWholeNumberOrTheFloorOfTheQuotient) {
  const LoadOptCase &c = GetParam();
  EXPECT_EQ(VORN_GetLoadOpt(TERM, "reqs"), c.expected);
  // The query must also agree with the limit that solving stored in the stream's record, so the
  // two cannot drift apart.
  EXPECT_EQ(VORN_GetLoadOpt(TERM, "reqs"), std::floor(job[0].term->sys->maxN));
  // Without the think time only the stream itself is left: one customer.
  EXPECT_EQ(VORN_GetLoadOpt(BATCH, "reqs"), 1.0);
}

// Each sum of demand and think time is a whole multiple of the demand, for instance (7 + 14) / 7 =
// 3 and (0.1 + 0.9) / 0.1 = 10. Rounding must not push such a quotient down to the next lower
// number.
INSTANTIATE_TEST_SUITE_P(
    WholeQuotients, VornUtilsLoadOpt,
    ::testing::Values(LoadOptCase{49.0, 0.0, 1.0}, LoadOptCase{98.0, 0.0, 1.0},
                      LoadOptCase{103.0, 0.0, 1.0},
                      LoadOptCase{107.0, 0.0, 1.0}, LoadOptCase{1.9, 0.0, 1.0},
                      LoadOptCase{0.41, 0.0, 1.0}, LoadOptCase{49.0, 49.0, 2.0},
                      LoadOptCase{49.0, 98.0, 3.0},
                      LoadOptCase{0.41, 0.82, 3.0}, LoadOptCase{3.0, 0.0, 1.0},
                      LoadOptCase{7.0, 14.0, 3.0}, LoadOptCase{0.3, 0.6, 3.0},
                      LoadOptCase{0.1, 0.9, 10.0}));

// The counterpart: a quotient just below a whole number must not be lifted to it. (7 + 6.9) / 7 is
// about 1.986 and (49 + 48.5) / 49 about 1.99, and both give 1.
INSTANTIATE_TEST_SUITE_P(FractionalQuotients, VornUtilsLoadOpt,
                         ::testing::Values(LoadOptCase{3.0, 1.0, 1.0},
                                           LoadOptCase{49.0, 50.0, 2.0},
                                           LoadOptCase{49.0, 48.5, 1.0},
                                           LoadOptCase{0.3, 0.5, 2.0},
                                           LoadOptCase{7.0, 6.9, 1.0}));

TEST_F(VornUtils, LoadOptFromSumAndLargestDemand) {
  // minRT 2.0 and maxTP 1.0 from two nodes of demand 1.0 each.
  const struct {
    // The result is the floor of (minRT + think) * maxTP: 10.5 gives 12.5 and so 12. BATCH ignores
    // the think time, which leaves 2.
    double think;
    int cls;
    double expected;
  } cases[] = {{10.0, TERM, 12.0},
               {10.5, TERM, 12.0},
               {10.5, BATCH, 2.0},
               {0.0, TERM, 2.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.think);
    // Each round needs an empty model; otherwise nodes and streams of the earlier rounds would
    // pile up and the checks on job[0] would read the first round's stream.
    VORN_Init("bounds");
    VORN_CreateNode("cpu", CEN, FCFS);
    VORN_CreateNode("disk", CEN, FCFS);
    VORN_CreateClosed("users", TERM, 1.0, c.think);
    VORN_SetDemand("cpu", "users", 1.0);
    VORN_SetDemand("disk", "users", 1.0);
    VORN_Solve(EXACT);
    // Fixes the two inputs of the formula first, so that a later failure points at the query and
    // not at the solver.
    ASSERT_EQ(job[0].term->sys->minRT, 2.0);
    ASSERT_EQ(job[0].term->sys->maxTP, 1.0);
    EXPECT_EQ(VORN_GetLoadOpt(c.cls, "users"), c.expected);
  }
}

TEST_F(VornUtils, LoadOptOfABatchStream) {
  VORN_CreateNode("cpu", CEN, FCFS);
  VORN_CreateClosed("jobs", BATCH, 3.0, 0.0);
  VORN_SetDemand("cpu", "jobs", 0.25);
  VORN_Solve(EXACT);
  // The demand is both the sum and the largest, so the quotient is 0.25 / 0.25 = 1. The population
  // of 3 plays no part.
  EXPECT_EQ(VORN_GetLoadOpt(BATCH, "jobs"), 1.0);
  // A batch record has no think time to read: TERM reads the slot's
  // terminal record, whose think time is zero.
  EXPECT_EQ(VORN_GetLoadOpt(TERM, "jobs"), 1.0);
}

// ---- Before the first VORN_Init ----

struct UninitialisedCase {
  // Includes the parentheses, because the text is compared with the procedure name in the error
  // line.
  const char *proc;
  std::function<void()> call;
};

void PrintTo(const UninitialisedCase &c, std::ostream *os) { *os << c.proc; }

std::string query_name(
    const ::testing::TestParamInfo<UninitialisedCase> &info) {
  // googletest allows only letters, digits and underscores in these names, so the text is cut
  // before the parenthesis: "VORN_GetResponse()" becomes "VORN_GetResponse". The results must also
  // be unique within the suite.
  std::string name = info.param.proc;
  return name.substr(0, name.find('('));
}

class VornUtilsBeforeInit : public ::testing::TestWithParam<UninitialisedCase> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(VornUtilsBeforeInit, QueryNeedsAModel) {
  // The call is made in the re-executed child, where no model exists, so the error line carries an
  // empty model name.
  EXPECT_EXIT(GetParam().call(), ::testing::ExitedWithCode(2),
              exactly(error_line("", GetParam().proc,
                                 "No model has been initialised (call "
                                 "VORN_Init first)")));
}

// VORN_GetUtilization is not listed, because without a model it returns to its caller instead of
// ending the process.
INSTANTIATE_TEST_SUITE_P(
    Queries, VornUtilsBeforeInit,
    ::testing::Values(
        UninitialisedCase{"VORN_GetResponse()",
                          [] { VORN_GetResponse(TERM, "users"); }},
        UninitialisedCase{"VORN_GetThruput()",
                          [] { VORN_GetThruput(TERM, "users"); }},
        UninitialisedCase{"VORN_GetThruMax()",
                          [] { VORN_GetThruMax(TERM, "users"); }},
        UninitialisedCase{"VORN_GetLoadOpt()",
                          [] { VORN_GetLoadOpt(TERM, "users"); }},
        UninitialisedCase{"VORN_GetResidenceTime()",
                          [] { VORN_GetResidenceTime("cpu", "users", TERM); }},
        UninitialisedCase{"VORN_GetQueueLength()",
                          [] { VORN_GetQueueLength("cpu", "users", TERM); }}),
    query_name);

TEST_F(VornUtilsFresh, UtilizationBeforeAnyInitReportsAndGoesOn) {
  // Called twice to show that the process carries on with a result of 0.0 and that the message
  // comes with every call, unlike the trace file trouble, which is told once.
  auto run = [] {
    double u = VORN_GetUtilization("cpu", "users", TERM);
    double again = VORN_GetUtilization("cpu", "users", TERM);
    std::exit(u == 0.0 && again == 0.0 ? 0 : 1);
  };
  const std::string line =
      "VORN_Utils:290 VORN_GetUtiliation:  Failed to find utilization\n";
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), exactly(line + line));
}

TEST_F(VornUtilsFresh, TypeNamesWorkBeforeAnyInit) {
  // The name table does not depend on a model, so both directions of the translation must work and
  // leave standard error empty.
  auto run = [] {
    char name[32] = "";
    typetostr(name, TERM);
    std::exit(std::strcmp(name, "TERM") == 0 && strtotype("MP") == MP ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), exactly(""));
}

}  // namespace
