#pragma once

// How many processors this process may run on: the CPUs of its affinity mask (taskset, a cgroup
// cpuset, a container's share), else the machine's count. Sizes worker and connection pools, so
// a server confined to two CPUs of a larger machine does not start as many as the machine has.

#include <sched.h>

#include <thread>

namespace hw {

inline unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

}  // namespace hw
