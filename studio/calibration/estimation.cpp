// estimation.cpp - the moments of each block of consecutive intervals
// (the normal form of each station's problem) computed once; the fit of
// all the data and of every resample are sums of them, so that a resample
// costs the same for a thousand intervals or a million.
#include "calibration/estimation.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <stdexcept>

#include "calibration/least_squares.h"
#include "calibration/parallel.h"
#include "text/table.h"

namespace vorn::inline v2::studio {

// Estimates the demand of each class at each station from measured throughputs and busy servers,
// with an interval around each figure. estimate_demands first refuses data that cannot settle the
// unknowns, then cuts the intervals into blocks and stores each block's sums of products. Adding
// up all the blocks gives the fit; adding up blocks drawn at random with repeats gives one refit
// per resample, and the spread of those refits becomes the standard error and the limits. With a
// background term, unknown 0 is that term and the classes follow it, an order that the checks, the
// fit and the final unpacking share.
const char *method_words(EstimationMethod method) {
  return method == EstimationMethod::DemandLaw ? "the service demand law"
                                               : "non-negative least squares";
}

namespace {

using Series = const std::vector<double> *;

// Four running sums, so that the additions need not wait for one another.
double dot(const double *a, const double *b, std::size_t n) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  // The up to three items left over go to the first sum: for n = 10 the loop above takes items 0
  // to 7 and this one takes 8 and 9.
  for (; i < n; i++) s0 += a[i] * b[i];
  return (s0 + s1) + (s2 + s3);
}

double sum(const std::vector<double> &v) { return std::accumulate(v.begin(), v.end(), 0.0); }
// Needs a non-empty vector, since 0 / 0 would give NaN.
double mean(const std::vector<double> &v) { return sum(v) / static_cast<double>(v.size()); }

std::string unknowns_text(std::size_t classes, bool background) {
  return std::to_string(classes) + (classes == 1 ? " class" : " classes") +
         (background ? " and a background term" : "");
}

void check_interval_count(const Measurements &data, bool background, std::size_t unknowns,
                          std::vector<std::string> &warnings) {
  const std::size_t n = data.intervals();
  const std::string what = std::to_string(unknowns) + " unknowns per station (" +
                           unknowns_text(data.classes.size(), background) + ")";
  // Fewer intervals than unknowns leave many solutions that fit equally well, so this is an error:
  // two classes and a background term are 3 unknowns, and 2 intervals are refused.
  if (n < unknowns)
    throw CalibrationError(data.source + ": " + std::to_string(n) +
                           (n == 1 ? " interval" : " intervals") + " for " + what +
                           ": calibration needs at least as many intervals as unknowns, and many "
                           "more to be sure of them");
  if (unknowns > 1 && n < kFewIntervalsPerUnknown * unknowns)
    warnings.push_back("only " + std::to_string(n) + " intervals for " + what +
                       ": the demands' intervals are rough");
}

// A class that never completes anything has a column of zeros, which any demand would fit. The
// check also keeps the total throughput that calibrated_class divides by from being 0, so it has
// to run first.
void check_classes_at_work(const Measurements &data) {
  for (const MeasuredClass &c : data.classes)
    if (sum(c.throughput) == 0)
      throw CalibrationError(data.source + ": X(" + c.name +
                             ") is 0 in every interval: nothing shows its demands");
}

// The class whose throughput moves most with that of class `c`.
std::size_t partner(const std::vector<double> &correlation, std::size_t n, std::size_t c) {
  // Starts from a class other than c, so there must be at least two. The sign is ignored (-0.9
  // beats 0.5), and on a tie the lower index stays.
  std::size_t best = c == 0 ? 1 : 0;
  for (std::size_t d = 0; d < n; d++)
    if (d != c && std::abs(correlation[c * n + d]) > std::abs(correlation[c * n + best])) best = d;
  return best;
}

// Classes whose throughputs move together cannot be told apart: refused
// where a class's throughput is (almost) a combination of the others' and
// of a constant, warned where it is largely one.
void check_separation(const Measurements &data, bool background,
                      std::vector<std::string> &warnings) {
  const std::size_t n = data.intervals();
  std::vector<std::size_t> varying;
  std::vector<std::vector<double>> centred;
  std::vector<std::string> constant;
  for (std::size_t c = 0; c < data.classes.size(); c++) {
    const MeasuredClass &cls = data.classes[c];
    const double m = mean(cls.throughput);
    std::vector<double> d(n);
    for (std::size_t t = 0; t < n; t++) d[t] = cls.throughput[t] - m;
    // The standard deviation is compared with the mean, so the test does not depend on the unit:
    // with a mean of 100, a deviation up to 1e-10 counts as constant. Such a class must stay out
    // of the correlations below, which would divide by its near-zero variance.
    if (std::sqrt(dot(d.data(), d.data(), n) / n) <= 1e-12 * std::abs(m)) {
      // A constant throughput is a multiple of the background term's column of ones, so the fit
      // could shift load freely between the two.
      if (background)
        throw CalibrationError(data.source + ": X(" + cls.name +
                               ") is the same in every interval: its demands cannot be told "
                               "from the background term; leave the term out, or measure "
                               "intervals where it varies");
      constant.push_back(cls.name);
      continue;
    }
    varying.push_back(c);
    centred.push_back(std::move(d));
  }
  // Two constant columns are multiples of each other: with X = 2 and X = 5 throughout, the data
  // fix 2 D1 + 5 D2 but neither demand. One constant class without a background term is accepted.
  if (constant.size() > 1)
    throw CalibrationError(data.source + ": X(" + constant[0] + ") and X(" + constant[1] +
                           ") are each the same in every interval: the data cannot separate "
                           "their demands; measure intervals where their mix varies, or merge "
                           "the two classes");
  const std::size_t v = varying.size();
  if (v < 2) return;
  std::vector<double> correlation(v * v);
  for (std::size_t i = 0; i < v; i++)
    for (std::size_t j = i; j < v; j++) {
      const double r = dot(centred[i].data(), centred[j].data(), n) /
                       std::sqrt(dot(centred[i].data(), centred[i].data(), n) *
                                 dot(centred[j].data(), centred[j].data(), n));
      // The diagonal is set to exactly 1, free of rounding, and r is mirrored, so each pair is
      // computed once.
      correlation[i * v + j] = correlation[j * v + i] = i == j ? 1 : r;
    }
  const auto name = [&](std::size_t i) { return "X(" + data.classes[varying[i]].name + ")"; };
  const auto moves_with = [&](std::size_t i, std::size_t j, const std::string &explained) {
    return name(i) + " moves with " + name(j) + " (correlation " +
           readable(correlation[i * v + j]) + explained + ")";
  };
  const std::string refusal = ": the data cannot separate their demands; measure intervals "
                              "where their mix varies, or merge the two classes";
  // The diagonal of an inverted correlation matrix holds the variance inflation factors, 1 / (1 -
  // R²), where R² is the share of a class's variation that the other classes explain. This catches
  // a class that is a mix of several others even when no single pair correlates strongly.
  const std::optional<std::vector<double>> inflation =
      inverse_diagonal(correlation, v, 1 / (kRefusedInflation * kRefusedInflation));
  // Without an inverse there are no factors to rank by, so the message names the class with the
  // strongest single correlation and its partner.
  if (!inflation) {
    std::size_t worst = 0;
    for (std::size_t i = 0; i < v; i++)
      if (std::abs(correlation[i * v + partner(correlation, v, i)]) >
          std::abs(correlation[worst * v + partner(correlation, v, worst)]))
        worst = i;
    throw CalibrationError(data.source + ": " +
                           moves_with(worst, partner(correlation, v, worst), "") + refusal);
  }
  const std::size_t worst =
      std::max_element(inflation->begin(), inflation->end()) - inflation->begin();
  // Turns an inflation factor back into the share explained: a factor of 10 gives 1 - 1 / 10 =
  // 0.9.
  const auto explained = [&](std::size_t i) {
    return "; " + readable(1 - 1 / (*inflation)[i]) + " of it explained by the others'";
  };
  if ((*inflation)[worst] >= kRefusedInflation)
    throw CalibrationError(data.source + ": " +
                           moves_with(worst, partner(correlation, v, worst), explained(worst)) +
                           refusal);
  for (std::size_t i = 0; i < v; i++)
    if ((*inflation)[i] >= kWarnedInflation)
      warnings.push_back(moves_with(i, partner(correlation, v, i), explained(i)) +
                         ": its demands are poorly separated, as their intervals show");
}

// Intervals per block: about the cube root of their number (long enough
// to keep the dependence of neighbouring intervals within it), and enough
// that there are at most kMostBlocks.
std::size_t block_length(std::size_t intervals) {
  const auto root = static_cast<std::size_t>(std::llround(std::cbrt(static_cast<double>(intervals))));
  // The last term divides rounding up, so the number of blocks cannot exceed kMostBlocks. For 1000
  // intervals the root is 10, which gives 100 blocks unless kMostBlocks asks for longer ones.
  return std::max({std::size_t{1}, root, (intervals + kMostBlocks - 1) / kMostBlocks});
}

// Each block's normal form: G (unknowns x unknowns) and H (unknowns x
// stations), G_ij = sum of left_i right_j and H_ik = sum of left_i busy_k
// over its intervals.  For least squares left and right are the same
// columns; for the demand law left is a column of ones.
struct Moments {
  std::size_t unknowns = 0, stations = 0, blocks = 0, block = 1;
  // Within a block, G_ij is at i * unknowns + j and H_ik at i * stations + k, so the values of one
  // station are a column of H, not a run.
  std::vector<double> gram, cross;  // per block, one after another

  const double *gram_of(std::size_t b) const { return &gram[b * unknowns * unknowns]; }
  const double *cross_of(std::size_t b) const { return &cross[b * unknowns * stations]; }
};

Moments block_moments(const Measurements &data, const std::vector<Series> &left,
                      const std::vector<Series> &right, std::size_t block, unsigned jobs,
                      Executor *executor) {
  Moments m;
  const std::size_t n = data.intervals();
  m.unknowns = right.size();
  m.stations = data.stations.size();
  m.block = block;
  // Rounds up, so the last block may be shorter: 1003 intervals in blocks of 10 make 101 blocks,
  // the last with 3 intervals.
  m.blocks = (n + block - 1) / block;
  const std::size_t p = m.unknowns, k = m.stations;
  m.gram.assign(m.blocks * p * p, 0);
  m.cross.assign(m.blocks * p * k, 0);
  // Compares the column pointers, not their values. With the same columns on both sides, half of G
  // is computed and mirrored. The mirrored write below also happens when the sides differ, which
  // is right only because the demand law has a single unknown, where both indices name the same
  // element; two different sides with more unknowns would overwrite each other.
  const bool symmetric = left == right;
  // Each block writes to its own slice of arrays sized beforehand, so the ranges need no lock and
  // the result does not depend on how they are split.
  for_ranges(
      m.blocks, jobs,
      [&](std::size_t first, std::size_t last) {
        for (std::size_t b = first; b < last; b++) {
          const std::size_t start = b * block, length = std::min(block, n - start);
          double *g = &m.gram[b * p * p];
          double *h = &m.cross[b * p * k];
          for (std::size_t i = 0; i < p; i++) {
            const double *l = left[i]->data() + start;
            for (std::size_t j = symmetric ? i : 0; j < p; j++)
              g[i * p + j] = g[j * p + i] = dot(l, right[j]->data() + start, length);
            for (std::size_t s = 0; s < k; s++)
              h[i * k + s] = dot(l, data.stations[s].busy.data() + start, length);
          }
        }
      },
      executor);
  return m;
}

// The sums of the blocks drawn (each as often as it was drawn).
void sum_blocks(const Moments &m, const std::vector<std::size_t> &draws, std::vector<double> &gram,
                std::vector<double> &cross) {
  // Clears what an earlier resample left, as callers pass the same two vectors again and again.
  gram.assign(m.unknowns * m.unknowns, 0);
  cross.assign(m.unknowns * m.stations, 0);
  for (std::size_t b : draws) {
    const double *g = m.gram_of(b), *h = m.cross_of(b);
    for (std::size_t i = 0; i < gram.size(); i++) gram[i] += g[i];
    for (std::size_t i = 0; i < cross.size(); i++) cross[i] += h[i];
  }
}

// Every station's unknowns from summed moments: h / G for the demand law,
// non-negative least squares otherwise; `start` the fit to begin from.
std::vector<std::vector<double>> fit_stations(EstimationMethod method, const Moments &m,
                                              const std::vector<double> &gram,
                                              const std::vector<double> &cross,
                                              NonnegativeLeastSquares *solver,
                                              const std::vector<std::vector<double>> *start) {
  const std::size_t p = m.unknowns, k = m.stations;
  std::vector<std::vector<double>> fits(k);
  std::vector<double> moments(p);
  for (std::size_t s = 0; s < k; s++) {
    // Gathers column s of H, the right-hand side of this station's equations; G is the same for
    // all stations, as they share the throughputs.
    for (std::size_t i = 0; i < p; i++) moments[i] = cross[i * k + s];
    // Here G is the sum of X and H the sum of busy servers, so the demand is their ratio: busy 0.4
    // and 0.6 with X 2 and 3 gives 1.0 / 5 = 0.2. A resample may draw only blocks where the class
    // was idle; its G is 0 and its demand is taken as 0 instead of dividing.
    if (method == EstimationMethod::DemandLaw)
      fits[s] = {gram[0] > 0 ? moments[0] / gram[0] : 0};
    else
      fits[s] = solver->solve(gram, moments, start ? &(*start)[s] : nullptr);
  }
  return fits;
}

// The value at share q of the sorted values, between neighbours.
double quantile(const std::vector<double> &sorted, double q) {
  // For 5 values and q = 0.9 the position is 3.6, so the result lies 0.6 of the way from sorted[3]
  // to sorted[4]. The upper index is capped, so that q = 1 reads the last value and not past it.
  // The vector must not be empty.
  const double at = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(at));
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (at - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

Estimate estimate_of(double value, std::vector<double> replicates, double confidence) {
  const double nan = std::nan("");
  // A spread needs at least two replicates; with fewer, the value is still returned and its error
  // and limits are NaN.
  if (replicates.size() < 2) return {value, nan, nan, nan};
  const double m = mean(replicates);
  double squares = 0;
  for (double r : replicates) squares += (r - m) * (r - m);
  std::sort(replicates.begin(), replicates.end());
  // Splits what the confidence leaves out evenly between both ends: 0.95 reads the limits at
  // shares 0.025 and 0.975. The value comes from all the data and not from the replicates, so it
  // need not be the middle of its interval.
  const double tail = (1 - confidence) / 2;
  return {value, std::sqrt(squares / static_cast<double>(replicates.size() - 1)),
          quantile(replicates, tail), quantile(replicates, 1 - tail)};
}

// Each resample's blocks, drawn in order from one generator, so that the
// resamples are the same whatever the threads.
std::vector<std::vector<std::size_t>> resample_draws(std::size_t blocks, std::size_t resamples,
                                                     std::uint64_t seed) {
  // The standard fixes this generator's output for a given seed, and the plain remainder keeps the
  // draws the same across standard libraries, which a library distribution would not promise.
  // There must be at least one block. Each resample draws as many blocks as the data have, the
  // shorter last one as likely as the others.
  std::mt19937_64 generator(seed);
  std::vector<std::vector<std::size_t>> draws(resamples, std::vector<std::size_t>(blocks));
  for (auto &draw : draws)
    for (std::size_t &b : draw) b = static_cast<std::size_t>(generator() % blocks);
  return draws;
}

// A closed class's think time by the response-time law over the intervals
// where it worked: Z = sum (N - X R) / sum X.
CalibratedClass calibrated_class(const Measurements &data, const MeasuredClass &c,
                                 std::vector<std::string> &warnings) {
  CalibratedClass out;
  out.name = c.name;
  out.throughput = mean(c.throughput);
  out.closed = c.closed();
  if (!out.closed) {
    // Without a measured arrival rate the throughput stands in for it, which holds when about as
    // much work leaves as arrives over the measurement.
    out.arrival_rate = c.arrival_rate ? mean(*c.arrival_rate) : out.throughput;
    return out;
  }
  if (!c.response)
    throw CalibrationError(data.source + ": N(" + c.name + ") without R(" + c.name +
                           "): a closed class's think time comes from its response time by the "
                           "response-time law, Z = N / X - R");
  out.population = mean(*c.population);
  double thinking = 0, throughput = 0;
  for (std::size_t t = 0; t < data.intervals(); t++) {
    // An idle interval would add its population to the numerator and nothing to the denominator,
    // and so inflate the think time. For N = 10 with X = 2, R = 4 and then X = 3, R = 1, the sums
    // are 2 + 7 = 9 and 5, so Z = 1.8. The mean population above still covers every interval.
    if (c.throughput[t] == 0) continue;
    thinking += (*c.population)[t] - c.throughput[t] * (*c.response)[t];
    throughput += c.throughput[t];
  }
  out.think_time = thinking / throughput;
  if (out.think_time < 0) {
    warnings.push_back("N(" + c.name + ") is below X(" + c.name + ") x R(" + c.name +
                       ") by Little's law (think time " + readable(out.think_time) +
                       "): its think time is taken as 0");
    // The exact 0 matters later: calibrated_model marks a closed class as batch when its think
    // time equals 0.
    out.think_time = 0;
  }
  return out;
}

// Figures so large that their products overflow leave nothing to fit.
void check_finite(const Measurements &data, const std::vector<double> &gram,
                  const std::vector<double> &cross) {
  // Looking at the totals over all blocks is enough to find an overflow within a block, as an
  // infinity or NaN never becomes finite again by adding to it. It runs before the solver sees the
  // sums.
  const auto finite = [](double v) { return std::isfinite(v); };
  if (!std::all_of(gram.begin(), gram.end(), finite) || !std::all_of(cross.begin(), cross.end(), finite))
    throw CalibrationError(data.source + ": figures too large for their products to be summed "
                           "(beyond about 1e150)");
}

// A class the fit gives no demand anywhere would make a model no solver
// takes.
void check_every_class_works(const Measurements &data, const std::vector<std::vector<double>> &fit,
                             bool background) {
  for (std::size_t c = 0; c < data.classes.size(); c++) {
    // The bool counts as 0 or 1 and skips the background unknown: with the term, class 0 is at
    // f[1]. The least-squares fit may hold a demand at exactly 0, so a class can end up with none
    // at all.
    const bool works = std::any_of(fit.begin(), fit.end(),
                                   [&](const std::vector<double> &f) { return f[c + background] > 0; });
    if (!works)
      throw CalibrationError(data.source + ": the fit gives class " + data.classes[c].name +
                             " no demand at any station: its throughput explains none of the "
                             "utilizations");
  }
}

}  // namespace

Calibration estimate_demands(const Measurements &data, const EstimationOptions &options) {
  // Written as a negated condition so that NaN, which fails both comparisons, is refused too.
  if (!(options.confidence > 0 && options.confidence < 1))
    throw CalibrationError("the intervals' confidence is above 0 and below 1, not " +
                           exact_number(options.confidence));
  Calibration out;
  out.source = data.source;
  out.intervals = data.intervals();
  out.seed = options.seed;
  out.confidence = options.confidence;
  const std::size_t classes = data.classes.size();
  // The demand law is a single ratio, so it serves just the case of one unknown.
  out.method = classes == 1 && !options.background ? EstimationMethod::DemandLaw
                                                   : EstimationMethod::LeastSquares;
  // The order matters: calibrated_class divides by throughput sums that the first check has shown
  // not to be 0, and check_separation takes means over intervals that must exist.
  check_classes_at_work(data);
  check_interval_count(data, options.background, classes + options.background, out.warnings);
  check_separation(data, options.background, out.warnings);
  for (const MeasuredClass &c : data.classes) out.classes.push_back(calibrated_class(data, c, out.warnings));

  // The columns are held as pointers, so this vector must live until block_moments has returned.
  const std::vector<double> ones(data.intervals(), 1.0);
  std::vector<Series> right;
  // Pushed before the classes, which makes the background term unknown 0; check_every_class_works
  // and the unpacking at the end count on it.
  if (options.background) right.push_back(&ones);
  for (const MeasuredClass &c : data.classes) right.push_back(&c.throughput);
  const std::vector<Series> left =
      out.method == EstimationMethod::DemandLaw ? std::vector<Series>{&ones} : right;
  out.block = block_length(data.intervals());
  const Moments m = block_moments(data, left, right, out.block, options.jobs, options.executor);

  // Drawing each block exactly once gives the sums over all the data, so the main fit takes the
  // same path as the resamples.
  std::vector<std::size_t> every(m.blocks);
  std::iota(every.begin(), every.end(), 0);
  std::vector<double> gram, cross;
  sum_blocks(m, every, gram, cross);
  check_finite(data, gram, cross);
  NonnegativeLeastSquares solver(m.unknowns);
  const std::vector<std::vector<double>> fit =
      fit_stations(out.method, m, gram, cross, &solver, nullptr);

  check_every_class_works(data, fit, options.background);

  // With no resamples asked for, this is empty and the loops over it do nothing; the estimates
  // then carry NaN for their errors and limits.
  const auto draws = resample_draws(m.blocks, options.resamples, options.seed);
  out.resamples = draws.size();
  std::vector<std::vector<std::vector<double>>> replicates(draws.size());
  for_ranges(
      draws.size(), options.jobs,
      [&](std::size_t first, std::size_t last) {
        // The solver and the two buffers belong to one range, and each resample writes to its own
        // slot, so the threads share nothing that they change.
        NonnegativeLeastSquares own(m.unknowns);
        std::vector<double> g, h;
        for (std::size_t r = first; r < last; r++) {
          sum_blocks(m, draws[r], g, h);
          replicates[r] = fit_stations(out.method, m, g, h, &own, &fit);
        }
      },
      options.executor);

  for (std::size_t s = 0; s < data.stations.size(); s++) {
    StationFit station{data.stations[s].name, data.stations[s].servers, {}, std::nullopt};
    for (std::size_t i = 0; i < m.unknowns; i++) {
      // Collects one unknown at one station across the resamples, so each figure gets its own
      // interval.
      std::vector<double> values(draws.size());
      for (std::size_t r = 0; r < draws.size(); r++) values[r] = replicates[r][s][i];
      const Estimate e = estimate_of(fit[s][i], std::move(values), options.confidence);
      // The other unknowns are appended in class order, so demands[c] belongs to classes[c];
      // calibrated_model pairs the two by that index.
      if (options.background && i == 0) station.background = e;
      else station.demands.push_back(e);
    }
    out.stations.push_back(std::move(station));
  }
  return out;
}

}  // namespace vorn::v2::studio
