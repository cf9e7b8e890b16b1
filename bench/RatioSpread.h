#pragma once
// What every benchmark that sets two sides side by side reports: the ratio
// of each iteration, summed up over the iterations.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ovbench {

// One ratio of the two sides timed back to back in each iteration: its
// median over the iterations and its spread (the lowest and the highest),
// as the counters "<name>_median", "<name>_min" and "<name>_max". The
// machine is shared, so a single iteration's figure says little.
class CRatioSpread {
 public:
  explicit CRatioSpread(std::string name) : m_name(std::move(name)) {}
  void Add(double ratio) { m_values.push_back(ratio); }
  void Report(benchmark::State& state) const {
    if (m_values.empty()) return;
    std::vector<double> sorted = m_values;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    state.counters[m_name + "_median"] = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    state.counters[m_name + "_min"] = sorted.front();
    state.counters[m_name + "_max"] = sorted.back();
  }

 private:
  std::string m_name;
  std::vector<double> m_values;
};

// Two sides timed one after the other in each iteration, each going first
// in turn: neither always meets the other's written-back pages or a cooler
// machine.
class CSideBySide {
 public:
  // False when either side failed (`firstOk` tells which).
  bool Run(const std::function<bool()>& first, const std::function<bool()>& second, double& firstSeconds,
           double& secondSeconds, bool& firstOk) {
    bool secondOk = false;
    if (m_bFirstGoesFirst) firstSeconds = Seconds(first, firstOk);
    secondSeconds = Seconds(second, secondOk);
    if (!m_bFirstGoesFirst) firstSeconds = Seconds(first, firstOk);
    m_bFirstGoesFirst = !m_bFirstGoesFirst;
    return firstOk && secondOk;
  }

 private:
  static double Seconds(const std::function<bool()>& work, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  bool m_bFirstGoesFirst = true;
};

}  // namespace ovbench
