// A fresh folder for tests that write files, removed with everything in it
// when the test ends (permissions and immutable attributes put right first,
// so a test that locked something cannot leave it behind).
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/Files.h"

namespace testing_support {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "quorbin-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        if (path_.empty()) return;
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& entry : fs::recursive_directory_iterator(path_, ec)) {
            if (entry.is_symlink(ec)) continue;
            if (entry.is_regular_file(ec)) SetImmutable(entry.path(), false);
            if (entry.is_directory(ec))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when no folder could be made.
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Every name directly in the folder, sorted.
    std::vector<std::string> List() const { return Listing(path_); }

    // Everything in the folder, recursively: each name with its kind, and
    // for files the inode, mode and content. Equal snapshots before and
    // after something mean it changed nothing here.
    std::map<std::string, std::string> Snapshot() const {
        namespace fs = std::filesystem;
        std::map<std::string, std::string> all;
        std::error_code ec;  // links in a loop cannot be told from folders without it
        for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end;
             it.increment(ec)) {
            const fs::path& p = it->path();
            const std::string name = p.lexically_relative(path_).string();
            struct stat info {};
            if (::lstat(p.c_str(), &info) != 0) {
                all[name] = "gone";
            } else if (S_ISLNK(info.st_mode)) {
                all[name] = "link to " + fs::read_symlink(p, ec).string();
            } else if (S_ISREG(info.st_mode)) {
                std::ifstream in(p, std::ios::binary);
                const std::string content{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
                all[name] = "file " + std::to_string(info.st_ino) + " mode " +
                            std::to_string(info.st_mode & 07777) + ": " + content;
            } else {
                all[name] = "kind " + std::to_string(info.st_mode & S_IFMT);
            }
        }
        return all;
    }

private:
    std::filesystem::path path_;
};

}  // namespace testing_support
