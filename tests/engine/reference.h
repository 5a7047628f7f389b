// reference.h - the engine's reference models with their published
// figures (solved independently of this project), shared by the tests of
// each solver.
#ifndef VORN_TESTS_ENGINE_REFERENCE_H
#define VORN_TESTS_ENGINE_REFERENCE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn_engine.h"

namespace reference {

using vorn::Model;
using Rows = std::vector<std::vector<double>>;

// Figures as published: X and R per class (X empty where not given),
// U, Q and the response time per visit per class and station.
struct Figures {
  // Indexed by class in the order the builder adds them. The checks loop over R, so R needs an
  // entry for each class to be checked, while X may be left empty. R excludes think time: in
  // delay_station, c1 has X = 6 / (2 + 0.360156) = 2.5422.
  std::vector<double> X, R;
  // Outer index class, inner index station, the reverse of the argument order of set_visits. U is
  // the load per server at a multi-server station (0.8 * 0.9 / 3 = 0.24 in open_three_server), the
  // mean number of jobs at a delay, where it equals Q, and a busy probability at a load-dependent
  // station. Q and Rvisit must be at least as wide as U, whose width bounds the check.
  Rows U, Q, Rvisit;
};

// One reference model with the method its figures belong to. The same builder may serve several
// cases: four_classes appears once for Schweitzer and once for Exact, with different figures, so
// the name and not the builder identifies a case.
struct Case {
  const char *name;
  vorn::Method method;
  // A plain function pointer, called anew for each check, so a test can't alter the model another
  // one sees.
  vorn::Model (*build)();
  Figures figures;
};

// A station's rate multiplier with j >= 1 jobs present, read off the
// Station as a test's own product form needs it.
inline double rate_with(const vorn::Station &s, long j) {
  // The multiplier is relative to the station's service time: with multiplier r and a mean demand
  // of 0.5, work leaves as if the demand were 0.5 / r.
  switch (s.kind) {
    case vorn::StationKind::Delay:
      // Jobs at a delay don't wait for each other, so j of them are served at j times the rate of
      // one.
      return static_cast<double>(j);
    case vorn::StationKind::MultiServer:
      // With 3 servers, 2 jobs give 2 and 5 jobs give 3: the rate grows until each server has a
      // job, then stays flat.
      return static_cast<double>(std::min<long>(j, s.servers));
    case vorn::StationKind::LoadDependent:
      // rates[0] belongs to one job, hence the - 1, and the last rate holds for any larger number.
      // With rates {2.0, 0.8, 1.3}, j = 2 gives 0.8 and j = 7 gives 1.3. A j of 0 would wrap the
      // unsigned index round, which is why j must be at least 1.
      return s.rates[std::min<std::size_t>(static_cast<std::size_t>(j), s.rates.size()) - 1];
    default:
      // The remaining kinds serve at a constant rate however many jobs are present.
      return 1;
  }
}

// "c7" from "c" and 7.
inline std::string numbered(const char *prefix, int i) {
  std::string name = prefix;
  name += std::to_string(i);
  return name;
}

// Service times by class (rows) and station, with visits (1 when omitted).
inline void set_rows(vorn::Model &m, const Rows &service, const Rows &visits = {}) {
  // The tables are indexed [class][station], but set_visits takes the station first. The size of
  // `service` bounds the loops, so `visits`, when given, must have at least the same shape. The
  // builders add their stations and classes before calling this, since the indices refer to the
  // order of adding.
  for (std::size_t c = 0; c < service.size(); c++)
    for (std::size_t k = 0; k < service[c].size(); k++)
      m.set_visits(k, c, visits.empty() ? 1 : visits[c][k], service[c][k]);
}

// Two closed classes, one delay and two queues, one visit to each. The delay counts towards the
// response time although nobody queues there: for c1, R = 0.2 + 0.0565 + 0.1037 = 0.3602, whereas
// the think time of 2 stays outside it.
inline vorn::Model delay_station() {
  Model m("two-class, delay station");
  m.add_delay("LAN");
  m.add_queue("CPU");
  m.add_queue("Disk");
  m.add_closed("c1", 6, 2);
  m.add_closed("c2", 3, 5);
  set_rows(m, {{0.2, 0.05, 0.08}, {0.2, 0.02, 0.12}});
  return m;
}

// Visit counts other than 1 make the difference between time per visit and time per station
// visible: for c1, R = 1 * 0.1011 + 2 * 1.2446 + 1 * 0.0854 = 2.6757. Both classes have the same
// service time of 0.1 at the two-server station.
inline vorn::Model two_server_visits() {
  Model m("two-class, two-server CPU, visits");
  m.add_multiserver("CPU", 2);
  m.add_queue("Disk1");
  m.add_queue("Disk2");
  m.add_closed("c1", 5, 1);
  m.add_closed("c2", 4, 3);
  // The first table holds service times per visit, the second visits, so the demand of c1 at Disk1
  // is 2 * 0.3 = 0.6.
  set_rows(m, {{0.1, 0.3, 0.05}, {0.1, 0.2, 0.15}}, {{1, 2, 1}, {1, 1, 3}});
  return m;
}

inline vorn::Model five_classes() {
  Model m("five classes");
  for (const char *name : {"s1", "s2", "s3", "s4"}) m.add_queue(name);
  // Populations and think times run parallel to `names` and to the rows below, so a class must be
  // moved in all four places. Classes c2 and c5 don't think, which makes X = N / R for them: 2 /
  // 0.69828 = 2.8642 for c2.
  const double N[] = {3, 2, 4, 1, 2}, Z[] = {1, 0, 2, 0.5, 0};
  const char *names[] = {"c1", "c2", "c3", "c4", "c5"};
  for (int c = 0; c < 5; c++) m.add_closed(names[c], N[c], Z[c]);
  set_rows(m, {{0.10, 0.05, 0.20, 0.02},
               {0.03, 0.12, 0.04, 0.09},
               {0.07, 0.07, 0.01, 0.15},
               {0.11, 0.02, 0.06, 0.05},
               {0.04, 0.09, 0.08, 0.03}});
  return m;
}

inline vorn::Model four_server() {
  Model m("four-server CPU");
  m.add_multiserver("CPU", 4);
  m.add_queue("Disk1");
  m.add_queue("Disk2");
  m.add_closed("users", 12, 3);
  set_rows(m, {{0.4, 0.05, 0.06}}, {{1, 5, 3}});
  return m;
}

inline vorn::Model load_dependent() {
  Model m("load-dependent station");
  // Service time with 1, 2, ... 8 jobs present, one entry for each of the 8 jobs the class can
  // bring.
  const double S[] = {0.5, 0.3, 0.25, 0.22, 0.2, 0.2, 0.2, 0.2};
  std::vector<double> rates;
  // Turns service times into multipliers of the one-job time: 0.5 / 0.5 = 1, then 0.5 / 0.3 =
  // 1.667, up to 2.5. The 0.5 must match the service time given to the station in set_rows, or the
  // products no longer yield the times in S.
  for (double s : S) rates.push_back(0.5 / s);
  m.add_load_dependent("LD", rates);
  m.add_queue("Q");
  m.add_closed("users", 8, 2);
  set_rows(m, {{0.5, 0.1}}, {{1, 4}});
  return m;
}

// One open and two closed classes on three queues. The open class loads them by 0.5 * {0.2, 0.4,
// 0.3} = {0.1, 0.2, 0.15} whatever the closed ones do, and the closed classes have no think time.
inline vorn::Model mixed() {
  Model m("mixed");
  for (const char *name : {"s1", "s2", "s3"}) m.add_queue(name);
  // Added first, so it is class 0 and takes the first row of the service table and of the figures.
  m.add_open("open", 0.5);
  m.add_closed("c2", 3);
  m.add_closed("c3", 2);
  set_rows(m, {{0.2, 0.4, 0.3}, {0.1, 0.3, 0.5}, {0.3, 0.1, 0.2}});
  return m;
}

// 35 jobs in four classes, used for both an approximate and an exact case. The two differ visibly:
// X of c1 is 2.8198 by Schweitzer and 2.8927 exactly, about 2.5 % apart, so a tight tolerance
// tells the methods from each other.
inline vorn::Model four_classes() {
  Model m("four classes");
  for (const char *name : {"s1", "s2", "s3"}) m.add_queue(name);
  const double N[] = {10, 8, 12, 5}, Z[] = {1, 2, 0, 4};
  const char *names[] = {"c1", "c2", "c3", "c4"};
  for (int c = 0; c < 4; c++) m.add_closed(names[c], N[c], Z[c]);
  set_rows(m, {{0.10, 0.05, 0.20}, {0.03, 0.12, 0.04}, {0.07, 0.07, 0.01}, {0.11, 0.02, 0.06}});
  return m;
}

// Open classes only, so a station's load follows directly from the rates. S1 carries (0.8 + 1.2) *
// 0.9 = 1.8 on 3 servers, or 0.6 each. S2 carries 0.8 * 0.15 + 1.2 * 0.16 = 0.312, which gives o1
// a time per visit of 0.05 / (1 - 0.312) = 0.0727.
inline vorn::Model open_three_server() {
  Model m("open, three-server station");
  m.add_multiserver("S1", 3);
  m.add_queue("S2");
  m.add_queue("S3");
  m.add_open("o1", 0.8);
  m.add_open("o2", 1.2);
  set_rows(m, {{0.9, 0.05, 0.1}, {0.9, 0.08, 0.05}}, {{1, 3, 2}, {1, 2, 4}});
  return m;
}

// The table is built on the first call and lives until the program ends, so references into it
// stay valid and it can be used while other static objects are still being set up.
inline const std::vector<Case> &cases() {
  static const std::vector<Case> all = {
      {"delay_station",
       vorn::Method::Exact,
       delay_station,
       {/*X*/ {2.54220532896984, 0.55754875169302},
        /*R*/ {0.360155543545859, 0.380695393703919},
        /*U*/
        {{0.508441065793969, 0.127110266448492, 0.203376426317587},
         {0.111509750338604, 0.0111509750338604, 0.0669058502031623}},
        /*Q*/
        {{0.508441065793969, 0.143608378634278, 0.263539897632067},
         {0.111509750338604, 0.012843116665236, 0.0879033745310625}},
        /*Rvisit*/
        {{0.2, 0.0564896851555539, 0.103665858390305},
         {0.2, 0.0230349662271458, 0.157660427476773}}}},
      {"two_server_visits",
       vorn::Method::Exact,
       two_server_visits,
       {/*X*/ {1.36026661674528, 0.840089972006746},
        /*R*/ {2.67574998786895, 1.76139477113992},
        /*U*/
        {{0.0680133308372641, 0.816159970047169, 0.0680133308372641},
         {0.0420044986003373, 0.168017994401349, 0.378040487403036}},
        /*Q*/
        {{0.13755373481055, 3.38605073985285, 0.116128908591317},
         {0.0848809923214026, 0.828826944757412, 0.566022146900948}},
        /*Rvisit*/
        {{0.101122627812242, 1.24462759659378, 0.0853721668691532},
         {0.101037978252074, 0.986593070236953, 0.224587907550297}}}},
      {"five_classes",
       vorn::Method::Exact,
       five_classes,
       {/*X*/ {1.55163346515437, 2.86418227817884, 1.45367571387108, 0.945866030580383,
               3.25087850073157},
        /*R*/
        {0.933446311498267, 0.698279580610937, 0.751645337286516, 0.557232174186868,
         0.615218317002596},
        /*U*/
        {{0.155163346515437, 0.0775816732577187, 0.310326693030875, 0.0310326693030875},
         {0.0859254683453652, 0.343701873381461, 0.114567291127154, 0.257776405036096},
         {0.101757299970976, 0.101757299970976, 0.0145367571387108, 0.218051357080662},
         {0.104045263363842, 0.0189173206116077, 0.056751961834823, 0.0472933015290191},
         {0.130035140029263, 0.292579065065841, 0.260070280058526, 0.0975263550219471}},
        /*Q*/
        {{0.317228759682574, 0.267247204534201, 0.786804894422017, 0.0770856762068336},
         {0.184498162376161, 0.941984397133237, 0.333134894749855, 0.540382545740746},
         {0.214512950749456, 0.341973642496421, 0.0439960970510634, 0.492165881960903},
         {0.195414733209724, 0.0663172217349415, 0.156307317853198, 0.109027711911945},
         {0.26846140911269, 0.837913567010801, 0.656917620090447, 0.236707403786062}},
        /*Rvisit*/
        {{0.204448258436481, 0.172236040621625, 0.507081673663011, 0.0496803387771507},
         {0.0644156497237573, 0.328884234886122, 0.116310647296399, 0.188669048704659},
         {0.147565890179328, 0.23524754471254, 0.0302654138273409, 0.338566488567306},
         {0.206598743259463, 0.0701127005208647, 0.165253125495255, 0.115267604911286},
         {0.0825811881472272, 0.257749887245014, 0.202073876320698, 0.0728133652896576}}}},
      {"four_server",
       vorn::Method::Exact,
       four_server,
       {/*X*/ {2.77312736879959},
        /*R*/ {1.32724444430926},
        /*U*/ {{0.277312736879959, 0.693281842199898, 0.499162926383926}},
        /*Q*/ {{1.11491330378288, 1.67513810898618, 0.890566480832168}},
        /*Rvisit*/ {{0.402041866640078, 0.120812201259353, 0.107047190457474}}}},
      {"load_dependent",
       vorn::Method::Exact,
       load_dependent,
       {/*X*/ {2.10210208594079},
        /*R*/ {1.80571431497325},
        /*U*/ {{0.716497653446732, 0.840840834376317}},
        /*Q*/ {{1.35352817414292, 2.44226765397549}},
        /*Rvisit*/ {{0.643892693506916, 0.290455405366583}}}},
      {"mixed",
       vorn::Method::Exact,
       mixed,
       {/*X*/ {0.5, 1.07537042510931, 1.27108508410689},
        /*R*/ {2.88364995185744, 2.78973638287947, 1.57345879123841},
        /*U*/
        {{0.1, 0.2, 0.15},
         {0.107537042510931, 0.322611127532793, 0.537685212554655},
         {0.381325525232068, 0.127108508410689, 0.254217016821378}},
        /*Q*/
        {{0.208127628888291, 0.518460175934232, 0.715237171106197},
         {0.232659993283609, 0.754318991167059, 2.01302101554933},
         {0.640488666711012, 0.31952171256987, 1.03998962071912}},
        /*Rvisit*/
        {{0.416255257776582, 1.03692035186846, 1.43047434221239},
         {0.216353349367925, 0.701450377985227, 1.87193265552631},
         {0.503891261662504, 0.251377123817306, 0.818190405758597}}}},
      {"four_classes_schweitzer",
       vorn::Method::Schweitzer,
       four_classes,
       {/*X*/ {2.81982495396096, 2.14331703991481, 7.39307210603958, 0.849081119011221},
        /*R*/ {2.54631942169075, 1.73253226238428, 1.62314120948407, 1.88871886095246},
        /*U*/
        {{0.281982495396096, 0.140991247698048, 0.563964990792193},
         {0.0642995111974442, 0.257198044789777, 0.0857326815965923},
         {0.517515047422771, 0.517515047422771, 0.0739307210603958},
         {0.0933989230912343, 0.0169816223802244, 0.0509448671406733}},
        /*Q*/
        {{3.69814870308804, 1.40806898672899, 2.07395735622201},
         {0.860141872547841, 2.52369656070478, 0.329527486917763},
         {6.68998565888239, 5.02456296637112, 0.285451374746494},
         {1.23635520585576, 0.171403174299535, 0.195917143799823}},
        /*Rvisit*/
        {{1.31148165700616, 0.499346239471744, 0.735491525212851},
         {0.401313411189056, 1.17747235416236, 0.153746497032871},
         {0.904899284482452, 0.679631267530372, 0.0386106574712428},
         {1.45610964391191, 0.201869021064958, 0.230740195975591}}}},
      {"four_classes_exact",
       vorn::Method::Exact,
       four_classes,
       {/*X*/ {2.89272344404549, 2.18680231928407, 7.54972749112083, 0.85959102208076},
        /*R*/ {2.45694989287153, 1.65830963752548, 1.58946134335486, 1.81671966267959},
        /*U*/
        {{0.289272344404549, 0.144636172202274, 0.578544688809097},
         {0.0656040695785222, 0.262416278314089, 0.0874720927713629},
         {0.528480924378458, 0.528480924378458, 0.0754972749112083},
         {0.0945550124288836, 0.0171918204416152, 0.0515754613248456}},
        /*Q*/
        {{3.63563767565365, 1.51233245347492, 1.95930642682595},
         {0.915332044255422, 2.38767157866814, 0.323391738508296},
         {6.60275182863108, 5.10004215948372, 0.2972060118852},
         {1.18486196597255, 0.182844206615801, 0.193929739088609}},
        /*Rvisit*/
        {{1.25682172733706, 0.522805751302625, 0.677322414231845},
         {0.418571004879439, 1.09185524343592, 0.147883389210127},
         {0.874568232614558, 0.67552665516495, 0.0393664555753491},
         {1.37840197900674, 0.212710698365835, 0.225606985307007}}}},
      {"open_three_server",
       vorn::Method::Exact,
       open_three_server,
       {/*X*/ {},
        /*R*/ {1.71741498330787, 1.7319498670288},
        /*U*/ {{0.24, 0.12, 0.16}, {0.36, 0.192, 0.24}},
        /*Q*/
        {{0.9328467153284674, 0.17441860465116282, 0.2666666666666667},
         {1.399270072992701, 0.27906976744186046, 0.4}},
        /*Rvisit*/
        {{1.1660583941605842, 0.07267441860465117, 0.16666666666666669},
         {1.1660583941605842, 0.11627906976744187, 0.08333333333333334}}}},
  };
  return all;
}

// Models whose sources publish only some figures, each read off the
// Result by a function.
struct Figure {
  // Label printed when the figure doesn't match.
  const char *what;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  double (*of)(const vorn::Result &);
  double value;
};

// Unlike Case it names no method, because these cases are solved exactly, and it lists single
// figures instead of full tables.
struct GivenFiguresCase {
  const char *name;
  vorn::Model (*build)();
  std::vector<Figure> figures;
};

// Open class C1 and closed class C0 (3 jobs, no think time) share S0.
inline vorn::Model shared_load_dependent() {
  Model m("mixed, load-dependent S0 shared");
  // The rate falls with the second job and rises again with the third, and 1.3 holds from then on.
  // The open load of 0.9 * 0.4 = 0.36 must stay below that last rate for the queue to be stable.
  m.add_load_dependent("S0", {2.0, 0.8, 1.3});
  m.add_delay("S1");
  m.add_closed("C0", 3, 0);
  m.add_open("C1", 0.9);
  // Arguments are station, class, demand. C0 was added first and is class 0, the open C1 is class
  // 1. C1 gets no demand at S1, so its whole response time arises at S0: 1.28206 / 0.9 = 1.42451.
  m.set_demand(0, 0, 0.6);
  m.set_demand(1, 0, 0.5);
  m.set_demand(0, 1, 0.4);
  return m;
}

// The counterpart with three servers instead of a rate table. Both classes have demand 0.5 at S0,
// where the open one takes 0.9 * 0.5 = 0.45 of the three servers. S1 serves the closed class
// alone.
inline vorn::Model shared_three_server() {
  Model m("mixed, three-server S0 shared");
  m.add_multiserver("S0", 3);
  m.add_queue("S1");
  m.add_closed("C0", 3, 0);
  m.add_open("C1", 0.9);
  m.set_demand(0, 0, 0.5);
  m.set_demand(1, 0, 0.5);
  m.set_demand(0, 1, 0.5);
  return m;
}

// Many multi-server stations with few jobs. Demands run from 0.1 to 0.42 and add up to 4.42, so
// without any waiting X would be 6 / (1 + 4.42) = 1.107. The reference of 1.0925 lies just below
// that limit.
inline vorn::Model seventeen_two_server() {
  Model m("seventeen two-server stations");
  for (int k = 0; k < 17; k++) m.add_multiserver(numbered("S", k), 2);
  m.add_closed("c", 6, 1.0);
  for (int k = 0; k < 17; k++) m.set_demand(k, 0, 0.1 + 0.02 * k);
  return m;
}

// Demands run from 0.05 to 0.24 and add up to 2.9, which limits X to 8 / 3.9 = 2.051 if nobody
// waits, against the reference of 1.938. From three jobs on, each station works at twice its
// one-job rate.
inline vorn::Model twenty_load_dependent() {
  Model m("twenty load-dependent stations");
  for (int k = 0; k < 20; k++) m.add_load_dependent(numbered("S", k), {1, 1.6, 2.0});
  m.add_closed("c", 8, 1.0);
  for (int k = 0; k < 20; k++) m.set_demand(k, 0, 0.05 + 0.01 * k);
  return m;
}

inline const std::vector<GivenFiguresCase> &given_figures_cases() {
  using vorn::Result;
  // In the lambdas queue_length takes class, then station, the reverse of set_demand:
  // queue_length(0, 1) is C0 at S1. The class and station numbers are those of the builder's order
  // of adding, so reordering a builder changes what a lambda reads.
  static const std::vector<GivenFiguresCase> all = {
      {"shared_load_dependent",
       shared_load_dependent,
       {{"X(C0)", [](const Result &r) { return r.classes[0].throughput; }, 1.41582494990211},
        {"R(C0)", [](const Result &r) { return r.classes[0].response_time; }, 2.11890601320977},
        {"Q(C0,S0)", [](const Result &r) { return r.queue_length(0, 0); }, 2.29208752504895},
        {"Q(C0,S1)", [](const Result &r) { return r.queue_length(0, 1); }, 0.707912474951055},
        {"Q(C1,S0)", [](const Result &r) { return r.queue_length(1, 0); }, 1.28205959872214},
        {"R(C1)", [](const Result &r) { return r.classes[1].response_time; }, 1.42451066524682},
        {"P(S0 busy)", [](const Result &r) { return r.stations[0].utilization; },
         0.973876452573608}}},
      {"shared_three_server",
       shared_three_server,
       {{"X(C0)", [](const Result &r) { return r.classes[0].throughput; }, 1.85075759061469},
        {"R(C0)", [](const Result &r) { return r.classes[0].response_time; }, 1.62095782571051},
        {"Q(C0,S0)", [](const Result &r) { return r.queue_length(0, 0); }, 0.972797935828236},
        {"Q(C0,S1)", [](const Result &r) { return r.queue_length(0, 1); }, 2.02720206417176},
        {"Q(C1,S0)", [](const Result &r) { return r.queue_length(1, 0); }, 0.490432862670464},
        {"R(C1)", [](const Result &r) { return r.classes[1].response_time; }, 0.544925402967182}}},
      {"seventeen_two_server",
       seventeen_two_server,
       {{"X", [](const Result &r) { return r.classes[0].throughput; }, 1.092476363850136}}},
      {"twenty_load_dependent",
       twenty_load_dependent,
       {{"X", [](const Result &r) { return r.classes[0].throughput; }, 1.938040144657643},
        {"Q(S0)", [](const Result &r) { return r.queue_length(0, 0); }, 0.0990152426679544},
        {"Q(S19)", [](const Result &r) { return r.queue_length(0, 19); }, 0.5191057987945314}}},
  };
  return all;
}

// Returns a reference into the static table, which the caller may keep.
inline const GivenFiguresCase &find_given(const std::string &name) {
  for (const GivenFiguresCase &c : given_figures_cases())
    if (name == c.name) return c;
  // A misspelt name throws, so a test can't pass by checking nothing.
  throw std::logic_error("no reference case " + name);
}

inline const Case &find(const std::string &name) {
  for (const Case &c : cases())
    if (name == c.name) return c;
  throw std::logic_error("no reference case " + name);
}

// Runs `call` and expects it refused with exactly `message`.
template <typename Call>
void expect_refusal(Call &&call, const std::string &message) {
  // Only vorn::Error counts as a refusal. An exception of another type leaves this function and
  // fails the test as an uncaught one.
  try {
    call();
    // Reached only when the call returned normally.
    ADD_FAILURE() << "not refused: " << message;
  } catch (const vorn::Error &e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// The model solved by `method`, other options at their defaults.
inline vorn::Result solve_by(const Model &model, vorn::Method method) {
  vorn::Options options;
  options.method = method;
  return vorn::solve(model, options);
}

// The automatic choice without MARKOV, as it solves a model whose chain is
// too large for it.
inline vorn::Result solve_without_markov(const Model &model) {
  // The method keeps its default, so the engine still chooses; only the limit on chain states
  // changes.
  vorn::Options options;
  options.automatic_markov_states = 0;
  return vorn::solve(model, options);
}

// |actual - expected| within `relative` of |expected|.
inline ::testing::AssertionResult near(double actual, double expected, double relative) {
  // The bound scales with the expected value: 1e-6 allows 2e-6 around 2. An expected 0 therefore
  // accepts only an exact 0, and a NaN result fails because the comparison is false.
  if (std::fabs(actual - expected) <= relative * std::fabs(expected))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " against " << expected << " (relative error "
                                       << std::fabs(actual - expected) / std::fabs(expected) << ")";
}

// Solves the case by its method and checks every published figure.
inline void expect_figures(const Case &ref, double relative, vorn::Options options = {}) {
  Model model = ref.build();
  // `options` is a copy, so the caller's object is untouched. A method set by the caller is
  // overwritten, since the figures hold for the case's own method.
  options.method = ref.method;
  vorn::Result r = vorn::solve(model, options);
  const Figures &f = ref.figures;
  // Bounded by R and not by X, which is empty for open_three_server. The EXPECT checks don't stop
  // the loop, so one run reports each figure that is off.
  for (std::size_t c = 0; c < f.R.size(); c++) {
    if (!f.X.empty()) {
      EXPECT_TRUE(near(r.classes[c].throughput, f.X[c], relative)) << "X class " << c;
    }
    EXPECT_TRUE(near(r.classes[c].response_time, f.R[c], relative)) << "R class " << c;
    for (std::size_t k = 0; k < f.U[c].size(); k++) {
      EXPECT_TRUE(near(r.utilization(c, k), f.U[c][k], relative)) << "U " << c << "," << k;
      EXPECT_TRUE(near(r.queue_length(c, k), f.Q[c][k], relative)) << "Q " << c << "," << k;
      // residence_time covers all visits, the reference only one: c1 at Disk1 of two_server_visits
      // stays 2.4893 over 2 visits, or 1.2446 each. A class and station listed in the figures must
      // therefore have a nonzero visit count.
      EXPECT_TRUE(near(r.residence_time(c, k) / model.visits(k, c), f.Rvisit[c][k], relative))
          << "Rvisit " << c << "," << k;
    }
  }
}

// Solves the case exactly and checks each figure it gives.
inline void expect_given_figures(const GivenFiguresCase &ref, double relative) {
  vorn::Options options;
  options.method = vorn::Method::Exact;
  const vorn::Result r = vorn::solve(ref.build(), options);
  // Makes sure the answer came from the exact method, as the figures would otherwise be compared
  // with another method's result.
  EXPECT_EQ(r.method, vorn::Method::Exact);
  // The tolerance is relative and the same for each figure, whether a throughput, a time or a
  // queue length.
  for (const Figure &f : ref.figures) EXPECT_TRUE(near(f.of(r), f.value, relative)) << f.what;
}

}  // namespace reference

#endif  // VORN_TESTS_ENGINE_REFERENCE_H
