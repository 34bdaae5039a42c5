#pragma once

// Figures of the timed benchmark programs: each is a list of milliseconds with a goal, reported
// as median, minimum and maximum.

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace hwbench {

struct Figure {
  std::string name;
  double goalMs;  // 0: no goal
  std::vector<double> ms;
};

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One line a figure; a figure without a goal says "-" where the others say whether they meet it.
inline void Report(const std::vector<Figure>& figures, int nameWidth = 58) {
  std::cout << std::left << std::setw(nameWidth) << "figure" << std::right << std::setw(10) << "median"
            << std::setw(10) << "min" << std::setw(10) << "max" << std::setw(8) << "goal" << "  ok\n";
  for (const Figure& f : figures) {
    const double median = Median(f.ms);
    std::cout << std::left << std::setw(nameWidth) << f.name << std::right << std::fixed << std::setprecision(3)
              << std::setw(10) << median << std::setw(10) << *std::min_element(f.ms.begin(), f.ms.end())
              << std::setw(10) << *std::max_element(f.ms.begin(), f.ms.end()) << std::setprecision(0)
              << std::setw(8) << f.goalMs << "  " << (f.goalMs <= 0 ? "-" : median <= f.goalMs ? "yes" : "NO")
              << "\n";
  }
}

}  // namespace hwbench
