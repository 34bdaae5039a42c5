#pragma once

// What the timed benchmark programs share: clocks, medians and quantiles, the figures (a list of
// milliseconds with a goal, reported as median, minimum and maximum) and the way a program stops
// when what it drives does not behave.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace hwbench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of this thread or of the process, in ms: what a machine without other load would show.
inline double CpuMs(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The value below which the share `q` of `v` lies (0.5: the median); 0 for no values.
inline double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

inline double Median(std::vector<double> v) { return Quantile(std::move(v), 0.5); }

// A figure off a broken page or database would mean nothing: the program stops instead.
[[noreturn]] inline void Fail(const std::string& why) {
  std::cerr << why << "\n";
  std::exit(1);
}

inline void Expect(bool ok, const std::string& what) {
  if (!ok) Fail("unexpected: " + what);
}

struct Figure {
  std::string name;
  double goalMs;  // 0: no goal
  std::vector<double> ms;
  std::vector<double> cpu;  // thread CPU time a run, where measured
};

// Wall and thread CPU time since construction, added to a figure as one run.
struct Stopwatch {
  Clock::time_point wall = Clock::now();
  double cpu = CpuMs();
  void Add(Figure& f) const {
    f.ms.push_back(MsSince(wall));
    f.cpu.push_back(CpuMs() - cpu);
  }
};

// The figures of this program, in the order they were measured.
inline std::vector<Figure>& Figures() {
  static std::vector<Figure> figures;
  return figures;
}

// Times `timed(i)` for i = 0 … runs - 1 (wall and thread CPU time), after a warm-up call
// timed(-1) unless `warmUp` is false; `prepare` runs untimed before each call.
inline void MeasureRuns(const std::string& name, double goalMs, int runs, const std::function<void(int)>& timed,
                        bool warmUp = true, const std::function<void()>& prepare = [] {}) {
  if (warmUp) {
    prepare();
    timed(-1);
  }
  Figure fig{name, goalMs, {}, {}};
  for (int i = 0; i < runs; ++i) {
    prepare();
    const Stopwatch watch;
    timed(i);
    watch.Add(fig);
  }
  Figures().push_back(std::move(fig));
}

// Times `timed` `runs` times after one warm-up; `prepare` runs untimed before each call.
inline void Measure(const std::string& name, double goalMs, int runs, const std::function<void()>& prepare,
                    const std::function<void()>& timed) {
  MeasureRuns(name, goalMs, runs, [&](int) { timed(); }, true, prepare);
}

inline void ReportHeader(int nameWidth = 58) {
  std::cout << std::left << std::setw(nameWidth) << "figure (ms)" << std::right << std::setw(10) << "median"
            << std::setw(10) << "min" << std::setw(10) << "max" << std::setw(10) << "CPU med" << std::setw(8)
            << "goal" << "  ok\n";
}

// One line a figure; a figure without a goal says "-" where the others say whether they meet it,
// one without CPU times "-" for its CPU median.
inline void ReportLine(const Figure& f, int nameWidth = 58) {
  const double median = Median(f.ms);
  std::cout << std::left << std::setw(nameWidth) << f.name << std::right << std::fixed << std::setprecision(3)
            << std::setw(10) << median << std::setw(10) << *std::min_element(f.ms.begin(), f.ms.end())
            << std::setw(10) << *std::max_element(f.ms.begin(), f.ms.end()) << std::setw(10);
  if (f.cpu.empty()) std::cout << "-";
  else std::cout << Median(f.cpu);
  std::cout << std::setprecision(0) << std::setw(8) << f.goalMs << "  "
            << (f.goalMs <= 0 ? "-" : median <= f.goalMs ? "yes" : "NO") << "  (" << f.ms.size() << " runs)\n";
}

inline void Report(int nameWidth = 58) {
  ReportHeader(nameWidth);
  for (const Figure& f : Figures()) ReportLine(f, nameWidth);
}

}  // namespace hwbench
