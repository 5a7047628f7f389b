// test_capacity.cpp - capacity questions: targets read and refused, any
// name quoted as the grammar writes it; the staircase search against an
// exhaustive one on random models (the same configuration at the same
// cost, the same runner-up), with targets more capacity helps and with
// one it hurts beside them; the exhaustive search on any threads; sizing
// where the targets are not monotone; headroom against a fine scan, bands
// of targets a heavier load makes harder and easier; and the command's
// answers and statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>

#include "cli_support.h"
#include "document/engine_model.h"
#include "capacity/headroom.h"
#include "document/json_format.h"
#include "capacity/sizing.h"
#include "text/names.h"
#include "text/table.h"
#include "capacity/targets.h"

namespace {

using cli_test::example;

// Reads the example afresh on every call and returns it by value, so a test may change its copy
// without touching another's. The tests below lean on the order within it: class "users" is 0,
// Disk1 is station 1 and Disk2 station 2. Reordering the example would break their index checks.
vorn::Model central_server() { return vorn::studio::to_model(vorn::studio::read_model_file(example("central-server.json"))); }

// Gives the text of the refusal, for comparison as a whole. Only SizingError is asked for, so the
// mistakes in a target have to be reported as that type and not as the SweepError that ranges use.
std::string target_message(const std::string &text) {
  return cli_test::error_message<vorn::studio::SizingError>(
      [&] { vorn::studio::parse_target(central_server(), text); });
}

// ---- targets ---------------------------------------------------------------

TEST(Targets, ReadEveryFigureWithBlanksAndNames) {
  const vorn::Model m = central_server();
  // The blanks outside the name's own characters are dropped, so the text kept in the target is
  // the compact form "R(users)<=2.5", fit for messages and for reading again.
  const vorn::studio::Target rc = vorn::studio::parse_target(m, " R ( users ) <= 2.5 ");
  EXPECT_EQ(rc.figure, vorn::studio::Figure::ResponseTime);
  // ASSERT rather than EXPECT: the next line dereferences the optional, which is undefined when it
  // is empty.
  ASSERT_TRUE(rc.cls);
  EXPECT_EQ(*rc.cls, 0u);
  EXPECT_EQ(rc.limit, 2.5);
  EXPECT_EQ(rc.text, "R(users)<=2.5");
  // With no parentheses the figure is the whole system's, so the class stays empty. Utilization
  // and queue length have no such form and are refused without a station, as the next test shows.
  const vorn::studio::Target x = vorn::studio::parse_target(m, "X>=40");
  EXPECT_EQ(x.figure, vorn::studio::Figure::Throughput);
  EXPECT_EQ(x.comparison, vorn::studio::Comparison::AtLeast);
  EXPECT_FALSE(x.cls);
  const vorn::studio::Target u = vorn::studio::parse_target(m, "U(Disk2)<=0.7");
  EXPECT_EQ(u.figure, vorn::studio::Figure::Utilization);
  EXPECT_EQ(u.station, 2u);
  EXPECT_EQ(vorn::studio::parse_target(m, "Q(CPU)<=5").figure, vorn::studio::Figure::QueueLength);
}

// Whole messages are compared, so rewording one in the parser means changing it here too. Each
// begins with the target as given, in quotes, which tells a user with several targets which one is
// wrong. The same name may be right for one figure and wrong for another: "users" is a class, so
// U(users) looks among the stations and finds none.
TEST(Targets, NameEachMistake) {
  const struct {
    const char *text, *message;
  } cases[] = {
      {"R(nobody)<=2", "target \"R(nobody)<=2\": no class \"nobody\" in the model"},
      {"U(users)<=0.5", "target \"U(users)<=0.5\": no station \"users\" in the model"},
      // Quotes and control characters in what was given are escaped as in every message.
      {"R(a\"b\tc)<=2",
       "target \"R(a\\\"b\\u0009c)<=2\": no class \"a\\\"b\\u0009c\" in the model"},
      {"U<=0.5", "target \"U<=0.5\": U is of a station: U(station) or Q(station)"},
      {"Q()<=1", "target \"Q()<=1\": no name between the parentheses"},
      {"R(users<=2", "target \"R(users<=2\": no ')' closes the name"},
      {"R(users)<2", "target \"R(users)<2\": the comparison is <= or >="},
      {"R(users)==2", "target \"R(users)==2\": the comparison is <= or >="},
      {"R(users)", "target \"R(users)\": a comparison, <= or >=, follows the figure"},
      {"R(users)<=", "target \"R(users)<=\": no limit after the comparison"},
      {"R(users)<=2s", "target \"R(users)<=2s\": the limit \"2s\" is not a number"},
      {"R(users)<=inf", "target \"R(users)<=inf\": the limit is a finite number, not inf"},
      {"R(users)<=-1", "target \"R(users)<=-1\": the limit is not negative, not -1"},
      {"T(users)<=1",
       "target \"T(users)<=1\": begins with R (response time), X (throughput), U "
       "(utilization) or Q (jobs at a station), as in R(users)<=2"},
  };
  for (const auto &c : cases) EXPECT_EQ(target_message(c.text), c.message) << c.text;
  // An empty list is refused rather than taken as targets that any configuration meets.
  EXPECT_EQ(cli_test::error_message<vorn::studio::SizingError>(
                [] { vorn::studio::parse_targets(central_server(), {}); }),
            "no target given; for example R(class)<=2");
}

// Names are the user's: any name, quoted where the grammar needs it, is
// read back as itself, and the target's text is the one the reader takes.
TEST(Targets, AnyNameQuotedAsTheGrammarWritesItReadsBack) {
  // A fixed seed makes a failing trial come back on the next run with the same standard library.
  // The generator's numbers are set by the standard, but what the distributions make of them may
  // differ between libraries.
  std::mt19937 rng(5);
  // The pieces are what could mislead the reader: its own delimiters, a comparison inside a name,
  // the quote and the backslash that quoting has to escape, control characters, text beyond ASCII,
  // and "R", which looks like the start of a figure.
  const std::string pieces[] = {")", "(", "\"", "\\", " ", "\t", ":", ",", "=", "<=", "a",
                                "é", "\x01", "R", "web (v2)", "\u2028"};
  for (int trial = 0; trial < 300; trial++) {
    std::string name;
    // At least one piece, because an empty name between the parentheses is refused and could not
    // be read back.
    const int length = std::uniform_int_distribution<int>(1, 5)(rng);
    for (int i = 0; i < length; i++)
      name += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng)];
    // The random name goes in second, as station 1 and as class 1, behind a plain one, so a reader
    // that fell back on the first entry would be caught. No combination of the pieces spells
    // "plain" or "other", so the names never clash.
    vorn::Model m("names");
    m.add_queue("plain");
    m.add_queue(name);
    m.add_closed("other", 2, 1);
    m.add_closed(name, 3, 1);
    const vorn::studio::Target t = vorn::studio::parse_target(m, vorn::studio::measure_label(vorn::studio::Figure::ResponseTime, &name) + "<=2");
    ASSERT_EQ(t.cls, std::optional<std::size_t>(1)) << vorn::quoted_name(name);
    // The normalized text is a fixed point: reading it again gives the same text, so a target can
    // be printed and passed back without drifting.
    EXPECT_EQ(vorn::studio::parse_target(m, t.text).text, t.text);
    const std::string label = vorn::studio::measure_label(vorn::studio::Figure::QueueLength, &name);
    // The same name now read as a station's, through the reader that takes a measure without a
    // comparison or a limit.
    EXPECT_EQ(vorn::studio::parse_measure(m, label).station, 1u) << label;
    EXPECT_EQ(vorn::studio::parse_measure(m, label).label, label);
  }
  // Plain names stay bare; quoted ones take blanks around them.
  const std::string plain = "users", paren = "web (v2)";
  // Blanks and parentheses inside a name call for quotes; a plain word gets none, so ordinary
  // labels stay short.
  EXPECT_EQ(vorn::studio::measure_label(vorn::studio::Figure::ResponseTime, &plain), "R(users)");
  EXPECT_EQ(vorn::studio::measure_label(vorn::studio::Figure::ResponseTime, &paren), "R(\"web (v2)\")");
  vorn::Model m("v2");
  m.add_queue("CPU");
  m.add_closed("web (v2)", 3, 1);
  m.set_demand("CPU", "web (v2)", 0.1);
  // Blanks between the parentheses and the quotes are dropped, while the one inside the quotes
  // belongs to the name and stays.
  EXPECT_EQ(vorn::studio::parse_target(m, "R( \"web (v2)\" ) <= 2").text, "R(\"web (v2)\")<=2");
  // The doubled backslash leaves the escape for the target reader to decode, not the C++ compiler.
  // Code 0x77 is "w", so the name is "web (v2)" again and the class is found.
  EXPECT_EQ(vorn::studio::parse_target(m, "R(\"\\u0077eb (v2)\")<=2").cls, std::optional<std::size_t>(0));
}

// An unquoted name ends at the first ')'. From R(web (v2)) the reader therefore takes "web (v2",
// finds no such class, and adds the hint about quotes. In the other cases the quotes are there,
// and the message tells a fault in the quoting from a name that reads well but is not in the
// model, as "web" in the last one.
TEST(Targets, AQuotedNameThatDoesNotReadIsNamed) {
  vorn::Model m("v2");
  m.add_queue("CPU");
  m.add_closed("web (v2)", 3, 1);
  const struct {
    const char *text, *message;
  } cases[] = {
      {"R(web (v2))<=2",
       "target \"R(web (v2))<=2\": no class \"web (v2\" in the model; a name holding ')' is "
       "written in double quotes, as R(\"web (v2)\")"},
      {"R(\"web (v2))<=2", "target \"R(\\\"web (v2))<=2\": the quoted name: no closing quote"},
      {"R(\"web\" (v2))<=2", "target \"R(\\\"web\\\" (v2))<=2\": ')' follows the quoted name"},
      {"R(\"w\\qeb\")<=2", "target \"R(\\\"w\\\\qeb\\\")<=2\": the quoted name: \\q is no escape of a name"},
      {"R(\"\\u12\")<=2", "target \"R(\\\"\\\\u12\\\")<=2\": the quoted name: \\u takes four hex digits"},
      {"R(\"\\ud800\")<=2",
       "target \"R(\\\"\\\\ud800\\\")<=2\": the quoted name: \\ud800 is half of a surrogate pair"},
      {"R(\"web\")<=2", "target \"R(\\\"web\\\")<=2\": no class \"web\" in the model"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(cli_test::error_message<vorn::studio::SizingError>([&] { vorn::studio::parse_target(m, c.text); }),
              c.message)
        << c.text;
}

// The solution is solved once and each target picks its figure out of it. Equality is exact
// because the value should be the solver's own number, with nothing computed again on the way.
TEST(Targets, ReadTheirFigureFromASolution) {
  const vorn::Model m = central_server();
  const vorn::Result r = vorn::solve(m);
  EXPECT_EQ(vorn::studio::target_value(vorn::studio::parse_target(m, "R(users)<=1"), r), r.classes[0].response_time);
  EXPECT_EQ(vorn::studio::target_value(vorn::studio::parse_target(m, "X(users)>=1"), r), r.classes[0].throughput);
  EXPECT_EQ(vorn::studio::target_value(vorn::studio::parse_target(m, "U(Disk1)<=1"), r), r.stations[1].utilization);
  EXPECT_EQ(vorn::studio::target_value(vorn::studio::parse_target(m, "Q(Disk1)<=1"), r), r.stations[1].queue_length);
  // The excess is measured on the failing side. For a floor of 3 and a value of 2.5 it is 3 - 2.5
  // = 0.5; for a ceiling the subtraction would run the other way.
  const vorn::studio::Target at_least = vorn::studio::parse_target(m, "X>=3");
  EXPECT_DOUBLE_EQ(vorn::studio::target_excess(at_least, 2.5), 0.5);
  EXPECT_TRUE(vorn::studio::target_holds(at_least, 3));
  // A value that is not a number must fail the target. NaN compares false with everything, so a
  // test written as "not below the limit" would wrongly pass it.
  EXPECT_FALSE(vorn::studio::target_holds(at_least, std::nan("")));
}

// ---- ranges ----------------------------------------------------------------

TEST(Ranges, ServersSpeedsAndGrowthAreReadWithTheirCosts) {
  const vorn::Model m = central_server();
  // The cost after the colon is for one server, and an option costs its count times that: 2 x 1.5
  // = 3, 3 x 1.5 = 4.5, 4 x 1.5 = 6.
  const vorn::studio::Dimension s = vorn::studio::parse_servers(m, "Disk1=2..4:1.5");
  EXPECT_EQ(s.station, 1u);
  EXPECT_EQ(s.options, (std::vector<double>{2, 3, 4}));
  EXPECT_EQ(s.costs, (std::vector<double>{3, 4.5, 6}));
  // Scales multiply the demands, so a smaller one is a faster station. They may be given in any
  // order and are sorted from slowest to fastest, each keeping its cost: 1 costs 0, 0.5 costs 2,
  // 0.25 costs 5. A higher level thus means more capacity, as it does for servers.
  const vorn::studio::Dimension f = vorn::studio::parse_speeds(m, "CPU=0.5,1,0.25:2,0,5");
  EXPECT_FALSE(f.servers);
  EXPECT_EQ(f.options, (std::vector<double>{1, 0.5, 0.25}));
  EXPECT_EQ(f.costs, (std::vector<double>{0, 2, 5}));
  // Without costs, each faster scale costs one more than the scale before it, starting from 0.
  EXPECT_EQ(vorn::studio::parse_speeds(m, "CPU=0.5,1").costs, (std::vector<double>{0, 1}));
  // The step of 0.25 gives (2 - 1) / 0.25 + 1 = 5 factors, all exact in binary, so the list can be
  // compared with ==.
  const vorn::studio::Growth g = vorn::studio::parse_growth(m, "users=1..2", 0.25);
  EXPECT_EQ(g.cls, std::optional<std::size_t>(0));
  EXPECT_EQ(g.factors, (std::vector<double>{1, 1.25, 1.5, 1.75, 2}));
  // With no step given, the range is cut into eleven factors whatever its width. An empty text
  // means no growth, which is the single factor 1 and not an empty list, so the model is still
  // solved at its present load.
  EXPECT_EQ(vorn::studio::parse_growth(m, "1..1.8", std::nullopt).factors.size(), 11u);
  EXPECT_EQ(vorn::studio::parse_growth(m, "", std::nullopt).factors, (std::vector<double>{1}));

  // Each lambda has a type of its own; std::function gives them a common one so that they fit in
  // one table. In the overflow case one server at 1e308 is still a number but two are not, so the
  // message names 2. In the case of the tiny step, 1 / 1e-7 makes about ten million factors, past
  // the million a range may hold.
  const struct {
    std::function<void()> read;
    const char *message;
  } cases[] = {
      {[&] { vorn::studio::parse_servers(m, "CPU=1..3:0"); }, "\"CPU=1..3:0\": a server costs more than 0"},
      {[&] { vorn::studio::parse_servers(m, "CPU=1..5:1e308"); },
       "\"CPU=1..5:1e308\": 2 servers at 1e+308 each cost more than a number holds; give the "
       "costs in a larger unit"},
      {[&] { vorn::studio::parse_servers(m, "GPU=1..3"); }, "\"GPU=1..3\": no station \"GPU\" in the model"},
      {[&] { vorn::studio::parse_servers(m, "CPU=3"); }, "\"CPU=3\": servers are a range FROM..TO, as CPU=1..8"},
      {[&] { vorn::studio::parse_servers(m, "CPU"); }, "\"CPU\" is STATION=FROM..TO[:COST], as CPU=1..8:2"},
      {[&] { vorn::studio::parse_speeds(m, "CPU=1,0.5:1"); }, "\"CPU=1,0.5:1\": 2 scales but 1 costs"},
      {[&] { vorn::studio::parse_speeds(m, "CPU=1,0.5:3,1"); },
       "\"CPU=1,0.5:3,1\": a faster scale costs more: 0.5 costs 1, no more than a slower one"},
      {[&] { vorn::studio::parse_speeds(m, "CPU=1,1"); }, "\"CPU=1,1\": the scale 1 is given twice"},
      {[&] { vorn::studio::parse_speeds(m, "CPU=1,0"); },
       "\"CPU=1,0\": a scale of the demands is greater than 0, not 0"},
      {[&] { vorn::studio::parse_growth(m, "1.8", std::nullopt); },
       "growth \"1.8\" is a range FROM..TO, as 1..1.8, or CLASS=FROM..TO"},
      {[&] { vorn::studio::parse_growth(m, "bots=1..2", std::nullopt); },
       "growth \"bots=1..2\": no class \"bots\" in the model"},
      // A range's own mistakes, after the text that holds them.
      {[&] { vorn::studio::parse_servers(m, "Disk1=0..2"); },
       "\"Disk1=0..2\": servers are at least 1: the first count 0"},
      {[&] { vorn::studio::parse_servers(m, "CPU=4..1"); },
       "\"CPU=4..1\": the first count 4 is beyond the last count 1"},
      {[&] { vorn::studio::parse_servers(m, "CPU=1.5..4"); },
       "\"CPU=1.5..4\": servers are whole numbers: the first count 1.5"},
      {[&] { vorn::studio::parse_servers(m, "CPU=1..2000000"); },
       "\"CPU=1..2000000\": a range holds at most 1000000 server counts"},
      {[&] { vorn::studio::parse_growth(m, "1..2:1e-7", std::nullopt); },
       "growth \"1..2:1e-7\": a range holds at most 1000000 growth factors"},
      {[&] { vorn::studio::parse_growth(m, "1.8..1", std::nullopt); },
       "growth \"1.8..1\": the first factor 1.8 is beyond the last factor 1"},
      {[&] { vorn::studio::parse_growth(m, "0..1", std::nullopt); },
       "growth \"0..1\": a factor is greater than 0, not 0"},
      {[&] { vorn::studio::parse_growth(m, "1..2", 0.0); },
       "growth \"1..2\": the step must be greater than 0, not 0"},
      {[&] { vorn::studio::parse_growth(m, "1..2:0.5", 0.5); },
       "growth \"1..2:0.5\": the step is given twice, in the range and apart"},
      {[&] { vorn::studio::parse_growth(m, "", 0.5); },
       "a growth step is of a growth range, and none is given"},
  };
  // Ranges are refused with SweepError, where targets and whole questions use SizingError. A
  // caller that catches only one of them would let the other through.
  for (const auto &c : cases)
    EXPECT_EQ(cli_test::error_message<vorn::studio::SweepError>(c.read), c.message);
  // A step may also end the range, as a grid's axis takes it.
  EXPECT_EQ(vorn::studio::parse_growth(m, "1..2:0.5", std::nullopt).factors,
            (std::vector<double>{1, 1.5, 2}));
}

// ---- sizing ----------------------------------------------------------------

// A random product-form model whose stations may change: open classes
// (any targets) or one closed class (response time and throughput).
struct RandomQuestion {
  vorn::Model model;
  // Ranges and targets hold stations and classes by index, so a question fits only the model it
  // was parsed against; the two travel together.
  vorn::studio::SizingQuestion question;
};

// Four names, because a random model has two to four queues. Raising that count means adding names
// here, or the index runs past the end.
const std::vector<std::string> kStations{"s0", "s1", "s2", "s3"};

// Classes share each station's service time (their visits differ), so
// that no multi-server station needs an approximation.
RandomQuestion random_question(std::mt19937 &rng, bool open) {
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Ranges and targets are built as text and go through the parsers, so the random questions take
  // the same form as a user's.
  auto number = [](double v) { return vorn::exact_number(v); };
  RandomQuestion rq{vorn::Model("random"), {}};
  vorn::Model &m = rq.model;
  const std::size_t stations = static_cast<std::size_t>(integer(2, 4));
  // A closed model gets a single class, because several closed classes sharing stations are not
  // monotone. The tests that call this assert that there is no such doubt before they trust the
  // staircase.
  const std::size_t classes = open ? static_cast<std::size_t>(integer(1, 2)) : 1;
  std::vector<double> service;
  for (std::size_t k = 0; k < stations; k++) {
    m.add_queue(kStations[k]);
    service.push_back(uniform(0.05, 1.0));
  }
  // The delay is added after the queues, so queue k keeps index k, the same as its name in
  // kStations. The demand of the loop below relies on that index too.
  const std::size_t think = m.add_delay("think");
  const std::vector<std::string> names = open ? std::vector<std::string>{"o0", "o1"}
                                              : std::vector<std::string>{"c"};
  for (std::size_t c = 0; c < classes; c++) {
    if (open) m.add_open(names[c], uniform(0.5, 2));
    else m.add_closed(names[c], integer(2, 12), uniform(0, 2));
    // Visits are drawn for each class but the service time is the station's, drawn once above.
    for (std::size_t k = 0; k < stations; k++) m.set_visits(k, c, uniform(0.3, 1.5), service[k]);
    m.set_demand(think, c, uniform(0, 0.5));
  }
  vorn::studio::SizingQuestion &q = rq.question;
  for (std::size_t k = 0; k < stations; k++) {
    const std::string &name = kStations[k];
    // About one station in four changes its speed and the rest their servers, so a question often
    // mixes both kinds of dimension.
    if (integer(0, 3) == 0) {
      // The middle cost is drawn from 1 to 3, strictly between 0 and 6, because a faster scale has
      // to cost more than a slower one or the range is refused.
      q.dimensions.push_back(
          vorn::studio::parse_speeds(m, name + "=1,0.7,0.4:0," + number(integer(1, 3)) + ",6"));
    } else {
      // The first count is 1 or 2 and the last at least 2, so a range never runs backwards. It may
      // hold a single option, as 2..2 does.
      q.dimensions.push_back(vorn::studio::parse_servers(
          m, name + "=" + number(integer(1, 2)) + ".." + number(integer(2, 7)) + ":" +
                 number(integer(1, 3))));
    }
  }
  // About half the questions must also hold under growth, at the factors 1, 1.25 and 1.5. For the
  // others the default Growth has to hold at least one factor, since the last one is read below.
  q.growth = integer(0, 1) ? vorn::studio::parse_growth(m, "1..1.5", 0.25) : vorn::studio::Growth{};
  // Limits near the figures of a middle configuration, so that the answer
  // lies inside the ranges, or just beyond them.
  vorn::studio::Levels middle;
  // A level is an index into a dimension's options, not a server count: for 1..5 the middle level
  // is 2, which is 3 servers.
  for (const vorn::studio::Dimension &d : q.dimensions) middle.push_back(d.options.size() / 2);
  vorn::Model mid = vorn::studio::configured(m, q.dimensions, middle);
  // No class is named, so every class is scaled. The last factor is the heaviest load, where
  // ceilings on response time are hardest to meet, so limits set from it lie near the edge.
  vorn::studio::scale_workload(mid, std::nullopt, q.growth.factors.back());
  vorn::Result r;
  try {
    r = vorn::solve(mid);
  } catch (const vorn::Error &) {
    // The recursion drops the half-built question and draws on from the same generator, so it gets
    // new numbers and the sequence still follows from the seed. It could not end if the generator
    // were seeded again here.
    return random_question(rng, open);  // saturated in the middle: draw another
  }
  // Below 1 the limits are tighter than the middle configuration can meet, above 1 they are
  // looser. With a response time of 2, a slack of 0.8 makes the limit 1.6, so the answer needs
  // more capacity than the middle.
  const double slack = uniform(0.8, 1.25);
  std::vector<std::string> texts{"R(" + names[0] + ")<=" + number(r.classes[0].response_time * slack)};
  if (open) {
    const std::size_t k = static_cast<std::size_t>(integer(0, static_cast<int>(stations) - 1));
    // Capped at 0.95, because a utilization of 0.9 with a slack of 1.25 would give a limit of
    // 1.125, which rules nothing out.
    texts.push_back("U(" + kStations[k] + ")<=" + number(std::min(0.95, r.stations[k].utilization * slack)));
    texts.push_back("Q(" + kStations[k] + ")<=" + number(r.stations[k].queue_length * slack));
  } else {
    // Divided, not multiplied, because this target is a floor: a slack below 1 has to raise it to
    // make it tighter, as 4 / 0.8 = 5.
    texts.push_back("X>=" + number(r.classes[0].throughput / slack));
  }
  q.targets = vorn::studio::parse_targets(m, texts);
  return rq;
}

// Works on a copy of the question, so one random question can be answered by both methods without
// either call changing it for the next.
vorn::studio::SizingAnswer size_by(const RandomQuestion &rq, vorn::studio::SearchMethod method) {
  vorn::studio::SizingQuestion q = rq.question;
  q.method = method;
  return vorn::studio::size(rq.model, q);
}

// The exhaustive search looks at all configurations and serves as the reference. Even trials are
// open models and odd ones closed, so both kinds of target are covered.
TEST(Sizing, TheStaircaseFindsWhatAnExhaustiveSearchFinds) {
  std::mt19937 rng(19);
  // These counts keep the test from passing on nothing: if every trial ended unmet, no best
  // configuration would ever be compared.
  int met = 0, with_runner_up = 0;
  for (int trial = 0; trial < 120; trial++) {
    const RandomQuestion rq = random_question(rng, trial % 2 == 0);
    // A precondition of the comparison: the staircase is sure of its answer only where more
    // capacity cannot break a target that held.
    ASSERT_EQ(vorn::studio::monotone_doubt(rq.model, rq.question), "");
    const vorn::studio::SizingAnswer all = size_by(rq, vorn::studio::SearchMethod::Exhaustive);
    const vorn::studio::SizingAnswer stairs = size_by(rq, vorn::studio::SearchMethod::Staircase);
    ASSERT_EQ(all.met, stairs.met) << "trial " << trial;
    EXPECT_TRUE(stairs.proven) << stairs.unproven;
    // Skipping configurations is the point of the staircase, so it may never solve more than the
    // full search does.
    EXPECT_LE(stairs.solved, all.solved);
    if (!all.met) {
      // When nothing meets the targets there is no best to compare; both report the largest
      // configuration instead, to show how far off the targets are.
      EXPECT_EQ(all.largest->levels, stairs.largest->levels);
      continue;
    }
    met++;
    // Levels are compared as well as cost because several configurations can cost the same. Both
    // searches have to break such ties the same way, and a change to the order in one must be made
    // in the other.
    EXPECT_EQ(all.best->levels, stairs.best->levels) << "trial " << trial;
    EXPECT_EQ(all.best->cost, stairs.best->cost);
    // ASSERT, since the lines below dereference both runner-ups once the first is known to exist.
    ASSERT_EQ(all.runner_up.has_value(), stairs.runner_up.has_value()) << "trial " << trial;
    if (all.runner_up) {
      with_runner_up++;
      EXPECT_EQ(all.runner_up->levels, stairs.runner_up->levels) << "trial " << trial;
      EXPECT_EQ(all.runner_up->cost, stairs.runner_up->cost);
    }
    EXPECT_TRUE(stairs.best->meets());
    // Every step cheaper fails a target: the bindings.
    for (const vorn::studio::Binding &b : stairs.bindings) EXPECT_FALSE(b.step_down.meets());
  }
  // The limits put most answers inside the ranges, many with a runner-up.
  EXPECT_GT(met, 40);
  EXPECT_GT(with_runner_up, 10);
}

// A floor on a figure more capacity lowers (R>=, U>=, Q>=) or a ceiling on
// a throughput holds up to some configuration, not from one up: the
// staircase keeps the least configurations of the other targets that meet
// it too.  Random models with such a target beside the others, each
// compared with the exhaustive search.
TEST(Sizing, TargetsMoreCapacityBreaksAreMetAsAnExhaustiveSearchMeetsThem) {
  std::mt19937 rng(23);
  int met = 0, with_runner_up = 0, moved = 0;
  for (int trial = 0; trial < 240; trial++) {
    const bool open = trial % 2 == 0;
    RandomQuestion rq = random_question(rng, open);
    // First answered without the extra target. This shows whether any configuration meets the
    // others, and keeps the answer that the floor or ceiling may move.
    const vorn::studio::SizingAnswer free = size_by(rq, vorn::studio::SearchMethod::Exhaustive);
    if (!free.met) continue;
    // A floor or a ceiling just short of the figure of the configuration,
    // of fifty drawn at random that meet the other targets, that has the
    // most to spare: it is met, and it often rules out the answer without it.
    const std::vector<vorn::studio::Dimension> &dims = rq.question.dimensions;
    const std::string cls = rq.model.classes()[0].name;
    // The order matters: the values index texts_of further down, so the two lists must change
    // together.
    enum Bound { UtilizationFloor, ResponseFloor, SystemResponseFloor, ThroughputCeiling };
    // Even trials are open and alternate between the two floors on one station or class; odd
    // trials are closed and alternate between the system's response time and the throughput
    // ceiling. Trials 0 to 3 therefore cover the four bounds once.
    const Bound bound = open ? (trial % 4 == 0 ? UtilizationFloor : ResponseFloor)
                             : (trial % 4 == 1 ? SystemResponseFloor : ThroughputCeiling);
    // A floor is tightest at the lightest load, a throughput's ceiling at
    // the heaviest.
    const auto figure_at = [&](const vorn::studio::Levels &levels) {
      // Solves without a try block, which holds because it is called only for levels that already
      // met the targets, and a saturated configuration meets none. Floors are read at the model's
      // own load, as growth starts at factor 1.
      vorn::Model m = vorn::studio::configured(rq.model, dims, levels);
      if (bound == ThroughputCeiling)
        vorn::studio::scale_workload(m, std::nullopt, rq.question.growth.factors.back());
      const vorn::Result r = vorn::solve(m);
      // Each figure must be the one its text in texts_of names: station 0 is "s0", and class 0 is
      // the one whose name went into cls. The system's response time can be read from class 0
      // because closed models here have a single class.
      return bound == UtilizationFloor ? r.stations[0].utilization
             : bound == ThroughputCeiling ? r.classes[0].throughput
                                          : r.classes[0].response_time;
    };
    std::optional<double> spare;  // the highest floor, or the lowest ceiling
    for (int draw = 0; draw < 50; draw++) {
      vorn::studio::Levels levels;
      for (const vorn::studio::Dimension &d : dims)
        levels.push_back(std::uniform_int_distribution<std::size_t>(0, d.options.size() - 1)(rng));
      // A batch of one, so the answer wanted is the first. Configurations that fail the other
      // targets are passed over, as a bound taken from them might leave nothing that meets
      // everything.
      if (!vorn::studio::configurations_meet(rq.model, rq.question, {levels})[0]) continue;
      const double figure = figure_at(levels);
      // Of the figures 0.4, 0.6 and 0.5 a floor keeps 0.6, which rules out the other two
      // configurations; a ceiling would keep 0.4.
      if (!spare || (bound == ThroughputCeiling ? figure < *spare : figure > *spare))
        spare = figure;
    }
    if (!spare) continue;
    // The distribution leaves out its upper end, so the share is always below 1. With a share of
    // 0.995 a floor at 0.6 becomes 0.597 and a ceiling at 4 about 4.02: just loose enough for the
    // drawn configuration to meet it in spite of rounding.
    const double share = std::uniform_real_distribution<double>(0.99, 1.0)(rng);
    const std::string texts_of[] = {"U(s0)>=", "R(" + cls + ")>=", "R>=", "X(" + cls + ")<="};
    std::vector<std::string> texts;
    // The earlier targets are carried over by their text, which reads back as the same target, and
    // the new one is added to the end before the whole list is parsed again.
    for (const vorn::studio::Target &t : rq.question.targets) texts.push_back(t.text);
    texts.push_back(texts_of[bound] +
                    vorn::exact_number(bound == ThroughputCeiling ? *spare / share : *spare * share));
    rq.question.targets = vorn::studio::parse_targets(rq.model, texts);
    // A floor that capacity breaks raises no doubt by itself: it is monotone too, only in the
    // other direction.
    ASSERT_EQ(vorn::studio::monotone_doubt(rq.model, rq.question), "");
    const vorn::studio::SizingAnswer all = size_by(rq, vorn::studio::SearchMethod::Exhaustive);
    const vorn::studio::SizingAnswer stairs = size_by(rq, vorn::studio::SearchMethod::Staircase);
    ASSERT_TRUE(all.met) << "trial " << trial;  // the drawn configuration meets them
    ASSERT_TRUE(stairs.met) << "trial " << trial;
    EXPECT_TRUE(stairs.proven) << stairs.unproven;
    met++;
    // Counts the trials in which the added bound ruled out the former best.
    if (all.best->levels != free.best->levels) moved++;
    EXPECT_EQ(all.best->levels, stairs.best->levels) << "trial " << trial;
    EXPECT_EQ(all.best->cost, stairs.best->cost);
    EXPECT_TRUE(stairs.best->meets());
    ASSERT_EQ(all.runner_up.has_value(), stairs.runner_up.has_value()) << "trial " << trial;
    if (all.runner_up) {
      with_runner_up++;
      EXPECT_EQ(all.runner_up->levels, stairs.runner_up->levels) << "trial " << trial;
    }
  }
  // Many answers moved by the floor or ceiling, some with a runner-up.
  EXPECT_GT(met, 100);
  // If the bounds hardly ever changed the answer, this test would show no more than the one before
  // it, so some have to.
  EXPECT_GT(moved, 10);
  EXPECT_GT(with_runner_up, 10);
}

// The central server's response time held between limits, and an open
// station's utilization: past 2000 solves, along the staircase, the answer
// of the exhaustive search over smaller ranges.
TEST(Sizing, ABandOfTargetsIsMetAlongTheStaircaseBeyondTheSmallSpace) {
  const vorn::Model cs = central_server();
  vorn::studio::SizingQuestion q;
  // For a closed class the throughput is its jobs divided by response time plus think time, so a
  // ceiling on X acts as a floor under R. More servers help the first target and break the second.
  q.targets = vorn::studio::parse_targets(cs, {"R(users)<=1.667", "X(users)<=3.32"});
  // 50 x 50 is 2500 configurations, past the small space that is simply searched whole. With no
  // cost given a server costs 1, so one CPU and two Disk1 servers cost 3.
  q.dimensions = {vorn::studio::parse_servers(cs, "CPU=1..50"), vorn::studio::parse_servers(cs, "Disk1=1..50")};
  const vorn::studio::SizingAnswer a = vorn::studio::size(cs, q);
  ASSERT_TRUE(a.met);
  EXPECT_EQ(a.method, "staircase");
  EXPECT_EQ(a.best->levels, (vorn::studio::Levels{0, 1}));  // CPU 1 server, Disk1 2
  EXPECT_EQ(a.best->cost, 3);

  vorn::Model open("open");
  open.add_queue("CPU");
  open.add_queue("Disk");
  open.add_open("t1", 2);
  open.set_demand("CPU", "t1", 0.4);
  open.set_demand("Disk", "t1", 0.6);
  // The CPU carries 2 x 0.4 = 0.8 of work, so its utilization is 0.8 / c on c servers: at most 0.3
  // needs 3 servers, at least 0.1 allows up to 8. The disk has no target, but it carries 2 x 0.6 =
  // 1.2 and one server would saturate, which is why the answer has two.
  q.targets = vorn::studio::parse_targets(open, {"U(CPU)>=0.1", "U(CPU)<=0.3"});
  // The question is reused, so both its targets and its dimensions are replaced; indexes left over
  // from the other model would point at the wrong stations.
  q.dimensions = {vorn::studio::parse_servers(open, "CPU=1..60"), vorn::studio::parse_servers(open, "Disk=1..60")};
  const vorn::studio::SizingAnswer u = vorn::studio::size(open, q);
  ASSERT_TRUE(u.met);
  EXPECT_EQ(u.method, "staircase");
  EXPECT_EQ(u.best->levels, (vorn::studio::Levels{2, 1}));  // 0.8 / 3 per CPU server; Disk 2 servers
}

// The exhaustive search on any number of threads, or through a batch as
// a face's executor runs it, gives one answer; its progress counts every
// configuration, in order, up to the whole; an interruption stops it.
TEST(Sizing, TheExhaustiveSearchGivesOneAnswerOnAnyThreadsAndThroughABatch) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 30; trial++) {
    const RandomQuestion rq = random_question(rng, trial % 2 == 0);
    vorn::studio::SizingQuestion q = rq.question;
    q.method = vorn::studio::SearchMethod::Exhaustive;
    q.jobs = 1;
    const vorn::studio::SizingAnswer one = vorn::studio::size(rq.model, q);
    // A batch takes a list of configurations and returns one answer for each, in the same order.
    // It refers to q and the model rather than copying them, so both have to outlive the searches
    // that call it.
    const vorn::studio::MeetsBatch batch = [&](const std::vector<vorn::studio::Levels> &levels) {
      return vorn::studio::configurations_meet(rq.model, q, levels);
    };
    // The first of the others is the run through the batch; the runs on 3 and 8 threads follow,
    // and all are held against the run on one thread.
    std::vector<vorn::studio::SizingAnswer> others{vorn::studio::size(rq.model, q, batch)};
    std::vector<std::size_t> done;
    for (unsigned jobs : {3u, 8u}) {
      vorn::studio::SizingQuestion threaded = q;
      threaded.jobs = jobs;
      // The callback appends to a plain vector, so it depends on progress calls not overlapping
      // even when several threads do the solving.
      threaded.progress = [&](std::size_t d, std::size_t total) {
        EXPECT_EQ(total, one.configurations);
        done.push_back(d);
      };
      others.push_back(vorn::studio::size(rq.model, threaded));
      ASSERT_FALSE(done.empty());
      EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
      EXPECT_EQ(done.back(), one.configurations);
      // Emptied so that the next thread count is judged on its own progress and not on that of the
      // run before.
      done.clear();
    }
    for (const vorn::studio::SizingAnswer &a : others) {
      ASSERT_EQ(a.met, one.met) << "trial " << trial;
      // The number of solves must agree too: spreading the work may neither repeat a configuration
      // nor leave one out.
      EXPECT_EQ(a.solved, one.solved);
      if (!one.met) continue;
      EXPECT_EQ(a.best->levels, one.best->levels) << "trial " << trial;
      EXPECT_EQ(a.best->cost, one.best->cost);
      ASSERT_EQ(a.runner_up.has_value(), one.runner_up.has_value()) << "trial " << trial;
      if (one.runner_up) {
        EXPECT_EQ(a.runner_up->levels, one.runner_up->levels);
      }
      ASSERT_EQ(a.bindings.size(), one.bindings.size());
      // Compared position by position, so the bindings have to come in the same order whichever
      // thread finished first.
      for (std::size_t b = 0; b < a.bindings.size(); b++)
        EXPECT_EQ(a.bindings[b].step_down.levels, one.bindings[b].step_down.levels);
    }
  }
  const vorn::Model m = central_server();
  vorn::studio::SizingQuestion q;
  q.targets = vorn::studio::parse_targets(m, {"R(users)<=1.5", "U(CPU)<=0.6"});
  // The ceiling on the utilization of a closed class's station raises a doubt, so these 40 x 40 =
  // 1600 configurations are searched whole and give the threads enough work to be interrupted in.
  q.dimensions = {vorn::studio::parse_servers(m, "CPU=1..40"), vorn::studio::parse_servers(m, "Disk1=1..40")};
  q.jobs = 4;
  // Atomic, because any of the four threads may ask whether to stop.
  std::atomic<int> asked{0};
  // Says yes from the 101st question on, so the search is well under way when it is stopped. The
  // exception then has to reach the caller out of the worker threads.
  q.options.interrupted = [&] { return ++asked > 100; };
  EXPECT_THROW(vorn::studio::size(m, q), vorn::Interrupted);
}

// Two closed classes sharing a station: a faster station can cost the
// other class throughput, so the targets are not monotone; the search is
// exhaustive, or, forced along the staircase, not proven.
TEST(Sizing, TargetsNotProvenMonotoneAreSearchedExhaustively) {
  vorn::Model m("two");
  m.add_queue("A");
  m.add_queue("B");
  m.add_closed("x", 4, 1);
  m.add_closed("y", 4, 1);
  m.set_demand("A", "x", 0.5);
  m.set_demand("A", "y", 0.2);
  // Only class y visits B. More servers there bring its jobs back to A sooner, where they compete
  // with class x and can lower its throughput.
  m.set_demand("B", "y", 0.6);
  vorn::studio::SizingQuestion q;
  q.targets = vorn::studio::parse_targets(m, {"X(x)>=1.3", "R(y)<=3"});
  // 40 x 60 = 2400 configurations would be enough for the staircase by size alone. The doubt is
  // what makes the automatic choice exhaustive, and the count of solves shows that none was
  // skipped.
  q.dimensions = {vorn::studio::parse_servers(m, "A=1..40"), vorn::studio::parse_servers(m, "B=1..60")};
  EXPECT_EQ(vorn::studio::monotone_doubt(m, q),
            "with several classes sharing stations, a class can lose throughput when a "
            "station gets faster");
  const vorn::studio::SizingAnswer auto_answer = vorn::studio::size(m, q);
  EXPECT_EQ(auto_answer.method, "exhaustive");
  EXPECT_TRUE(auto_answer.proven);
  EXPECT_EQ(auto_answer.solved, 2400u);
  // Forcing the method is allowed, but the answer then admits that it is not proven and gives the
  // same reason as monotone_doubt.
  q.method = vorn::studio::SearchMethod::Staircase;
  const vorn::studio::SizingAnswer forced = vorn::studio::size(m, q);
  EXPECT_FALSE(forced.proven);
  EXPECT_EQ(forced.unproven, vorn::studio::monotone_doubt(m, q));

  vorn::Model closed = central_server();
  // The doubt is found from the model and the targets alone; this question has no dimensions yet.
  vorn::studio::SizingQuestion u;
  u.targets = vorn::studio::parse_targets(closed, {"U(CPU)<=0.5"});
  EXPECT_EQ(vorn::studio::monotone_doubt(closed, u),
            "target U(CPU)<=0.5: more servers elsewhere raise a closed class's throughput, "
            "and with it a station's load");
}

TEST(Sizing, NothingInTheRangesShowsTheTargetsAtTheLargest) {
  const vorn::Model m = central_server();
  vorn::studio::SizingQuestion q;
  q.targets = vorn::studio::parse_targets(m, {"R(users)<=0.3", "U(CPU)<=0.9"});
  q.dimensions = {vorn::studio::parse_servers(m, "CPU=1..4"), vorn::studio::parse_servers(m, "Disk1=1..2")};
  // The factors are 1, 1.5 and 2, and the targets must hold at all of them. The largest
  // configuration is 4 CPU and 2 Disk1 servers, which is levels 3 and 1.
  q.growth = vorn::studio::parse_growth(m, "1..2", 0.5);
  const vorn::studio::SizingAnswer a = vorn::studio::size(m, q);
  EXPECT_FALSE(a.met);
  ASSERT_TRUE(a.largest);
  EXPECT_EQ(a.largest->levels, (vorn::studio::Levels{3, 1}));
  EXPECT_FALSE(a.largest->targets[0].holds());
  // A target reports the load at which it comes closest to failing, or fails by most.
  EXPECT_EQ(a.largest->targets[0].factor, 2);  // tightest at the heaviest load
  EXPECT_TRUE(a.largest->targets[1].holds());
  // Each refused question starts from a copy of q, so it carries one mistake only and the message
  // can come from nothing else.
  EXPECT_EQ(cli_test::error_message<vorn::studio::SizingError>([&] {
              vorn::studio::SizingQuestion none = q;
              none.dimensions.clear();
              vorn::studio::size(m, none);
            }),
            "nothing may change: give a station's servers or its speeds to choose from");
  EXPECT_EQ(cli_test::error_message<vorn::studio::SizingError>([&] {
              vorn::studio::SizingQuestion twice = q;
              twice.dimensions.push_back(twice.dimensions[0]);
              vorn::studio::size(m, twice);
            }),
            "station \"CPU\" has its servers given twice");
  // Costs each a number, whose sum is not: every configuration would cost inf.
  EXPECT_EQ(cli_test::error_message<vorn::studio::SizingError>([&] {
              vorn::studio::SizingQuestion dear = q;
              dear.dimensions = {vorn::studio::parse_speeds(m, "CPU=1,0.5:0,1e308"),
                                 vorn::studio::parse_speeds(m, "Disk1=1,0.5:0,1e308")};
              vorn::studio::size(m, dear);
            }),
            "the dearest configuration costs more than a number holds; give the costs in a "
            "larger unit");
}

// A saturated station meets no target: an open model whose least servers
// cannot carry the load.
TEST(Sizing, ASaturatedConfigurationMeetsNothing) {
  vorn::Model m("open");
  m.add_queue("web");
  m.add_open("requests", 5);
  // 5 arrivals of 0.5 each make 2.5 servers' worth of work, so 1 or 2 servers cannot keep up and 3
  // run at about 0.83.
  m.set_demand("web", "requests", 0.5);
  vorn::studio::SizingQuestion q;
  // The limit is far above the response time on 3 servers, so saturation and not the limit decides
  // the answer.
  q.targets = vorn::studio::parse_targets(m, {"R<=100"});
  q.dimensions = {vorn::studio::parse_servers(m, "web=1..8")};
  const vorn::studio::SizingAnswer a = vorn::studio::size(m, q);
  ASSERT_TRUE(a.met);
  EXPECT_EQ(a.best->levels, vorn::studio::Levels{2});  // 3 servers: 2 would be saturated
  ASSERT_EQ(a.bindings.size(), 1u);
  // The step down to 2 servers has no figures to show, so it carries the words of its refusal in
  // their place.
  EXPECT_FALSE(a.bindings[0].step_down.refusal.empty());
}

// ---- headroom --------------------------------------------------------------

bool holds_at(const vorn::Model &m, const vorn::studio::HeadroomQuestion &q, vorn::studio::LoadKind kind,
              double load) {
  // The scans' own test of a load: it solves the model at that load and checks the targets one by
  // one, without the search of headroom(). A model that cannot be solved, such as a saturated one,
  // counts as failing its targets, the same rule that sizing follows.
  try {
    const vorn::Result r = vorn::solve(vorn::studio::at_load(m, q, kind, load), q.options);
    for (const vorn::studio::Target &t : q.targets)
      if (!vorn::studio::target_holds(t, vorn::studio::target_value(t, r))) return false;
    return true;
  } catch (const vorn::Error &) {
    return false;
  }
}

TEST(Headroom, APopulationIsTheLargestThatAFineScanFinds) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 40; trial++) {
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    vorn::Model m("random");
    m.add_queue("a");
    // A queue or a delay beside it walks every population; servers bisect.
    if (trial % 3 == 0) m.add_multiserver("b", 1 + trial % 2);
    else if (trial % 3 == 1) m.add_queue("b");
    else m.add_delay("b");
    // Every fourth trial has a second class. Its 2 jobs stay as they are, because only class 0 is
    // scaled, but they compete at station "a".
    const bool two = trial % 4 == 3;
    m.add_closed("c", 3, uniform(0, 5));
    m.set_demand("a", "c", uniform(0.1, 1));
    m.set_demand("b", "c", uniform(0.1, 1));
    if (two) {
      m.add_closed("d", 2, 1);
      m.set_demand("a", "d", uniform(0.1, 1));
    }
    vorn::studio::HeadroomQuestion q;
    q.cls = 0;
    // The narrow end of this range can leave no population that holds, so both outcomes of a.holds
    // may come up.
    const double limit = uniform(1.5, 12);
    q.targets = vorn::studio::parse_targets(m, {"R(c)<=" + std::to_string(limit), "X(c)>=0.2"});
    const vorn::studio::HeadroomAnswer a = vorn::studio::headroom(m, q);
    // Keeps the last population that holds and does not stop at the first failure, so the scan
    // makes no assumption that the loads that hold lie in one run.
    int scanned = 0;
    for (int n = 1; n <= 200; n++)
      if (holds_at(m, q, vorn::studio::LoadKind::Population, n)) scanned = n;
    // Makes sure the scan went far enough. Station "a" takes at least 0.1 per job, so 200 jobs
    // with at most 5 of think time have a response time of at least 200 x 0.1 - 5 = 15, above any
    // limit drawn.
    ASSERT_LT(scanned, 200);
    EXPECT_EQ(a.holds, scanned > 0) << "trial " << trial;
    if (scanned > 0) {
      EXPECT_EQ(a.at.load, scanned) << "trial " << trial;
    }
    // The search was ended by a target and not by the largest population it is willing to try.
    EXPECT_FALSE(a.capped);
  }
}

TEST(Headroom, ARateOrFactorIsFoundToItsResolution) {
  const vorn::Model m = vorn::studio::to_model(vorn::studio::read_model_file(example("open.json")));
  for (const auto &[cls, target] : {std::pair{std::optional<std::size_t>(0), "R(t1)<=2"},
                                    std::pair{std::optional<std::size_t>(), "U(CPU)<=0.6"}}) {
    // With a class the load is that class's own arrival rate; without one it is a factor on all
    // classes at once.
    vorn::studio::HeadroomQuestion q;
    q.cls = cls;
    q.targets = vorn::studio::parse_targets(m, {target});
    // The resolution is relative, a share of the answer, so the same setting serves small rates
    // and large factors.
    q.resolution = 1e-4;
    const vorn::studio::HeadroomAnswer a = vorn::studio::headroom(m, q);
    ASSERT_TRUE(a.holds && a.beyond);
    const vorn::studio::LoadKind kind = cls ? vorn::studio::LoadKind::ArrivalRate : vorn::studio::LoadKind::Factor;
    EXPECT_EQ(a.kind, kind);
    EXPECT_TRUE(holds_at(m, q, kind, a.at.load));
    // Twice the resolution above the answer has to fail; the exact edge may lie anywhere within
    // one resolution of it.
    EXPECT_FALSE(holds_at(m, q, kind, a.at.load * (1 + 2e-4)));
    // A scan a step of the resolution apart finds no load between that holds.
    for (double x = a.at.load; x < a.beyond->load; x += a.at.load * 1e-5)
      EXPECT_TRUE(holds_at(m, q, kind, x) || x > a.at.load) << x;
  }
}

// A target a heavier load helps (a floor on a response time or a
// utilization, a ceiling on the throughput of a class not scaled) holds
// only above some load: the answer is the top of the band where every
// target holds, as a scan finds it, or none.
TEST(Headroom, TargetsALoadHelpsLeaveTheTopOfTheBandWhereEveryTargetHolds) {
  // The table below holds references to these two models, so they have to stay alive as long as it
  // does.
  const vorn::Model cs = central_server();
  const vorn::Model open = vorn::studio::to_model(vorn::studio::read_model_file(example("open.json")));
  const struct {
    const vorn::Model &model;
    std::vector<std::string> targets;
    std::optional<std::size_t> cls;
    bool holds;
  } cases[] = {
      {cs, {"R(users)>=1", "R(users)<=2"}, 0, true},
      {cs, {"X(users)<=1"}, 0, true},  // 1 to 5 users
      {cs, {"R(users)>=3", "R(users)<=2"}, 0, false},
      {cs, {"R>=1.5", "U(CPU)<=0.6"}, std::nullopt, true},
      {open, {"U(CPU)>=0.5", "R(t1)<=5"}, 0, true},
      {open, {"X(t2)<=0.31", "R(t1)<=5"}, 0, true},  // t2 not scaled: its throughput stays 0.3
      {open, {"U(CPU)>=0.95", "R(t1)<=5"}, 0, false},
  };
  for (const auto &c : cases) {
    vorn::studio::HeadroomQuestion q;
    q.cls = c.cls;
    // Targets are parsed against the case's own model, since the same index means another class or
    // station in the other one.
    q.targets = vorn::studio::parse_targets(c.model, c.targets);
    const vorn::studio::HeadroomAnswer a = vorn::studio::headroom(c.model, q);
    const std::string name = c.targets[0];
    ASSERT_EQ(a.holds, c.holds) << name;
    // Without a load that holds there is no top of the band, so the checks below do not apply.
    if (!c.holds) continue;
    // The two loads bracket the top of the band: the answer holds and the load beyond it fails.
    // Checking the answer alone would also pass a load from the middle.
    EXPECT_TRUE(holds_at(c.model, q, a.kind, a.at.load)) << name;
    ASSERT_TRUE(a.beyond) << name;
    EXPECT_FALSE(holds_at(c.model, q, a.kind, a.beyond->load)) << name;
    // Populations are whole, so a scan can try them one by one. Rates and factors are continuous
    // and are checked a small step above the answer instead.
    if (a.kind == vorn::studio::LoadKind::Population) {
      int scanned = 0;
      for (int n = 1; n <= 200; n++)
        if (holds_at(c.model, q, a.kind, n)) scanned = n;
      EXPECT_EQ(a.at.load, scanned) << name;
    } else {
      EXPECT_FALSE(holds_at(c.model, q, a.kind, a.at.load * (1 + 2e-6))) << name;
    }
  }
  // Pins the answer to a written number as well, so a fault shared by the search and the scan
  // would still show.
  vorn::studio::HeadroomQuestion x;
  x.cls = 0;
  x.targets = vorn::studio::parse_targets(cs, {"X(users)<=1"});
  EXPECT_EQ(vorn::studio::headroom(cs, x).at.load, 5);
}

TEST(Headroom, ATargetFailingAtTheLeastLoadHasNoHeadroom) {
  const vorn::Model m = central_server();
  vorn::studio::HeadroomQuestion q;
  // No class is named, so the factor applies to the whole model, and it cannot go below the point
  // where 20 users become one: 1 / 20 = 0.05.
  q.targets = vorn::studio::parse_targets(m, {"R(users)<=0.1"});
  const vorn::studio::HeadroomAnswer all = vorn::studio::headroom(m, q);
  EXPECT_FALSE(all.holds);
  EXPECT_EQ(all.at.load, 0.05);  // every class down to one job of its 20
  q.cls = 0;
  // Each target could be met at some load, but not both at the same one: the throughput grows with
  // the users, and so does the response time that limits them.
  q.targets = vorn::studio::parse_targets(m, {"R(users)<=3", "X(users)>=4"});
  const vorn::studio::HeadroomAnswer x = vorn::studio::headroom(m, q);
  EXPECT_FALSE(x.holds);  // the throughput never reaches 4 while R holds
  // More users only help this floor, so nothing ends the climb but the cap, and the answer has to
  // say so.
  q.targets = vorn::studio::parse_targets(m, {"X(users)>=1"});
  EXPECT_TRUE(vorn::studio::headroom(m, q).capped);
}

// Every class scaled by a target that never fails stops where the largest
// closed class reaches the most a population search takes (it once
// doubled on to 2^60 times the model, each solve longer than the last).
TEST(Headroom, AFactorThatAlwaysHoldsEndsAtTheLargestPopulation) {
  const vorn::Model m = central_server();  // 20 users
  vorn::studio::HeadroomQuestion q;
  q.targets = vorn::studio::parse_targets(m, {"U(CPU)<=0.7"});
  const vorn::studio::HeadroomAnswer a = vorn::studio::headroom(m, q);
  EXPECT_TRUE(a.holds);
  EXPECT_TRUE(a.capped);
  // The cap is on the population, so the factor stops at the cap divided by the model's 20 users.
  EXPECT_EQ(a.at.load, vorn::studio::kMaxHeadroomPopulation / 20);
  // Bounds the number of solves and not the time, which would depend on the machine. Doubling
  // reaches the cap in a small number of steps, which leaves room for the rest of the search.
  EXPECT_LT(a.solves, 40u);
}

// ---- the command -----------------------------------------------------------

TEST(CapacityCommand, StatusOneWhenNothingMeetsTheTargets) {
  // The exit status tells a script three things apart: 0 for an answer, 1 for targets that cannot
  // be met, 2 for a request that cannot be read. An unmet target is still a result, so its report
  // goes to standard output, while a refusal goes to standard error.
  const std::string cs = example("central-server.json");
  const cli_test::Outcome met =
      cli_test::vorn({"size", cs, "-t", "R(users)<=2", "--servers", "CPU=1..4", "--servers",
                      "Disk1=1..4", "--growth", "1..1.8"});
  EXPECT_EQ(met.status, 0) << met.err;
  // Servers without a cost count 1 each, so two and two make the least cost of 4.
  EXPECT_NE(met.out.find("Least cost 4: CPU 2 servers, Disk1 2 servers"), std::string::npos)
      << met.out;
  const cli_test::Outcome unmet =
      cli_test::vorn({"size", cs, "-t", "R(users)<=0.3", "--servers", "CPU=1..4"});
  EXPECT_EQ(unmet.status, 1);
  EXPECT_NE(unmet.out.find("No configuration in the ranges meets every target"), std::string::npos);
  const cli_test::Outcome bad = cli_test::vorn({"size", cs, "-t", "R(user)<=2", "--servers", "CPU=1..4"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "vorn: target \"R(user)<=2\": no class \"user\" in the model\n");
  const cli_test::Outcome room = cli_test::vorn({"headroom", cs, "-t", "R(users)<=0.1"});
  EXPECT_EQ(room.status, 1);
  const cli_test::Outcome no_class =
      cli_test::vorn({"headroom", cs, "-t", "R(users)<=2", "--class", "bots"});
  EXPECT_EQ(no_class.status, 2);
  EXPECT_EQ(no_class.err, "vorn: --class: no class \"bots\" in " + cs + "\n");
}

// --jobs spreads an exhaustive search over threads; the report is the
// same, and a count of none is refused.
TEST(CapacityCommand, JobsSolveTheExhaustiveSearchOnThreadsWithOneReport) {
  const std::string cs = example("central-server.json");
  // 30 x 30 = 900 configurations, and a utilization ceiling on a closed model, so the search is
  // exhaustive without being asked to be.
  const std::vector<std::string> args{"size", cs, "-t", "R(users)<=1.5", "-t", "U(CPU)<=0.6",
                                      "--servers", "CPU=1..30", "--servers", "Disk1=1..30",
                                      "--growth", "1..1.5", "--format", "json"};
  // The run without --jobs is the reference for the others.
  const cli_test::Outcome all = cli_test::vorn(args);
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("\"exhaustive\""), std::string::npos) << all.out;
  for (const char *jobs : {"1", "3"}) {
    std::vector<std::string> with = args;
    with.insert(with.end(), {"--jobs", jobs});
    const cli_test::Outcome o = cli_test::vorn(with);
    EXPECT_EQ(o.status, 0) << o.err;
    // Byte for byte the same, so the report cannot mention the number of threads or the time
    // taken.
    EXPECT_EQ(o.out, all.out) << jobs;
    EXPECT_EQ(o.err, "");  // no bar where standard error is no terminal
  }
  std::vector<std::string> none = args;
  none.insert(none.end(), {"-j", "0"});
  EXPECT_EQ(cli_test::vorn(none).status, 2);
}

// An option that took all the words after it would swallow the model file as one more target or
// range. Taking one value each leaves the file free to stand anywhere, and repeating the option
// gives further values.
TEST(CapacityCommand, EachListOptionTakesOneValueSoTheModelFileMayFollowIt) {
  const std::string cs = example("central-server.json");
  // The usual order, file first, gives the report that the other orders have to match.
  const cli_test::Outcome in_order =
      cli_test::vorn({"size", cs, "-t", "R(users)<=2", "--servers", "CPU=1..4"});
  ASSERT_EQ(in_order.status, 0) << in_order.err;
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"size", "-t", "R(users)<=2", cs, "--servers", "CPU=1..4"},
           {"size", "--servers", "CPU=1..4", cs, "-t", "R(users)<=2"}}) {
    const cli_test::Outcome o = cli_test::vorn(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, in_order.out);
  }
  const cli_test::Outcome room = cli_test::vorn({"headroom", "-t", "R(users)<=2", cs});
  EXPECT_EQ(room.status, 0) << room.err;
}

TEST(CapacityCommand, APopulationIsWholeAndAResolutionOutOfRangeSaysWhatItTakes) {
  const std::string cs = example("central-server.json");
  // No number of users reaches this throughput, so the search climbs to its cap. The report must
  // write that population out in full, as 1000000, and not in exponent form.
  const cli_test::Outcome far =
      cli_test::vorn({"headroom", cs, "-t", "X(users)>=100", "--class", "users"});
  EXPECT_EQ(far.status, 1);
  EXPECT_EQ(far.out.rfind("No population meets every target (now 20); with users at 1000000:\n",
                          0),
            0u)
      << far.out;
  // A resolution of 0 could never be reached by halving an interval, so it is refused before the
  // search begins, with the range that is accepted. Searching backwards from position 0 and
  // finding 0 checks that the message begins with this text.
  const cli_test::Outcome zero =
      cli_test::vorn({"headroom", cs, "-t", "U(CPU)<=0.5", "--resolution", "0"});
  EXPECT_EQ(zero.status, 2);
  EXPECT_EQ(zero.err.rfind("vorn: --resolution: a share of the answer from 1e-15 to 0.5, not 0", 0),
            0u)
      << zero.err;
}

}  // namespace
