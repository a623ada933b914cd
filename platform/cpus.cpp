#include "platform/cpus.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace platform {
namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first line of a small file; empty when it can't be read.
std::string FirstLine(const std::string& path) {
    const auto lines = Lines(path);
    return lines.empty() ? std::string() : lines.front();
}

bool ParseCount(const std::string& text, long long& value) {
    std::istringstream in(text);
    in >> value;
    return static_cast<bool>(in);
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// A cgroup file system: where it is mounted, and which cgroup its root is
// (a container sees its own cgroup as the root).
struct Mount {
    std::string root;
    std::string point;
};

// cgroup v2 ("cgroup2") or the v1 hierarchy that has the cpu controller.
bool FindMount(const std::string& root, bool v2, Mount& mount) {
    // mountinfo: id parent major:minor root point options [tags] - type source super-options
    for (const std::string& line : Lines(root + "proc/self/mountinfo")) {
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream head(line.substr(0, dash));
        std::istringstream tail(line.substr(dash + 3));
        std::string id, parent, device, mountRoot, point, type, source, options;
        if (!(head >> id >> parent >> device >> mountRoot >> point)) continue;
        if (!(tail >> type >> source >> options)) continue;
        if (v2 ? type != "cgroup2" : type != "cgroup") continue;
        if (!v2) {
            const auto names = Split(options, ',');
            if (std::find(names.begin(), names.end(), "cpu") == names.end()) continue;
        }
        mount = {mountRoot, point};
        return true;
    }
    return false;
}

// This process's cgroup path in the v2 hierarchy ("0::/path") or in the v1
// hierarchy that has the cpu controller ("4:cpu,cpuacct:/path").
bool FindCgroup(const std::string& root, bool v2, std::string& path) {
    for (const std::string& line : Lines(root + "proc/self/cgroup")) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const auto names = Split(controllers, ',');
        const bool match = v2 ? line.compare(0, first, "0") == 0 && controllers.empty()
                              : std::find(names.begin(), names.end(), "cpu") != names.end();
        if (!match) continue;
        path = line.substr(second + 1);
        return true;
    }
    return false;
}

// The directories of the cgroup and its parents, up to the mount's root.
std::vector<std::string> CgroupDirs(const std::string& root, const Mount& mount, std::string path) {
    // Seen from inside a container the path may already be relative to
    // the mount's root, or may start with it.
    if (mount.root != "/" && path.compare(0, mount.root.size(), mount.root) == 0)
        path = path.substr(mount.root.size());
    std::vector<std::string> dirs;
    for (;;) {
        while (!path.empty() && path.back() == '/') path.pop_back();
        dirs.push_back(root + mount.point.substr(1) + path);
        if (path.empty()) break;
        path.erase(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    }
    return dirs;
}

unsigned Tightest(unsigned a, unsigned b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return std::min(a, b);
}

}  // namespace

unsigned CpusForQuota(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    return static_cast<unsigned>((quota + period - 1) / period);
}

unsigned CgroupCpuLimit(const std::string& rootIn) {
    std::string root = rootIn;
    if (root.empty() || root.back() != '/') root += '/';
    unsigned limit = 0;
    Mount mount;
    std::string path;
    if (FindMount(root, true, mount) && FindCgroup(root, true, path)) {
        for (const std::string& dir : CgroupDirs(root, mount, path)) {
            // cpu.max: "<quota> <period>", the quota "max" for none.
            std::istringstream in(FirstLine(dir + "/cpu.max"));
            std::string quota;
            long long period = 0;
            long long value = 0;
            if (in >> quota >> period && quota != "max" && ParseCount(quota, value))
                limit = Tightest(limit, CpusForQuota(value, period));
        }
    }
    if (FindMount(root, false, mount) && FindCgroup(root, false, path)) {
        for (const std::string& dir : CgroupDirs(root, mount, path)) {
            long long quota = 0;
            long long period = 0;
            if (ParseCount(FirstLine(dir + "/cpu.cfs_quota_us"), quota) &&
                ParseCount(FirstLine(dir + "/cpu.cfs_period_us"), period))
                limit = Tightest(limit, CpusForQuota(quota, period));
        }
    }
    return limit;
}

unsigned AffinityCpuCount() {
#if defined(__linux__)
    // Sized for machines with many CPUs, not just the 1024 of cpu_set_t.
    for (int cpus = 1024; cpus <= 1 << 16; cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        const int result = sched_getaffinity(0, size, set);
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (result == 0) return static_cast<unsigned>(count);
    }
#endif
    return 0;
}

unsigned UsableCpuCount() {
    unsigned cpus = AffinityCpuCount();
    if (cpus == 0) cpus = std::thread::hardware_concurrency();
    cpus = Tightest(cpus, CgroupCpuLimit("/"));
    return std::max(1u, cpus);
}

}  // namespace platform
