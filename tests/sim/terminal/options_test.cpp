// The terminal simulator program's options: a value it cannot use is refused at the start,
// naming the option, instead of being read as far as it looks like a number.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(TermSimProgram, RefusesOptionValuesItCannotUse)
{
    const struct {
        const char* arguments;
        const char* said;
    } cases[] = {
        {"--serial 3:1 --records -5", "tessaly-termsim: --records must be a number from 0 to 1000000: -5"},
        {"--serial 3:1 --records 3x", "tessaly-termsim: --records must be a number from 0 to 1000000: 3x"},
        {"--serial 3:1 --records abc", "tessaly-termsim: --records must be a number from 0 to 1000000: abc"},
        {"--serial 3:1 --batch 0", "tessaly-termsim: --batch must be a number from 1 to 23: 0"},
        {"--tcp 127.0.0.1:0:5 --pace --baud fast", "tessaly-termsim: --baud must be a number from 1 to 10000000: fast"},
        {"--serial 3:1,x", "tessaly-termsim: a terminal number must be a number from 0 to 255: x"},
        {"--serial 3:256", "tessaly-termsim: a terminal number must be a number from 0 to 255: 256"},
        {"--serial 3:", "tessaly-termsim: no terminal number in "},
    };
    for (const auto& c : cases) {
        const std::string command = std::string(TESSALY_TERMSIM) + " " + c.arguments + " 2>&1";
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

}  // namespace
