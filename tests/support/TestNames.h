// Names for parameterised rows, so that every failing row is reported
// under its own readable name.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testing_support {

// A row's description as a test name: letters and digits stay, anything
// else becomes '_'.
inline std::string ParamName(std::string text) {
    for (char& ch : text)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return text;
}

// INSTANTIATE_TEST_SUITE_P's name generator for rows with a `name` member.
struct RowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return ParamName(info.param.name);
    }
};

}  // namespace testing_support
