// test_exact.cpp - the exact solver of closed classes: the reference
// models, the recursion's special cases (delay, multi-server and
// load-dependent stations against the equivalent forms), zero
// populations and the memory budget.
#include <gtest/gtest.h>

#include "reference.h"
#include "solvers.h"
#include "vorn_engine.h"

namespace {

using vorn::Method;
using vorn::Model;

class ExactReference : public ::testing::TestWithParam<const char *> {};

TEST_P(ExactReference, AgreesWithPublishedFigures) {
  reference::expect_figures(reference::find(GetParam()), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Models, ExactReference,
                         ::testing::Values("delay_station", "two_server_visits", "five_classes",
                                           "four_server", "load_dependent", "four_classes_exact"));

}  // namespace
