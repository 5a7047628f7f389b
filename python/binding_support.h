// binding_support.h - what the compiled module's files share: options
// from Python's arguments, work run with the GIL released that Ctrl-C
// stops, tables as numpy arrays, and the study a question is asked of.
#ifndef VORN_PYTHON_BINDING_SUPPORT_H
#define VORN_PYTHON_BINDING_SUPPORT_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "questions/study.h"
#include "vorn_engine.h"

namespace vorn_python {

namespace py = pybind11;
using vorn::Model;

// A classes × stations table as a fresh numpy array of that shape.
inline py::array_t<double> table_array(const vorn::Table &table) {
  py::array_t<double> array({table.classes, table.stations});
  std::copy(table.values.begin(), table.values.end(), array.mutable_data());
  return array;
}

inline vorn::Options solve_options(const std::string &method, std::optional<double> tolerance,
                            std::optional<long> max_passes,
                            std::optional<std::uint64_t> memory_budget,
                            bool idle_classes_absent,
                            std::optional<std::uint64_t> work_budget) {
  vorn::Options options;
  options.idle_classes_absent = idle_classes_absent;
  options.method = vorn::method_from_name(method);
  if (tolerance) options.tolerance = *tolerance;
  if (max_passes) options.max_passes = *max_passes;
  if (memory_budget) options.memory_budget = *memory_budget;
  if (work_budget) options.work_budget = *work_budget;
  return options;
}

// Whether this is Python's main thread, the one its signal handlers run
// on.  Asked with the GIL held.
inline bool on_main_thread() {
  const py::object main = py::module_::import("threading").attr("main_thread")();
  return PyThread_get_thread_ident() == main.attr("ident").cast<unsigned long>();
}

// The engine's interruption check for a solve or sweep called from
// Python: on the calling thread, when that is the main one, it runs the
// signal handlers (PyErr_CheckSignals, the GIL taken for the moment) at
// most every 50 ms, so that other Python threads hardly wait for the GIL;
// a handler that raises (KeyboardInterrupt) stops the work, and the other
// threads of a sweep read that it did.  Made with the GIL held.
class SignalCheck {
 public:
  SignalCheck() : caller_(std::this_thread::get_id()), on_main_thread_(on_main_thread()) {}

  // The options asking this check, which must outlive the work.
  void install(vorn::Options &options) {
    if (on_main_thread_) options.interrupted = [this] { return raised(); };
  }

 private:
  bool raised() {
    if (raised_) return true;
    if (std::this_thread::get_id() != caller_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(50)) return false;
    last_ = now;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) raised_ = true;
    return raised_;
  }

  const std::thread::id caller_;
  const bool on_main_thread_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::atomic<bool> raised_{false};
};

// work() with the GIL released and `options` asking a SignalCheck: the
// exception a signal handler raised comes out of it as itself.
template <typename Work>
auto released(vorn::Options &options, Work &&work) {
  SignalCheck signals;
  signals.install(options);
  try {
    auto done = [&] {
      py::gil_scoped_release release;
      return work();
    }();
    if (PyErr_Occurred()) throw py::error_already_set();
    return done;
  } catch (const vorn::Interrupted &) {
    if (PyErr_Occurred()) throw py::error_already_set();
    throw;
  }
}

// Solves a copy of the model, so that other Python threads may go on
// changing the original while this one runs without the GIL.
inline vorn::Result solve_released(const Model &model, vorn::Options options) {
  const Model copy = model;
  return released(options, [&] { return vorn::solve(copy, options); });
}

// The study a question asks of a model built in Python: no labels, no
// what-if of a file.
inline vorn::studio::Study python_study(const Model &model, const vorn::Options &options) {
  return {model, options, {}, std::nullopt, " in the model"};
}

// The what-ifs, sweeps and grids (sweep_binding.cpp).
void bind_sweep(py::module_ &m);

}  // namespace vorn_python

#endif  // VORN_PYTHON_BINDING_SUPPORT_H
