// test_parameters.cpp - the table of what-if parameters: every row found
// by its word, the names each takes checked against the model, the value
// each applies where it says, the texts its columns fill in, and which
// pairs of what-ifs set the same thing.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "cli_support.h"
#include "document/engine_model.h"
#include "document/json_format.h"
#include "whatif/parameters.h"

namespace {

using cli_test::example;
using vorn::studio::Parameter;

vorn::Model model_of(const char *name) {
  return vorn::studio::to_model(vorn::studio::read_model_file(example(name)));
}

// An action that throws nothing gives "", which differs from the messages expected below and so
// fails the case. An exception of another type is not caught here and fails the test that called.
std::string refusal(const std::function<void()> &action) {
  try {
    action();
  } catch (const vorn::studio::SweepError &e) {
    return e.what();
  }
  return "";
}

TEST(ParameterTable, EveryRowIsFoundByItsWordAndWordsAreDistinct) {
  // insert().second is false when the word is already in the set, so the two sets find a word or a
  // CSV name shared by two rows.
  std::set<std::string> words, csv;
  for (const vorn::studio::ParameterRow &row : vorn::studio::parameter_rows()) {
    EXPECT_TRUE(words.insert(row.word).second) << row.word;
    EXPECT_TRUE(csv.insert(row.csv).second) << row.csv;
    // This is an assertion and not an expectation because the next line dereferences the pointer;
    // an unknown word gives nullptr, as "speed" shows below.
    ASSERT_NE(vorn::studio::row_named(row.word), nullptr);
    EXPECT_EQ(vorn::studio::row_named(row.word)->parameter, row.parameter);
    // The addresses are compared, not the contents: looking a row up by parameter and by word must
    // lead to the same entry of the table.
    EXPECT_EQ(&vorn::studio::row_of(row.parameter), vorn::studio::row_named(row.word));
    EXPECT_NE(row.apply, nullptr);
  }
  EXPECT_EQ(vorn::studio::row_named("speed"), nullptr);
  EXPECT_EQ(vorn::studio::parameter_words(),
            "population, arrival rate, servers, service time, demand, mix, think time, "
            "population factor, arrival rate factor or demand factor");
}

// Each row applied to a model changes what it names and nothing else.
TEST(ParameterTable, EachRowAppliesItsValueWhereItSays) {
  const vorn::Model three = model_of("three-class.json");  // stations n0..n3, classes a, b, c
  const vorn::Model open = model_of("open.json");
  // Only a mix uses second and total. At 3/7 of a total of 7, class a gets 3 customers and c the
  // other 4, and the reader folds both into one number, 3 * 10 + 4 = 34, so a wrong share on
  // either side shows. The factor rows expect the scaled value: b's population of 3 doubles to 6,
  // and c's demand at n1 of 0.45 to 0.9.
  const struct {
    const vorn::Model *model;
    Parameter parameter;
    const char *cls, *station, *second;
    double total, value;
    // Reads from the changed model the one number the row is meant to set. The rate factor's
    // reader halves the doubled rate again, so that it can be compared with the rate in the
    // original model.
    std::function<double(const vorn::Model &)> read;
    double expected;
  } cases[] = {
      {&three, Parameter::Population, "c", "", "", 0, 7,
       [](const vorn::Model &m) { return m.classes()[2].population; }, 7},
      {&open, Parameter::ArrivalRate, "t2", "", "", 0, 0.25,
       [](const vorn::Model &m) { return m.classes()[1].arrival_rate; }, 0.25},
      {&three, Parameter::Servers, "", "n2", "", 0, 3,
       [](const vorn::Model &m) { return m.stations()[2].servers; }, 3},
      {&three, Parameter::ServiceTime, "b", "n1", "", 0, 0.5,
       [](const vorn::Model &m) { return m.service_time(1, 1); }, 0.5},
      {&three, Parameter::Demand, "b", "n1", "", 0, 0.75,
       [](const vorn::Model &m) { return m.demand(1, 1); }, 0.75},
      {&three, Parameter::Mix, "a", "", "c", 7, 3.0 / 7,
       [](const vorn::Model &m) { return m.classes()[0].population * 10 + m.classes()[2].population; },
       34},
      {&three, Parameter::ThinkTime, "c", "", "", 0, 9,
       [](const vorn::Model &m) { return m.classes()[2].think_time; }, 9},
      {&three, Parameter::PopulationFactor, "", "", "", 0, 2,
       [](const vorn::Model &m) { return m.classes()[1].population; }, 6},
      {&open, Parameter::ArrivalRateFactor, "", "", "", 0, 2,
       [](const vorn::Model &m) { return m.classes()[0].arrival_rate / 2; },
       open.classes()[0].arrival_rate},
      {&three, Parameter::DemandFactor, "", "n1", "", 0, 2,
       [](const vorn::Model &m) { return m.demand(1, 2); }, 0.9},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(vorn::studio::row_of(c.parameter).word);
    // Names are turned into a what-if first and the value is applied after that. at_value returns
    // a model of its own and the source is const, so the cases can share two models without one
    // seeing another's change.
    const vorn::studio::WhatIf w = vorn::studio::what_if_of(*c.model, c.parameter, c.cls, c.station, c.second,
                                            c.total);
    // The comparison allows a few units in the last place, since factors and the 3/7 share pass
    // through floating-point arithmetic.
    EXPECT_DOUBLE_EQ(c.read(vorn::studio::at_value(*c.model, w, c.value)), c.expected);
  }
}

TEST(ParameterTable, NamesAreCheckedAgainstTheModelInTheRowsWords) {
  const vorn::Model three = model_of("three-class.json");
  const vorn::Model open = model_of("open.json");
  // Two stages of checking are covered. what_if_of refuses names that do not fit the model: a
  // class of the wrong kind, a mix of a class with itself, a total such as 2.5, or a factor with
  // no class to scale. check_value needs no model and refuses the number: 3e9 servers exceed
  // 2147483647, the largest 32-bit signed integer, and the message repeats the word it was given,
  // "--to" or "--from".
  const struct {
    std::function<void()> ask;
    const char *message;
  } cases[] = {
      {[&] { vorn::studio::what_if_of(open, Parameter::Population, "t1", ""); },
       "a population what-if is of a closed class, but \"t1\" is open"},
      {[&] { vorn::studio::what_if_of(three, Parameter::ArrivalRate, "a", ""); },
       "an arrival-rate what-if is of an open class, but \"a\" is closed"},
      {[&] { vorn::studio::what_if_of(open, Parameter::ThinkTime, "t1", ""); },
       "a think-time what-if is of a closed class, but \"t1\" is open"},
      {[&] { vorn::studio::what_if_of(three, Parameter::Mix, "a", "", "a", 4); },
       "a mix needs two different classes, not \"a\" twice"},
      {[&] { vorn::studio::what_if_of(three, Parameter::Mix, "a", "", "b", 2.5); },
       "the total of a mix is a whole number of at least 1, not 2.5"},
      {[&] { vorn::studio::what_if_of(open, Parameter::PopulationFactor, "", ""); },
       "the model has no closed class to scale"},
      {[&] { vorn::studio::what_if_of(three, Parameter::ArrivalRateFactor, "", ""); },
       "the model has no open class to scale"},
      {[&] { vorn::studio::check_value(Parameter::Servers, "--to", 3e9); },
       "servers are at most 2147483647: --to 3e+09"},
      {[&] { vorn::studio::check_value(Parameter::Mix, "--from", -0.5); }, "β runs from 0 to 1: --from -0.5"},
  };
  for (const auto &c : cases) EXPECT_EQ(refusal(c.ask), c.message);
}

// The same kind of template serves what-ifs with different names: the mix fills in two classes and
// its total, the demand a class and a station, and the demand factor a station alone, since it has
// no class.
TEST(ParameterTable, TextsAreFilledWithTheNamesTheWhatIfHas) {
  const vorn::Model three = model_of("three-class.json");
  const vorn::studio::WhatIf mix = vorn::studio::what_if_of(three, Parameter::Mix, "a", "", "c", 7);
  EXPECT_EQ(vorn::studio::filled(vorn::studio::row_of(Parameter::Mix).subject_text, three, mix),
            "mix of classes \"a\" and \"c\" at a total of 7");
  const vorn::studio::WhatIf demand = vorn::studio::what_if_of(three, Parameter::Demand, "b", "n1");
  EXPECT_EQ(vorn::studio::filled(vorn::studio::row_of(Parameter::Demand).subject_text, three, demand),
            "demand of class \"b\" at station \"n1\"");
  const vorn::studio::WhatIf factor = vorn::studio::what_if_of(three, Parameter::DemandFactor, "", "n1");
  EXPECT_EQ(vorn::studio::filled(vorn::studio::row_of(Parameter::DemandFactor).axis, three, factor),
            "Every demand at \"n1\" times");
}

TEST(ParameterTable, TwoWhatIfsSetTheSameThingWhereTheirNamesMeet) {
  const vorn::Model three = model_of("three-class.json");
  // The defaults let a row of the table give only the names its parameter uses; the total matters
  // to a mix alone. The names go through what_if_of, so a misspelt one throws here instead of
  // comparing as different.
  const auto w = [&](Parameter p, const char *cls, const char *station = "",
                     const char *second = "", double total = 0) {
    return vorn::studio::what_if_of(three, p, cls, station, second, total);
  };
  // A mix sets the populations of both its classes, so the mix of a and c meets a population
  // what-if of c but not one of b. Sharing a class is not enough: the think time of a and a mix
  // with a set different things. Nor is sharing a station, as servers and a demand factor at n1
  // show.
  const struct {
    vorn::studio::WhatIf a, b;
    bool same;
  } cases[] = {
      {w(Parameter::Population, "a"), w(Parameter::Population, "a"), true},
      {w(Parameter::Population, "a"), w(Parameter::Population, "c"), false},
      {w(Parameter::Mix, "a", "", "c", 7), w(Parameter::Population, "c"), true},
      {w(Parameter::Population, "b"), w(Parameter::Mix, "a", "", "c", 7), false},
      {w(Parameter::ThinkTime, "a"), w(Parameter::Mix, "a", "", "c", 7), false},
      {w(Parameter::Servers, "", "n1"), w(Parameter::Servers, "", "n1"), true},
      {w(Parameter::Servers, "", "n1"), w(Parameter::Servers, "", "n2"), false},
      {w(Parameter::ServiceTime, "a", "n1"), w(Parameter::ServiceTime, "a", "n2"), false},
      {w(Parameter::DemandFactor, "", "n1"), w(Parameter::DemandFactor, "", "n1"), true},
      {w(Parameter::PopulationFactor, ""), w(Parameter::PopulationFactor, ""), true},
      // A demand is visits x service time: both set the service time.
      {w(Parameter::ServiceTime, "a", "n1"), w(Parameter::Demand, "a", "n1"), true},
      {w(Parameter::ServiceTime, "a", "n1"), w(Parameter::Demand, "b", "n1"), false},
      {w(Parameter::Demand, "a", "n1"), w(Parameter::Demand, "a", "n2"), false},
      // A factor sets every class's at its station, or every population.
      {w(Parameter::DemandFactor, "", "n1"), w(Parameter::Demand, "b", "n1"), true},
      {w(Parameter::DemandFactor, "", "n1"), w(Parameter::ServiceTime, "c", "n1"), true},
      {w(Parameter::DemandFactor, "", "n1"), w(Parameter::ServiceTime, "c", "n2"), false},
      {w(Parameter::DemandFactor, "", "n1"), w(Parameter::Servers, "", "n1"), false},
      {w(Parameter::PopulationFactor, ""), w(Parameter::Population, "b"), true},
      {w(Parameter::PopulationFactor, ""), w(Parameter::Mix, "a", "", "c", 7), true},
      {w(Parameter::PopulationFactor, ""), w(Parameter::ThinkTime, "a"), false},
  };
  // Each pair is asked both ways round, because the answer must not depend on which what-if comes
  // first while many rows mix two different parameters.
  for (const auto &c : cases) {
    EXPECT_EQ(vorn::studio::set_the_same(c.a, c.b), c.same);
    EXPECT_EQ(vorn::studio::set_the_same(c.b, c.a), c.same);
  }
}

}  // namespace
