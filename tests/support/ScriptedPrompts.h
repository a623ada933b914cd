// A Prompts implementation for tests: records every message and question,
// answers save-as dialogs and questions from a script, never blocks.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/prompts.h"

namespace testing_support {

class ScriptedPrompts final : public platform::Prompts {
public:
    ScriptedPrompts() { previous_ = platform::SetPrompts(this); }
    ~ScriptedPrompts() override { platform::SetPrompts(previous_); }

    void Message(const std::string& text) override { messages.push_back(text); }
    bool AskYesNo(const std::string& text) override {
        questions.push_back(text);
        if (yesNoAnswers.empty()) return false;
        bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }
    std::optional<std::string> SaveAs(const platform::SaveAsRequest& request) override {
        saveRequests.push_back(request);
        if (saveAnswers.empty()) return std::nullopt;
        auto answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }

    void Saved(const std::string& path) override {
        Prompts::Saved(path);
        savedPaths.push_back(path);
    }

    // Script: the next save-as returns this path (nullopt = cancel).
    void AnswerSaveAs(std::optional<std::string> path) { saveAnswers.push_back(std::move(path)); }
    void AnswerYesNo(bool yes) { yesNoAnswers.push_back(yes); }

    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::vector<platform::SaveAsRequest> saveRequests;
    std::vector<std::string> savedPaths;  // what the save sequence reported saved
    std::deque<std::optional<std::string>> saveAnswers;
    std::deque<bool> yesNoAnswers;

private:
    platform::Prompts* previous_ = nullptr;
};

}  // namespace testing_support
