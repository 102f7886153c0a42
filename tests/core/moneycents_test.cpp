#include "core/moneycents.h"
#include "core/prompter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps the messages instead of showing them.
class RecordingPrompter : public Prompter {
public:
    RecordingPrompter() : previous_(SetPrompter(this)) {}
    ~RecordingPrompter() override { SetPrompter(previous_); }
    void ShowWarning(const QString& text, const QString& caption) override { shown.push_back(caption + u'|' + text); }
    void ShowInfo(const QString& text, const QString& caption) override { shown.push_back(caption + u'|' + text); }
    void ShowError(const QString& text, const QString& caption) override { shown.push_back(caption + u'|' + text); }
    bool AskYesNo(const QString&, const QString&) override { return false; }
    std::vector<QString> shown;
private:
    Prompter* previous_;
};

TEST(MoneyToCents, ConvertsWholeFen)
{
    const struct { const char* yuan; int fen; } cases[] = {
        {"12.34", 1234}, {"0", 0}, {"0.01", 1}, {"-5.5", -550}, {"21474836.47", 2147483647}, {"-21474836.48", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        RecordingPrompter prompter;
        int fen = -1;
        EXPECT_TRUE(MoneyToCents(*Money::Parse(QString::fromLatin1(c.yuan)), fen)) << c.yuan;
        EXPECT_EQ(fen, c.fen) << c.yuan;
        EXPECT_TRUE(prompter.shown.empty());
    }
}

TEST(MoneyToCents, RefusesAFractionOfAFenOrAnAmountBeyond32Bits)
{
    for (const char* yuan : {"0.125", "0.0001", "21474836.48", "-21474836.49", "99999999"}) {
        RecordingPrompter prompter;
        int fen = -1;
        EXPECT_FALSE(MoneyToCents(*Money::Parse(QString::fromLatin1(yuan)), fen)) << yuan;
        EXPECT_EQ(fen, 0);
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_EQ(prompter.shown[0], QStringLiteral("提示|金额格式错误"));
    }
}

} // namespace
