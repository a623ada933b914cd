// How many CPUs this process may keep busy: what a pool of worker threads
// should be sized from. Not std::thread::hardware_concurrency(), which
// counts the machine's CPUs whatever the process is allowed to use.
#pragma once

#include <string>

namespace platform {

// The CPUs of the calling thread's affinity mask, lowered to the CPU quota
// of the process's control group (rounded up); at least 1. Reads system
// files: ask once.
unsigned UsableCpuCount();

// The parts of UsableCpuCount, apart for tests.

// The CPUs in the calling thread's affinity mask; 0 when it can't be told.
unsigned AffinityCpuCount();

// The CPUs that `quota` microseconds of CPU time per `period` allow, rounded
// up; 0 (no limit) for a negative or zero quota or period.
unsigned CpusForQuota(long long quota, long long period);

// The tightest CPU quota on this process's control group and its parents,
// in CPUs rounded up: cgroup v2 cpu.max, or v1 cpu.cfs_quota_us over
// cpu.cfs_period_us. `root` is prefixed to every file read ("/" normally,
// a fake tree in tests): proc/self/mountinfo, proc/self/cgroup and the
// cgroup files. 0 when there is no quota or nothing can be read.
unsigned CgroupCpuLimit(const std::string& root);

}  // namespace platform
