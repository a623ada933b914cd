/*
 * Sends messages, yes/no questions and save-as requests to the installed Prompts object, which
 * starts as a stderr fallback that never waits. It also splits save-as filter strings into pairs.
 */
#include "platform/prompts.h"

#include <cstdio>

namespace platform {
namespace {

// Used until the program or a test installs its own: nobody is there to
// answer, so nothing is chosen and nothing is replaced.
class FallbackPrompts final : public Prompts {
public:
    void Message(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    bool AskYesNo(const std::string& text) override {
        std::fprintf(stderr, "%s [answered No]\n", text.c_str());
        return false;
    }
    std::optional<std::string> SaveAs(const SaveAsRequest&) override { return std::nullopt; }
};

FallbackPrompts fallback;
Prompts* current = &fallback;

}  // namespace

Prompts& CurrentPrompts() { return *current; }

Prompts* SetPrompts(Prompts* p) {
    // The fallback is reported as nullptr, so handing the result back to SetPrompts restores it.
    Prompts* previous = current == &fallback ? nullptr : current;
    current = p ? p : &fallback;
    return previous;
}

int MessageBoxA(void* /*owner*/, const char* text, const char* /*caption*/, unsigned type) {
    // Building a std::string from a null pointer is undefined, so null becomes empty text.
    const std::string body = text ? text : "";
    if (type & MB_YESNO) return CurrentPrompts().AskYesNo(body) ? IDYES : IDNO;
    CurrentPrompts().Message(body);
    return IDOK;
}

std::vector<FilterEntry> ParseFilter(const std::string& filter) {
    std::vector<std::string> parts;
    std::string part;
    for (char ch : filter) {
        if (ch == '|') {
            parts.push_back(part);
            part.clear();
        } else {
            part.push_back(ch);
        }
    }
    // Text after the last bar still counts as a part.
    if (!part.empty()) parts.push_back(part);
    std::vector<FilterEntry> entries;
    // "A|B|C|D||" gives five parts, the last one empty; the i + 1 bound drops that unpaired part,
    // leaving two entries.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
        entries.push_back({parts[i], parts[i + 1]});
    }
    return entries;
}

}  // namespace platform
