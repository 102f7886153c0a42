// The program with both device libraries loaded: its card reading reaches the
// reader simulator through the card library, and its terminal SetCwPass reaches
// the terminal simulator, whichever library comes first in the load order.
#include <dlfcn.h>

#include <QLineEdit>

#include "ui/cardreader.h"
#include "core/funcpub.h"
#include "formtest.h"
#include "pellick/pellick.h"
#include "reader_fixture.h"
#include "simulated_terminal.h"

namespace {

// SetUp points the shared settings at the simulated reader's port, baud rate and factory key.
// TearDown clears the card password so the key set here is not left behind.
class DeviceLibrariesTest : public corvash_test::ReaderFixture, protected FormHarness {
protected:
    void SetUp() override
    {
        install();
        TFRMfuncpub& shared = FRMfuncpub();
        shared.ReaderPort = corvash_test::kPort;
        shared.ReaderBaud = corvash_test::kBaud;
        shared.CardPassword = QString::fromLatin1(corvash_test::kFactoryKeyText);
        // The issued cards that placeIssuedCard writes are placed in sector 1.
        ASSERT_EQ(SetSector(1), 1);
    }
    void TearDown() override
    {
        FRMfuncpub().CardPassword.clear();
        finish();
    }

    // Writes an account with cash 1250 and the given number into sector 1 of a blank card, then
    // puts the card on the simulated reader.
    void placeIssuedCard(std::uint32_t cardNo)
    {
        readersim::Card card = BlankCard();
        readersim::CardAccount account;
        account.cardNo = cardNo;
        account.cash = 1250;
        readersim::writeIssuedCard(card, 1, account);
        reader_.placeCard(card);
    }
};

TEST_F(DeviceLibrariesTest, EachSetCwPassIsBoundToItsOwnLibrary)
{
    // Both libraries export SetCwPass. Looking it up by each version tag must find two distinct
    // symbols, whatever the load order.
    void* reader = ::dlvsym(RTLD_DEFAULT, "SetCwPass", "CORVASH_1.0");
    void* terminal = ::dlvsym(RTLD_DEFAULT, "SetCwPass", "PELLICK_1.0");
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(terminal, nullptr);
    EXPECT_NE(reader, terminal);
}

TEST_F(DeviceLibrariesTest, ReadingTheCardNumberGoesToTheReader)
{
    placeIssuedCard(123);
    QLineEdit edit;
    edit.setText(QStringLiteral("old"));
    PickCardNo(&edit);
    // Card 123 comes back zero-padded to six digits and replaces the old text.
    EXPECT_EQ(edit.text(), QStringLiteral("000123"));
    // Reading loads the key from CardPassword into the reader.
    EXPECT_EQ(reader_.loadedKey(), readersim::kFactoryKey);
}

TEST_F(DeviceLibrariesTest, AFailedReadTellsTheOperatorAndGivesMinusOne)
{
    // With no card present, PickCardNo shows the error and empties the edit.
    reader_.removeCard();
    prompts.expect(PromptKind::Error, QStringLiteral("读卡信息失败！"), QStringLiteral("提示"));
    QLineEdit edit;
    edit.setText(QStringLiteral("000001"));
    PickCardNo(&edit);
    EXPECT_TRUE(edit.text().isEmpty());

    // A password that is not a key makes setting the reader key fail before any read, and
    // ReadCardNo then gives -1.
    FRMfuncpub().CardPassword = QStringLiteral("not a key");
    prompts.expect(PromptKind::Error, QStringLiteral("设置读写器密码失败，读卡信息失败！"), QStringLiteral("提示"));
    EXPECT_EQ(ReadCardNo(), -1);
}

TEST_F(DeviceLibrariesTest, TheProgramsTerminalSetCwPassReachesTheTerminal)
{
    placeIssuedCard(7);
    pellick_test::SimulatedTerminal terminal(pellick_test::LinkKind::kTcp, 9);
    terminal.Select();
    const unsigned char key[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    ASSERT_EQ(PellickSetCwPass(9, key), 1);
    // The terminal holds the six key bytes under setting 0x54.
    EXPECT_EQ(terminal.sim().state(terminal.id()).settings.at(0x54), std::vector<std::uint8_t>(key, key + 6));
    // The card operations still load their key into the reader, not a terminal.
    EXPECT_EQ(ReadCardNo(), 7);
    EXPECT_EQ(reader_.loadedKey(), readersim::kFactoryKey);
}

}  // namespace
