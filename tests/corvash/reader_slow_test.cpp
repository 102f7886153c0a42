// A reader that stays silent is given up after (N + 1) * 200 ms, and the request is not sent
// again.
#include <chrono>

#include "reader_fixture.h"

namespace corvash_test {
namespace {

class SilentReader : public ReaderFixture {};

// Silence on the key load: SetMacPW returns 0 only after at least four seconds. The log holds a
// single request, so the library did not resend it.
TEST_F(SilentReader, KeyLoadGivesUpAfterItsScanLimit) {
  reader_.placeCard(BlankCard());
  reader_.injectFault(1, {Fault::Silence});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SetMacPW(kPort, kBaud, kFactoryKeyText), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 4.0);
  EXPECT_EQ(reader_.log().size(), 1u);
}

// The reply is lost after the card has already changed. AddMoney returns 0, yet the cash and its
// copy both read 1000 + 250 = 1250 and the counter stays 0.
TEST_F(SilentReader, LostReplyOfAPurseChangeLeavesTheChangeOnTheCard) {
  Card card = BlankCard();
  readersim::CardAccount account;
  account.cash = 1000;
  readersim::writeIssuedCard(card, 0, account);
  reader_.placeCard(card);
  ASSERT_EQ(SetSector(0), 1);
  LoadKey();
  reader_.injectFault(2, {Fault::LoseReply});
  EXPECT_EQ(AddMoney(kPort, kBaud, 0, 250, 1), 0);
  EXPECT_EQ(View(0).cash, 1250);
  EXPECT_EQ(View(0).cashCopy, 1250);
  EXPECT_EQ(View(0).record.counter, 0);
  EXPECT_EQ(reader_.log().size(), 2u);
}

}  // namespace
}  // namespace corvash_test
