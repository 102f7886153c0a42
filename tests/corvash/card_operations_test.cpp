// The card operations against a simulated card: what each writes where, in which order, with
// how many transactions, and what a failure part-way leaves on the card.
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

#include "reader_fixture.h"

namespace corvash_test {
namespace {

using Summaries = std::vector<std::string>;

// Every item sits at a fixed offset from base sector S: the header at S*4+1, the cash pair at
// S*4+5/S*4+4, the subsidy pair at S*4+9/S*4+8, the record copies at S*4+16 and S*4+12, and the
// marker at S*4+20. With S = 2 these give the blocks listed, and the layout fills sectors 2 to 7.
constexpr int kBase = 2;  // header 9..10, purses 13/12 and 17/16, records 24..26 / 20..22, marker 28

// The account as the simulator writes it onto a card. Its dates have six characters, so a 12-byte
// field read back through ReadCardAll keeps whatever its last six bytes held.
CardAccount SampleAccount() {
  CardAccount account;
  account.cardNo = 123456;
  account.name = readersim::nameBytes("Wang Fan");
  account.level = 'B';
  account.cash = 1200;
  account.subsidy = 300;
  account.lastSubsidy = "250301";
  account.reserve = 1000;
  account.dailyLimit = 8000;
  account.validity = "261231";
  account.password = "123456";
  account.periodLimits = {5, 10, 15, 20};
  account.counter = 5;
  return account;
}

// A caller-side record for OpenCard. It uses 12-character dates, of which only the first six reach
// the card. periodLimits[3] = 255 is the largest limit OpenCard accepts, since 300 is refused.
CardAccountRecord SampleRecord() {
  CardAccountRecord record{};
  record.cardNo = 654321;
  std::memcpy(record.name, "Li Na   ", 8);
  record.level = 'A';
  record.cash = 5000;
  record.subsidy = 250;
  std::memcpy(record.lastSubsidy, "250615093000", 12);
  record.reserve = 2000;
  record.dailyLimit = 10000;
  std::memcpy(record.validity, "300630000000", 12);
  std::memcpy(record.password, "654321", 6);
  record.periodLimits[0] = 1;
  record.periodLimits[1] = 2;
  record.periodLimits[2] = 3;
  record.periodLimits[3] = 255;
  record.counter = 42;
  return record;
}

class CardOperations : public ReaderFixture {
 protected:
  // The constructor selects base sector 2 for each test, so every test starts with that sector and
  // not with one an earlier test chose.
  CardOperations() { EXPECT_EQ(SetSector(kBase), 1); }

  // The card gets the sample account at `base`, with the marker block set only when `marker` is
  // true. It replaces any card already in the field.
  void PlaceIssuedCard(bool marker = false, CardType type = CardType::Classic1K, int base = kBase) {
    Card card = BlankCard(type);
    readersim::writeIssuedCard(card, base, SampleAccount(), marker);
    reader_.placeCard(card);
  }

  // The layout items a failure test looks at, in one line.
  std::string State() const {
    // Turns the layout at kBase into one comparable line. For example, "123456 cash 700/1200"
    // means the primary cash purse holds 700 and its backup still holds 1200.
    const readersim::CardView view = View(kBase);
    // A purse block that holds no valid value reads as empty and prints "-", as it does after
    // ClearCard has zeroed it.
    auto value = [](const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
    std::ostringstream out;
    // The card number appears only when the header's issued flag is set. The marker prints "zero"
    // only when block 28 is all-zero bytes.
    out << (view.issued ? std::to_string(view.cardNo) : std::string("blank")) << " cash " << value(view.cash) << "/"
        << value(view.cashCopy) << " subsidy " << value(view.subsidy) << "/" << value(view.subsidyCopy)
        << " counter " << view.record.counter << "/" << view.recordCopy.counter << " marker "
        << (CardInField().block(28) == readersim::Block{} ? "zero" : "set");
    return out.str();
  }
};

// ---- Key ----------------------------------------------------------------------------------

TEST_F(CardOperations, KeyTextMustBeTwelveCharacters) {
  reader_.placeCard(BlankCard());
  // Keys of 11, 13 and 0 characters are refused, and so is a null text. None of these reaches the
  // line, as the next check shows.
  for (const char* text : {"FFFFFFFFFFF", "FFFFFFFFFFFFF", ""}) EXPECT_EQ(SetMacPW(kPort, kBaud, text), 0) << text;
  EXPECT_EQ(SetMacPW(kPort, kBaud, nullptr), 0);
  EXPECT_TRUE(NothingSent());
  // Hex digits of either case are accepted and become six key bytes loaded with one "key"
  // transaction.
  EXPECT_EQ(SetMacPW(kPort, kBaud, "a1B2c3D4e5F6"), 1);
  EXPECT_EQ(reader_.loadedKey(), (readersim::Key{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}));
  EXPECT_EQ(reader_.summaries(), Summaries{"key"});
}

TEST_F(CardOperations, WrongKeyFailsAtTheFirstCardAccess) {
  PlaceIssuedCard();
  // Loading a key that is wrong for the card still succeeds, because this step only talks to the
  // reader. The failure appears at the first card read, the two header blocks. The -1 outputs mark
  // fields that no step reached.
  ASSERT_EQ(SetMacPW(kPort, kBaud, "A0A1A2A3A4A5"), 1);
  Forget();
  EXPECT_EQ(ReadBasic(), (BasicReading{0, -1, -1, -1, -1}));
  EXPECT_EQ(reader_.summaries(), Summaries{"read 9x2"});
}

// ---- Reading ------------------------------------------------------------------------------

TEST_F(CardOperations, ReadCardBasicOnABlankCardTakesOneTransaction) {
  reader_.placeCard(BlankCard());
  // On a blank card the header shows no issued flag, so the read returns 1 with zeros after a
  // single transaction.
  LoadKey();
  EXPECT_EQ(ReadBasic(), (BasicReading{1, 0, 0, 0, 0}));
  EXPECT_EQ(reader_.summaries(), Summaries{"read 9x2"});
}

TEST_F(CardOperations, ReadCardBasicReadsPrimariesAndRewritesBackups) {
  PlaceIssuedCard();
  reader_.changeCard([](Card& card) {
    card.setValue(12, 1);  // stale backups
    card.setValue(16, 2);
  });
  LoadKey();
  EXPECT_EQ(ReadBasic(), (BasicReading{1, 123456, 1200, 300, 5}));
  // The order of steps is header, marker, then each purse: its primary value is read and its
  // backup is re-initialised with that value, cash first and subsidy second. The last step reads
  // the three record blocks that hold the counter.
  EXPECT_EQ(reader_.summaries(),
            (Summaries{"read 9x2", "read 28x1", "value 13", "init 12", "value 17", "init 16", "read 24x3"}));
  EXPECT_EQ(View(kBase).cashCopy, 1200);
  EXPECT_EQ(View(kBase).subsidyCopy, 300);
}

TEST_F(CardOperations, MarkerMakesReadsTakeTheOtherCopies) {
  PlaceIssuedCard(true);
  reader_.changeCard([](Card& card) {
    card.setValue(12, 777);
    card.setValue(16, 88);
    readersim::Block record{};
    record[14] = 0x01;
    record[15] = 0x02;
    card.setBlock(22, record);
  });
  LoadKey();
  // With the marker set, every read takes the copies: purse backups 12 and 16 and record blocks
  // 20..22. The copies then overwrite the primaries. The counter is bytes 14..15 of the third
  // record block, high byte first, so 0x01, 0x02 gives 0x0102 = 258.
  EXPECT_EQ(ReadBasic(), (BasicReading{1, 123456, 777, 88, 0x0102}));
  EXPECT_EQ(reader_.summaries(),
            (Summaries{"read 9x2", "read 28x1", "value 12", "init 13", "value 16", "init 17", "read 20x3"}));
  EXPECT_EQ(View(kBase).cash, 777);  // S*4+5 overwritten with the copy's value
  EXPECT_EQ(View(kBase).subsidy, 88);
}

TEST_F(CardOperations, MarkerNeedsTheExactPattern) {
  PlaceIssuedCard();
  reader_.changeCard([](Card& card) {
    // This block is close to, but not equal to, a marker, so the read keeps to the primaries and
    // ignores the 777 in the backup.
    card.setBlock(28, readersim::Block{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0});
    card.setValue(12, 777);
  });
  LoadKey();
  EXPECT_EQ(ReadBasic().cash, 1200);
}

TEST_F(CardOperations, ReadCardAllFillsTheRecord) {
  PlaceIssuedCard();
  LoadKey();
  CardAccountRecord record;
  // Filling the record with '#' first shows which bytes the call writes. Dates get only six
  // characters, and `unused` is never written.
  std::memset(&record, '#', sizeof record);
  EXPECT_EQ(ReadCardAll(kPort, kBaud, &record), 1);
  EXPECT_EQ(record.cardNo, 123456);
  EXPECT_EQ(std::string(record.name, 8), "Wang Fan");
  EXPECT_EQ(record.level, 'B');
  EXPECT_EQ(record.cash, 1200);
  EXPECT_EQ(record.subsidy, 300);
  EXPECT_EQ(std::string(record.lastSubsidy, 12), "250301######");
  EXPECT_EQ(record.reserve, 1000);
  EXPECT_EQ(record.dailyLimit, 8000);
  EXPECT_EQ(std::string(record.validity, 12), "261231######");
  EXPECT_EQ(std::string(record.password, 6), "123456");
  EXPECT_EQ(std::string(record.unused, 2), "##");
  EXPECT_EQ(record.periodLimits[0], 5);
  EXPECT_EQ(record.periodLimits[3], 20);
  EXPECT_EQ(record.counter, 5);
  // Seven transactions, the same sequence as a basic read on an issued card.
  EXPECT_EQ(reader_.log().size(), 7u);
}

TEST_F(CardOperations, ReadCardAllOfABlankCardGivesTheDefaults) {
  reader_.placeCard(BlankCard());
  LoadKey();
  CardAccountRecord record;
  std::memset(&record, '#', sizeof record);
  EXPECT_EQ(ReadCardAll(kPort, kBaud, &record), 1);
  EXPECT_EQ(record.cardNo, 0);
  EXPECT_EQ(std::string(record.name, 8), std::string(8, '\0'));
  // A blank card stops after the header read, as the single logged transaction shows. The numbers
  // come back as zero, while the date and password fields get the fixed default texts checked
  // below.
  EXPECT_EQ(record.cash | record.subsidy | record.reserve | record.dailyLimit | record.counter | record.level, 0);
  EXPECT_EQ(record.periodLimits[0] | record.periodLimits[1] | record.periodLimits[2] | record.periodLimits[3], 0);
  EXPECT_EQ(std::string(record.validity, 12), "990101000000");
  EXPECT_EQ(std::string(record.lastSubsidy, 12), "000101000000");
  EXPECT_EQ(std::string(record.password, 6), "000000");
  EXPECT_EQ(std::string(record.unused, 2), "##");
  EXPECT_EQ(reader_.log().size(), 1u);
}

TEST_F(CardOperations, ReadCardSubReadsTheRecordBlock) {
  PlaceIssuedCard();
  LoadKey();
  CardSubsidyRecord record;
  // The prefilled tail "120000" survives because only the first six characters of lastSubsidy are
  // written. The -1 shows that the counter is overwritten.
  std::memcpy(record.lastSubsidy, "xxxxxx120000", 12);
  record.counter = -1;
  EXPECT_EQ(ReadCardSub(kPort, kBaud, &record), 1);
  EXPECT_EQ(std::string(record.lastSubsidy, 12), "250301120000");
  EXPECT_EQ(record.counter, 5);
  // The marker is read first to pick the record copy. Then only the third record block is read,
  // because it holds both the date and the counter.
  EXPECT_EQ(reader_.summaries(), (Summaries{"read 28x1", "read 26x1"}));
}

// ---- Writing ------------------------------------------------------------------------------

TEST_F(CardOperations, EditSubCardWritesBothRecordBlocksKeepingTheirOtherBytes) {
  PlaceIssuedCard();
  reader_.changeCard([](Card& card) {
    readersim::Block record = card.block(26);
    // Bytes 0 and 13 are neither date nor counter bytes. They check that the block read from 26 is
    // carried whole into copy 22.
    record[0] = 0x5A;
    record[13] = 0xA5;
    card.setBlock(26, record);
  });
  LoadKey();
  CardSubsidyRecord record;
  std::memcpy(record.lastSubsidy, "251001000000", 12);
  record.counter = 6;
  EXPECT_EQ(EditSubCard(kPort, kBaud, &record), 1);
  // The block is read once, patched, and written to the copy 22 before the primary 26.
  EXPECT_EQ(reader_.summaries(), (Summaries{"read 28x1", "read 26x1", "write 22x1", "write 26x1"}));
  const readersim::CardView view = View(kBase);
  EXPECT_EQ(view.record.lastSubsidy, "251001");
  EXPECT_EQ(view.recordCopy.lastSubsidy, "251001");
  EXPECT_EQ(view.record.counter, 6);
  EXPECT_EQ(view.recordCopy.counter, 6);
  EXPECT_EQ(CardInField().block(22)[0], 0x5A);
  EXPECT_EQ(CardInField().block(22)[13], 0xA5);
}

TEST_F(CardOperations, AddMoneyChangesBothCashBlocksThenTheCounter) {
  PlaceIssuedCard();
  LoadKey();
  // A flag of 1 subtracts, so 1200 - 500 = 700. The primary purse changes before its backup. After
  // that comes the same record update as EditSubCard, which sets counter 6 and leaves the date as
  // it was.
  EXPECT_EQ(AddMoney(kPort, kBaud, 1, 500, 6), 1);
  EXPECT_EQ(reader_.summaries(),
            (Summaries{"sub 13", "sub 12", "read 28x1", "read 26x1", "write 22x1", "write 26x1"}));
  EXPECT_EQ(State(), "123456 cash 700/700 subsidy 300/300 counter 6/6 marker zero");
  EXPECT_EQ(View(kBase).record.lastSubsidy, "250301");
}

TEST_F(CardOperations, SubtractFlagIsItsLowByte) {
  PlaceIssuedCard();
  LoadKey();
  // Only the low byte of the flag counts. So cash is 1200 + 50 = 1250, and subsidy is 300 - 50 =
  // 250, with the counter taken from the last call.
  EXPECT_EQ(AddMoney(kPort, kBaud, 0x100, 50, 6), 1);  // low byte 0: an addition
  EXPECT_EQ(AddButie(kPort, kBaud, 0x101, 50, 7), 1);  // low byte 1: a subtraction
  EXPECT_EQ(State(), "123456 cash 1250/1250 subsidy 250/250 counter 7/7 marker zero");
}

TEST_F(CardOperations, AddButieWorksOnTheSubsidyPurseAndTakesTheRecordBlockByTheMarker) {
  PlaceIssuedCard(true);
  reader_.changeCard([](Card& card) {
    readersim::Block copy = card.block(22);
    copy[0] = 0x77;  // only in the copy, which the marker names for reading
    card.setBlock(22, copy);
  });
  LoadKey();
  // The purse update is primary 17 then backup 16 even with the marker set. The record block,
  // however, is read from copy 22 as the marker directs and then written to both blocks, so the
  // 0x77 reaches 26.
  EXPECT_EQ(AddButie(kPort, kBaud, 0, 200, 6), 1);
  EXPECT_EQ(reader_.summaries(),
            (Summaries{"add 17", "add 16", "read 28x1", "read 22x1", "write 22x1", "write 26x1"}));
  EXPECT_EQ(View(kBase).subsidy, 500);
  EXPECT_EQ(View(kBase).subsidyCopy, 500);
  EXPECT_EQ(CardInField().block(26)[0], 0x77);
}

TEST_F(CardOperations, OpenCardWritesHeaderLastAndReadsBackTheSameAccount) {
  reader_.placeCard(BlankCard());
  LoadKey();
  const CardAccountRecord written = SampleRecord();
  EXPECT_EQ(OpenCard(kPort, kBaud, &written), 1);
  // OpenCard writes the marker area first, then both record copies, the purses as subsidy pair
  // then cash pair with the primary before its backup, and the header last. A card whose write
  // stops early therefore never shows the new number.
  EXPECT_EQ(reader_.summaries(), (Summaries{"write 28x3", "write 24x3", "write 20x3", "init 17", "init 16",
                                            "init 13", "init 12", "write 9x2"}));
  // The first byte carries 0x80 on top of the number's 0x09.
  EXPECT_EQ(readersim::hexBytes(CardInField().block(9).data(), 3), "89FBF1");  // 654321 = 0x09FBF1
  CardAccountRecord read;
  std::memset(&read, 0, sizeof read);
  ASSERT_EQ(ReadCardAll(kPort, kBaud, &read), 1);
  EXPECT_EQ(read.cardNo, written.cardNo);
  EXPECT_EQ(std::memcmp(read.name, written.name, 8), 0);
  EXPECT_EQ(read.level, written.level);
  EXPECT_EQ(read.cash, written.cash);
  EXPECT_EQ(read.subsidy, written.subsidy);
  // Only the six characters the card stores come back.
  EXPECT_EQ(std::string(read.lastSubsidy, 6), "250615");
  EXPECT_EQ(read.reserve, written.reserve);
  EXPECT_EQ(read.dailyLimit, written.dailyLimit);
  EXPECT_EQ(std::string(read.validity, 6), "300630");
  EXPECT_EQ(std::string(read.password, 6), "654321");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(read.periodLimits[i], written.periodLimits[i]);
  EXPECT_EQ(read.counter, written.counter);
}

TEST_F(CardOperations, OpenCardClearsAMarkerAndKeepsNoOldRecordBytes) {
  PlaceIssuedCard(true);
  // This puts junk in a record block while the marker is set, to check that OpenCard rewrites both
  // from scratch.
  reader_.changeCard([](Card& card) { card.setBlock(24, readersim::Block{9, 9, 9}); });
  LoadKey();
  const CardAccountRecord written = SampleRecord();
  EXPECT_EQ(OpenCard(kPort, kBaud, &written), 1);
  // Writing blocks 28..30 with the new account clears the marker, so the copies are no longer
  // read.
  EXPECT_EQ(State(), "654321 cash 5000/5000 subsidy 250/250 counter 42/42 marker zero");
  EXPECT_EQ(CardInField().block(24), readersim::Block{});
}

TEST_F(CardOperations, OpenCardRefusesBadFieldsBeforeWritingAnything) {
  reader_.placeCard(BlankCard());
  LoadKey();
  const Card before = CardInField();
  struct Case {
    const char* what;
    std::function<void(CardAccountRecord&)> spoil;
  };
  // Each case breaks one range: period limits must be 0..255, the card number 0..1048575 (under
  // 2^20), and the counter 0..65535. Every case is refused before any transaction.
  const Case cases[] = {
      {"period limit 300", [](CardAccountRecord& r) { r.periodLimits[2] = 300; }},
      {"negative period limit", [](CardAccountRecord& r) { r.periodLimits[0] = -1; }},
      {"card number 1048576", [](CardAccountRecord& r) { r.cardNo = 1048576; }},
      {"negative card number", [](CardAccountRecord& r) { r.cardNo = -1; }},
      {"counter 65536", [](CardAccountRecord& r) { r.counter = 65536; }},
      {"negative counter", [](CardAccountRecord& r) { r.counter = -1; }},
  };
  for (const Case& c : cases) {
    CardAccountRecord record = SampleRecord();
    c.spoil(record);
    EXPECT_EQ(OpenCard(kPort, kBaud, &record), 0) << c.what;
    EXPECT_TRUE(NothingSent()) << c.what;
  }
  EXPECT_EQ(CardInField(), before);
  // The largest values inside each range are accepted and stored unchanged.
  CardAccountRecord edge = SampleRecord();
  edge.cardNo = 1048575;
  edge.counter = 65535;
  EXPECT_EQ(OpenCard(kPort, kBaud, &edge), 1);
  EXPECT_EQ(View(kBase).cardNo, 1048575u);
  EXPECT_EQ(View(kBase).record.counter, 65535);
}

TEST_F(CardOperations, EditCardKeepsCardNumberAndIssuedFlag) {
  PlaceIssuedCard();
  LoadKey();
  CardEditRecord edit{};
  std::memcpy(edit.name, "Zhao Min", 8);
  // Only the low byte of level is stored, so 0x143 becomes 0x43, which is 'C'.
  edit.level = 0x143;  // low byte 'C'
  edit.reserve = 7;
  edit.dailyLimit = 9;
  std::memcpy(edit.validity, "270101000000", 12);
  std::memcpy(edit.password, "000111", 6);
  edit.periodLimits[1] = 200;
  EXPECT_EQ(EditCard(kPort, kBaud, &edit), 1);
  // The header is read so that the card number and issued flag can be kept, then written back with
  // the edited fields. No other block is touched, so cash stays 1200.
  EXPECT_EQ(reader_.summaries(), (Summaries{"read 9x2", "write 9x2"}));
  const readersim::CardView view = View(kBase);
  EXPECT_TRUE(view.issued);
  EXPECT_EQ(view.cardNo, 123456u);
  EXPECT_EQ(std::string(view.name.begin(), view.name.end()), "Zhao Min");
  EXPECT_EQ(view.level, 'C');
  EXPECT_EQ(view.validity, "270101");
  EXPECT_EQ(view.password, "000111");
  EXPECT_EQ(view.reserve, 7u);
  EXPECT_EQ(view.periodLimits[1], 200);
  EXPECT_EQ(view.cash, 1200);

  Forget();
  // A period limit of 256 is out of range and is refused before any I/O. Forget clears the earlier
  // log so that this can be checked.
  edit.periodLimits[3] = 256;
  EXPECT_EQ(EditCard(kPort, kBaud, &edit), 0);
  EXPECT_TRUE(NothingSent());
}

TEST_F(CardOperations, EditCardOnABlankCardLeavesItBlank) {
  reader_.placeCard(BlankCard());
  LoadKey();
  CardEditRecord edit{};
  std::memcpy(edit.name, "Nobody  ", 8);
  EXPECT_EQ(EditCard(kPort, kBaud, &edit), 1);
  // The header keeps its cleared issued flag, so the card still reads as blank in one transaction.
  EXPECT_EQ(ReadBasic(), (BasicReading{1, 0, 0, 0, 0}));
}

TEST_F(CardOperations, ClearCardBlanksTheHeaderThenFiveSectors) {
  PlaceIssuedCard(true);
  LoadKey();
  EXPECT_EQ(ClearCard(kPort, kBaud), 1);
  // The header is blanked first, so an interrupted clear already shows a blank card. Sectors 3 to
  // 7 follow, three data blocks each.
  EXPECT_EQ(reader_.summaries(),
            (Summaries{"write 9x2", "write 12x3", "write 16x3", "write 20x3", "write 24x3", "write 28x3"}));
  const Card card = CardInField();
  for (int block = 9; block <= 30; ++block) {
    // Trailer blocks (block % 4 == 3) are skipped, because the clear writes only data blocks.
    if (block % 4 != 3) {
      EXPECT_EQ(card.block(block), readersim::Block{}) << block;
    }
  }
  Forget();
  EXPECT_EQ(ReadBasic(), (BasicReading{1, 0, 0, 0, 0}));
  EXPECT_EQ(reader_.log().size(), 1u);
}

TEST_F(CardOperations, CounterOutOfRangeIsRefusedBeforeAnyWrite) {
  PlaceIssuedCard();
  LoadKey();
  CardSubsidyRecord subsidyRecord{};
  std::memcpy(subsidyRecord.lastSubsidy, "251001000000", 12);
  for (int counter : {-1, 65536}) {
    // The counter must fit 0..65535. Each of the three calls refuses -1 and 65536 before sending
    // anything.
    EXPECT_EQ(AddMoney(kPort, kBaud, 0, 100, counter), 0);
    EXPECT_EQ(AddButie(kPort, kBaud, 0, 100, counter), 0);
    subsidyRecord.counter = counter;
    EXPECT_EQ(EditSubCard(kPort, kBaud, &subsidyRecord), 0);
  }
  EXPECT_TRUE(NothingSent());
}

TEST_F(CardOperations, NullPointersAreRefusedWithoutIo) {
  PlaceIssuedCard();
  LoadKey();
  int value = 0;
  // A null pointer in the first or the last output is refused before any I/O.
  EXPECT_EQ(ReadCardBasic(kPort, kBaud, nullptr, &value, &value, &value), 0);
  EXPECT_EQ(ReadCardBasic(kPort, kBaud, &value, &value, &value, nullptr), 0);
  EXPECT_EQ(ReadCardAll(kPort, kBaud, nullptr), 0);
  EXPECT_EQ(ReadCardSub(kPort, kBaud, nullptr), 0);
  EXPECT_EQ(EditSubCard(kPort, kBaud, nullptr), 0);
  EXPECT_EQ(OpenCard(kPort, kBaud, nullptr), 0);
  EXPECT_EQ(EditCard(kPort, kBaud, nullptr), 0);
  EXPECT_TRUE(NothingSent());
}

TEST_F(CardOperations, BaseSectorMustKeepTheLayoutWithinBlock255) {
  PlaceIssuedCard();
  LoadKey();
  // Base 59 would put the marker area at 59*4+20 = 256 and beyond, past block 255. After a refused
  // SetSector, the operations fail without sending anything.
  for (int sector : {59, -1}) {
    EXPECT_EQ(SetSector(sector), 0) << sector;
    EXPECT_EQ(ReadBasic().result, 0);
    EXPECT_EQ(AddMoney(kPort, kBaud, 0, 1, 1), 0);
    EXPECT_EQ(ClearCard(kPort, kBaud), 0);
  }
  EXPECT_TRUE(NothingSent());
}

// On a 4K card, base 58 puts the marker area at 252..254, just below trailer 255. Cash becomes
// 5000 + 1 = 5001 and the counter becomes 43.
TEST_F(CardOperations, LargeCardWorksAtTheHighestBaseSector) {
  reader_.placeCard(BlankCard(CardType::Classic4K));
  ASSERT_EQ(SetSector(58), 1);
  LoadKey();
  const CardAccountRecord written = SampleRecord();
  EXPECT_EQ(OpenCard(kPort, kBaud, &written), 1);
  EXPECT_EQ(AddMoney(kPort, kBaud, 0, 1, 43), 1);
  EXPECT_EQ(ReadBasic(), (BasicReading{1, 654321, 5001, 250, 43}));
  EXPECT_EQ(ClearCard(kPort, kBaud), 1);
  EXPECT_FALSE(readersim::readLayout(CardInField(), 58).issued);
}

// ---- Failures part-way ----------------------------------------------------------------------
// Transaction k of an operation fails (the reader refuses it, nothing done); the operation
// returns 0 and the card keeps exactly what transactions 1..k-1 wrote.

struct FailureCase {
  // The 1-based index of the transaction that gets the refusal.
  int failing;
  // The expected State() line after the failure.
  const char* state;
};

class FailurePartWay : public CardOperations {
 protected:
  // Each case gets a fresh issued card. The log must end at the failing transaction, which shows
  // that nothing ran after it. A last clean run must give `whole`.
  void Check(const std::function<int()>& operation, const std::vector<FailureCase>& cases, const char* whole) {
    for (const FailureCase& c : cases) {
      PlaceIssuedCard();
      reader_.injectFault(c.failing, {Fault::ErrorReply});
      EXPECT_EQ(operation(), 0) << "failing transaction " << c.failing;
      EXPECT_EQ(State(), c.state) << "failing transaction " << c.failing;
      EXPECT_EQ(reader_.log().size(), static_cast<std::size_t>(c.failing)) << "no step after the failure";
      Forget();
      reader_.clearFaults();
    }
    PlaceIssuedCard();
    EXPECT_EQ(operation(), 1);
    EXPECT_EQ(State(), whole);
  }
  // The key is loaded once, and Check swaps cards without loading it again.
  void SetUp() override { LoadKey(); }
};

TEST_F(FailurePartWay, AddMoney) {
  // The transactions are: 1 sub 13, 2 sub 12, 3 read marker, 4 read record 26, 5 write copy 22, 6
  // write primary 26. Failing at 2 leaves 700/1200; failing at 6 leaves only the copy with counter
  // 6.
  Check([] { return AddMoney(kPort, kBaud, 1, 500, 6); },
        {
            {1, "123456 cash 1200/1200 subsidy 300/300 counter 5/5 marker zero"},
            {2, "123456 cash 700/1200 subsidy 300/300 counter 5/5 marker zero"},
            {3, "123456 cash 700/700 subsidy 300/300 counter 5/5 marker zero"},
            {4, "123456 cash 700/700 subsidy 300/300 counter 5/5 marker zero"},
            {5, "123456 cash 700/700 subsidy 300/300 counter 5/5 marker zero"},
            {6, "123456 cash 700/700 subsidy 300/300 counter 5/6 marker zero"},
        },
        "123456 cash 700/700 subsidy 300/300 counter 6/6 marker zero");
}

// A read that fails part-way keeps the outputs it stored before the failure, and a backup
// purse rewritten before it equals its primary.
TEST_F(FailurePartWay, ReadCardBasic) {
  struct ReadCase {
    int failing;
    BasicReading reading;
    const char* state;
  };
  // The transactions are 1 header, 2 marker, 3 value 13, 4 init 12, 5 value 17, 6 init 16, 7
  // records. A purse output is stored only after its backup has been re-initialised, so failing at
  // 4 leaves cash at -1 although step 3 read it.
  const ReadCase cases[] = {
      {1, {0, -1, -1, -1, -1}, "123456 cash 1200/1 subsidy 300/2 counter 5/5 marker zero"},
      {2, {0, 123456, -1, -1, -1}, "123456 cash 1200/1 subsidy 300/2 counter 5/5 marker zero"},
      {4, {0, 123456, -1, -1, -1}, "123456 cash 1200/1 subsidy 300/2 counter 5/5 marker zero"},
      {5, {0, 123456, 1200, -1, -1}, "123456 cash 1200/1200 subsidy 300/2 counter 5/5 marker zero"},
      {7, {0, 123456, 1200, 300, -1}, "123456 cash 1200/1200 subsidy 300/300 counter 5/5 marker zero"},
  };
  for (const ReadCase& c : cases) {
    PlaceIssuedCard();
    reader_.changeCard([](Card& card) {
      card.setValue(12, 1);  // stale backups
      card.setValue(16, 2);
    });
    reader_.injectFault(c.failing, {Fault::ErrorReply});
    EXPECT_EQ(ReadBasic(), c.reading) << "failing transaction " << c.failing;
    EXPECT_EQ(State(), c.state) << "failing transaction " << c.failing;
    EXPECT_EQ(reader_.log().size(), static_cast<std::size_t>(c.failing)) << "no step after the failure";
    Forget();
    reader_.clearFaults();
  }
}

TEST_F(FailurePartWay, EditSubCard) {
  CardSubsidyRecord record{};
  std::memcpy(record.lastSubsidy, "251001000000", 12);
  record.counter = 6;
  // The transactions are 1 read marker, 2 read 26, 3 write 22, 4 write 26, so only failing at 4
  // leaves a change on the card.
  Check([&record] { return EditSubCard(kPort, kBaud, &record); },
        {
            {1, "123456 cash 1200/1200 subsidy 300/300 counter 5/5 marker zero"},
            {2, "123456 cash 1200/1200 subsidy 300/300 counter 5/5 marker zero"},
            {3, "123456 cash 1200/1200 subsidy 300/300 counter 5/5 marker zero"},
            {4, "123456 cash 1200/1200 subsidy 300/300 counter 5/6 marker zero"},
        },
        "123456 cash 1200/1200 subsidy 300/300 counter 6/6 marker zero");
}

TEST_F(FailurePartWay, OpenCardOverAnIssuedCard) {
  const CardAccountRecord record = SampleRecord();
  // Card number 123456 stays until the header write, step 8. Failing at 3 shows the primary
  // records (42) already written. The subsidy pair changes at steps 4 and 5 and the cash pair at 6
  // and 7, each primary before its backup.
  Check([&record] { return OpenCard(kPort, kBaud, &record); },
        {
            {1, "123456 cash 1200/1200 subsidy 300/300 counter 5/5 marker zero"},
            {2, "123456 cash 1200/1200 subsidy 300/300 counter 5/5 marker zero"},
            {3, "123456 cash 1200/1200 subsidy 300/300 counter 42/5 marker zero"},
            {4, "123456 cash 1200/1200 subsidy 300/300 counter 42/42 marker zero"},
            {5, "123456 cash 1200/1200 subsidy 250/300 counter 42/42 marker zero"},
            {6, "123456 cash 1200/1200 subsidy 250/250 counter 42/42 marker zero"},
            {7, "123456 cash 5000/1200 subsidy 250/250 counter 42/42 marker zero"},
            {8, "123456 cash 5000/5000 subsidy 250/250 counter 42/42 marker zero"},
        },
        "654321 cash 5000/5000 subsidy 250/250 counter 42/42 marker zero");
}

TEST_F(FailurePartWay, ClearCard) {
  // Step 1 blanks the header, and each later step zeroes one sector. A zeroed purse holds no value
  // and prints "-", and a zeroed record gives counter 0.
  Check([] { return ClearCard(kPort, kBaud); },
        {
            {1, "123456 cash 1200/1200 subsidy 300/300 counter 5/5 marker zero"},
            {2, "blank cash 1200/1200 subsidy 300/300 counter 5/5 marker zero"},
            {3, "blank cash -/- subsidy 300/300 counter 5/5 marker zero"},
            {4, "blank cash -/- subsidy -/- counter 5/5 marker zero"},
            {5, "blank cash -/- subsidy -/- counter 5/0 marker zero"},
            {6, "blank cash -/- subsidy -/- counter 0/0 marker zero"},
        },
        "blank cash -/- subsidy -/- counter 0/0 marker zero");
}

// A write that the card takes only in part: the first blocks of a torn multi-block write
// stay, and a new card keeps its blank header.
TEST_F(CardOperations, TornRecordAreaWriteOnANewCard) {
  reader_.placeCard(BlankCard());
  LoadKey();
  // The second transaction of OpenCard writes record blocks 24..26, and only part of that write
  // reaches the card. The counter block, the third of that write, stays zero. The header is never
  // written, so the card stays blank and no step follows.
  reader_.injectFault(2, {Fault::Tear, 2});
  const CardAccountRecord record = SampleRecord();
  EXPECT_EQ(OpenCard(kPort, kBaud, &record), 0);
  EXPECT_EQ(State(), "blank cash -/- subsidy -/- counter 0/0 marker zero");
  EXPECT_EQ(reader_.log().size(), 2u);
}

}  // namespace
}  // namespace corvash_test
