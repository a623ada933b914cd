#include "platform/cpus.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(CpusForQuota, RoundsUpAndTreatsNonPositiveAsNoLimit) {
    struct Case {
        long long quota, period;
        unsigned cpus;
    };
    const Case cases[] = {
        {100000, 100000, 1}, {150000, 100000, 2}, {1, 100000, 1},  {50000, 25000, 2},
        {-1, 100000, 0},     {0, 100000, 0},      {100000, 0, 0},  {100000, -5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CpusForQuota(c.quota, c.period), c.cpus) << c.quota << " / " << c.period;
}

// A fake file tree: mountinfo, the process's cgroup list and cgroup files.
struct TreeCase {
    const char* name;
    std::map<std::string, std::string> files;
    unsigned limit;
};

void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.name; }

const std::string kV2Mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
const std::string kV1Mount =
    "33 25 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid - cgroup cgroup rw,cpu,cpuacct\n"
    "34 25 0:30 / /sys/fs/cgroup/cpuset rw,nosuid - cgroup cgroup rw,cpuset\n";

const TreeCase kTrees[] = {
    {"v2_no_quota",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/user.slice/app\n"},
      {"sys/fs/cgroup/user.slice/app/cpu.max", "max 100000\n"},
      {"sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}},
     0},
    {"v2_quota_rounds_up",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/user.slice/app\n"},
      {"sys/fs/cgroup/user.slice/app/cpu.max", "150000 100000\n"}},
     2},
    {"v2_parent_is_tighter",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/user.slice/app\n"},
      {"sys/fs/cgroup/user.slice/app/cpu.max", "400000 100000\n"},
      {"sys/fs/cgroup/user.slice/cpu.max", "100000 100000\n"}},
     1},
    {"v2_container_sees_its_cgroup_as_root",
     {{"proc/self/mountinfo", "30 23 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
      {"proc/self/cgroup", "0::/docker/abc\n"},
      {"sys/fs/cgroup/cpu.max", "200000 100000\n"}},
     2},
    {"v2_cgroup_namespace",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/\n"},
      {"sys/fs/cgroup/cpu.max", "300000 100000\n"}},
     3},
    {"v1_cfs_quota",
     {{"proc/self/mountinfo", kV1Mount},
      {"proc/self/cgroup", "5:cpuset:/\n3:cpu,cpuacct:/job\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "250000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
     3},
    {"v1_unlimited",
     {{"proc/self/mountinfo", kV1Mount},
      {"proc/self/cgroup", "3:cpu,cpuacct:/\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
     0},
    {"v1_and_v2_the_tighter_wins",
     {{"proc/self/mountinfo", kV2Mount + kV1Mount},
      {"proc/self/cgroup", "3:cpu,cpuacct:/job\n0::/job\n"},
      {"sys/fs/cgroup/job/cpu.max", "400000 100000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "200000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
     2},
    {"v2_unreadable_quota",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/app\n"},
      {"sys/fs/cgroup/app/cpu.max", "lots of it\n"}},
     0},
    {"v1_mount_without_the_cpu_controller",
     {{"proc/self/mountinfo", "34 25 0:30 / /sys/fs/cgroup/cpuset rw - cgroup cgroup rw,cpuset\n"},
      {"proc/self/cgroup", "5:cpuset:/job\n"},
      {"sys/fs/cgroup/cpuset/job/cpu.cfs_quota_us", "100000\n"},
      {"sys/fs/cgroup/cpuset/job/cpu.cfs_period_us", "100000\n"}},
     0},
    {"nothing_to_read", {}, 0},
};

class CgroupCpuLimitTree : public ::testing::TestWithParam<TreeCase> {
protected:
    void SetUp() override {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root = std::filesystem::temp_directory_path() /
                ("quorbin_cpus_" + std::to_string(stamp) + "_" + GetParam().name);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        for (const auto& [path, text] : GetParam().files) {
            std::filesystem::create_directories((root / path).parent_path());
            std::ofstream(root / path) << text;
        }
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

TEST_P(CgroupCpuLimitTree, ReadsTheTightestQuota) {
    EXPECT_EQ(CgroupCpuLimit(root.string()), GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(Trees, CgroupCpuLimitTree, ::testing::ValuesIn(kTrees),
                         [](const auto& info) { return std::string(info.param.name); });

#if defined(__linux__)
TEST(UsableCpuCount, FollowsTheAffinityMaskOfTheAskingThread) {
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &mask)) allowed.push_back(cpu);
    EXPECT_EQ(AffinityCpuCount(), static_cast<unsigned>(CPU_COUNT(&mask)));

    // In a thread of its own, so that the test process keeps its mask.
    for (size_t take = 1; take <= allowed.size(); ++take) {
        unsigned affinity = 0, usable = 0;
        std::thread([&] {
            cpu_set_t narrow;
            CPU_ZERO(&narrow);
            for (size_t i = 0; i < take; ++i) CPU_SET(allowed[i], &narrow);
            if (sched_setaffinity(0, sizeof narrow, &narrow) != 0) return;
            affinity = AffinityCpuCount();
            usable = UsableCpuCount();
        }).join();
        EXPECT_EQ(affinity, take);
        EXPECT_GE(usable, 1u);
        EXPECT_LE(usable, take) << "more workers than the CPUs the thread may use";
    }
}

#endif

}  // namespace
}  // namespace platform
