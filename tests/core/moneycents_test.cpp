/*
 * Checks MoneyToCents, which turns a Money amount into whole fen in an int. An amount that fits
 * succeeds with no prompt. A fraction of a fen, or a value outside the 32-bit range, sets the
 * output to 0, returns false and shows exactly one error prompt. ScopedRecordingPrompter records
 * the prompts while it is installed and puts back the previous prompter when it is destroyed.
 */
#include "core/moneycents.h"
#include "recording_prompter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Installs the recording prompter for the lifetime of the object.
class ScopedRecordingPrompter : public RecordingPrompter {
public:
    ScopedRecordingPrompter() : previous_(SetPrompter(this)) {}
    ~ScopedRecordingPrompter() override { SetPrompter(previous_); }
private:
    Prompter* previous_;
};

TEST(MoneyToCents, ConvertsWholeFen)
{
    const struct { const char* yuan; int fen; } cases[] = {
        {"12.34", 1234}, {"0", 0}, {"0.01", 1}, {"-5.5", -550}, {"21474836.47", 2147483647}, {"-21474836.48", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        ScopedRecordingPrompter prompter;
        // Starts at -1, so the test can see whether the call wrote a value.
        int fen = -1;
        EXPECT_TRUE(MoneyToCents(*Money::Parse(QString::fromLatin1(c.yuan)), fen)) << c.yuan;
        EXPECT_EQ(fen, c.fen) << c.yuan;
        EXPECT_TRUE(prompter.prompts.isEmpty());
    }
}

TEST(MoneyToCents, RefusesAFractionOfAFenOrAnAmountBeyond32Bits)
{
    for (const char* yuan : {"0.125", "0.0001", "21474836.48", "-21474836.49", "99999999"}) {
        ScopedRecordingPrompter prompter;
        int fen = -1;
        EXPECT_FALSE(MoneyToCents(*Money::Parse(QString::fromLatin1(yuan)), fen)) << yuan;
        EXPECT_EQ(fen, 0);
        ASSERT_EQ(prompter.prompts.size(), 1);
        EXPECT_EQ(prompter.prompts[0].kind, QStringLiteral("error"));
        EXPECT_EQ(prompter.prompts[0].text, QStringLiteral("金额格式错误"));
        EXPECT_EQ(prompter.prompts[0].caption, QStringLiteral("提示"));
    }
}

} // namespace
