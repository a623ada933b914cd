// The files a save opened, as both file layers (POSIX and the system's own
// on Windows) keep them between CreateFile and CloseHandle: how their bytes
// reach the name, and whether every write went through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

// How the bytes written reach the name.
enum class WriteMode {
    // Straight to the open file: devices, and the dispositions other than
    // CREATE_ALWAYS, which promise no protection.
    Direct,
    // Into a temporary sibling swapped in for the name when every write
    // went through: the old file stays whole until the new one is complete.
    Replace,
    // Kept in memory and written over the file itself at close, only when
    // every write went through, after the old bytes were kept.
    InPlace,
};

// Entry has `WriteMode mode`, `bool failed` and
// `std::vector<unsigned char> staged`; Key is the system's handle.
template <class Key, class Entry>
class OpenFiles {
public:
    void Add(Key key, Entry entry) {
        std::lock_guard lock(mutex_);
        files_[key] = std::move(entry);
    }

    // The file's entry, no longer registered; none for a handle this layer
    // did not open.
    std::optional<Entry> Take(Key key) {
        std::lock_guard lock(mutex_);
        auto it = files_.find(key);
        if (it == files_.end()) return std::nullopt;
        Entry entry = std::move(it->second);
        files_.erase(it);
        return entry;
    }

    // One WriteFile: staged for an in-place file, else handed to
    // `system(bytes, size, toTemporary, &done)`, which writes all or fails.
    // A failed write marks the file, so that its close leaves the old one.
    template <class SystemWrite>
    bool Write(Key key, const void* data, std::size_t size, std::size_t* done, SystemWrite system) {
        *done = 0;
        const auto* bytes = static_cast<const unsigned char*>(data);
        bool toTemporary = false;
        {
            std::lock_guard lock(mutex_);
            auto it = files_.find(key);
            if (it == files_.end()) return false;  // not a file this layer opened
            Entry& open = it->second;
            if (size > 0 && data == nullptr) {
                open.failed = true;
                return false;
            }
            if (open.mode == WriteMode::InPlace) {
                try {
                    open.staged.insert(open.staged.end(), bytes, bytes + size);
                } catch (const std::bad_alloc&) {
                    open.failed = true;
                    return false;
                }
                *done = size;
                return true;
            }
            toTemporary = open.mode == WriteMode::Replace;
        }
        // The system's write runs unlocked: a slow disk holds up no other file.
        const bool ok = system(bytes, size, toTemporary, done);
        if (!ok) {
            std::lock_guard lock(mutex_);
            if (auto it = files_.find(key); it != files_.end()) it->second.failed = true;
        }
        return ok;
    }

    // WriteFile on a handle (none: not one that names a file), answered as
    // WriteFile answers, with *written (if asked for) what went in.
    template <class SystemWrite>
    int WriteCall(std::optional<Key> key, const void* data, std::uint32_t size,
                  std::uint32_t* written, SystemWrite system) {
        if (written) *written = 0;
        if (!key) return 0;
        std::size_t done = 0;
        const bool ok = Write(*key, data, size, &done, system);
        if (written) *written = static_cast<std::uint32_t>(done);
        return ok ? 1 : 0;
    }

    // CloseHandle (keep: what was written takes the name) or DiscardFile:
    // the file leaves the table and `finish(key, entry, keep)` ends it. A
    // write that failed was reported by WriteFile; closing after it is no
    // further failure, and the name keeps what it held.
    template <class FinishFile>
    int EndCall(std::optional<Key> key, bool keep, FinishFile finish) {
        if (!key) return 0;
        std::optional<Entry> open = Take(*key);
        if (!open) return 0;
        return finish(*key, *open, keep) ? 1 : 0;
    }

private:
    std::mutex mutex_;
    std::map<Key, Entry> files_;
};

}  // namespace platform
