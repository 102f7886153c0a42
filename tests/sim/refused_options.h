// A simulator program run with option values it cannot use: each case must end it at once with
// exit status 2, its first line naming the option.
#pragma once

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

namespace sim_test {

struct RefusedOption {
    const char* arguments;
    const char* said;  // the first line the program prints
};

inline void ExpectOptionsRefused(const char* program, std::initializer_list<RefusedOption> cases)
{
    for (const RefusedOption& c : cases) {
        const std::string command = std::string(program) + " " + c.arguments + " 2>&1";
        std::FILE* output = ::popen(command.c_str(), "r");
        ASSERT_NE(output, nullptr);
        char first[256] = {};
        const bool got = std::fgets(first, sizeof first, output) != nullptr;
        char rest[256];
        while (std::fgets(rest, sizeof rest, output)) {
        }
        const int status = ::pclose(output);
        EXPECT_TRUE(got) << c.arguments;
        EXPECT_EQ(std::string(first), std::string(c.said) + "\n") << c.arguments;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.arguments;
    }
}

}  // namespace sim_test
