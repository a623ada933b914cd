// Everything that waits for a person goes through this seam: message boxes,
// yes/no questions and the save-as dialog. The program installs its
// backend's (qt/QtPrompts, win32/Win32Prompts); tests install a scripted
// one, so no test blocks on a dialog.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SaveAsRequest {
    // "Description|pattern||" pairs, as the save-as dialog is given them.
    std::string filter;
    bool hideReadOnly = true;
    bool confirmOverwrite = true;
    std::string defaultExtension;  // empty: none is added
    std::string initialName;       // empty: none
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // Shows text with the default caption and an OK button; returns when dismissed.
    virtual void Message(const std::string& text) = 0;
    // Asks a yes/no question; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // Runs the save-as dialog; the chosen full path, or nothing on cancel.
    // Paths are bytes as the system takes them (on Windows: UTF-8).
    virtual std::optional<std::string> SaveAs(const SaveAsRequest& request) = 0;
    // A picture was saved under path: the next save-as dialog of this run
    // opens in its folder. A chosen name whose save failed moves nothing.
    virtual void Saved(const std::string& path) { lastSaved_ = path; }

protected:
    // The path last saved under in this run, empty before the first save;
    // each backend finds its folder as its system names folders.
    const std::string& LastSaved() const { return lastSaved_; }

private:
    std::string lastSaved_;  // bytes, as the system takes them
};

// The implementation in use. Until one is installed, messages go to stderr,
// questions are answered No and save-as is cancelled.
Prompts& CurrentPrompts();
// Installs p (not owned) and returns the previous one; nullptr restores the fallback.
Prompts* SetPrompts(Prompts* p);

// p is the implementation in use while this lives; then the one before.
class InstalledPrompts {
public:
    explicit InstalledPrompts(Prompts& p) : previous_(SetPrompts(&p)) {}
    ~InstalledPrompts() { SetPrompts(previous_); }
    InstalledPrompts(const InstalledPrompts&) = delete;
    InstalledPrompts& operator=(const InstalledPrompts&) = delete;

private:
    Prompts* previous_;
};

// Win32-style entry point used by the program's failure messages.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
// owner and caption are accepted for the familiar shape; the default
// caption is always used, as the program passes none.
int MessageBoxA(void* owner, const char* text, const char* caption, unsigned type);
// A failure message as the program shows them all: the text alone, the
// default caption, OK, no owner of the program's own.
inline void Report(const char* text) { MessageBoxA(nullptr, text, nullptr, MB_OK); }

// Splits "A|B|C|D||" into its (description, pattern) pairs.
struct FilterEntry {
    std::string description;
    std::string pattern;
};
std::vector<FilterEntry> ParseFilter(const std::string& filter);

}  // namespace platform
