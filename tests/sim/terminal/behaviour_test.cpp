// What the simulated terminals do with each kind of request, over the serial line.
#include "wire_client.h"

#include <gtest/gtest.h>

#include <thread>

namespace termsim::test {
namespace {

// Each test gets a fresh simulator with one serial line on COM port 1 inside a scratch directory,
// terminal number 1 on that line, and a client opened on the line's device path.
class TerminalBehaviour : public ::testing::Test {
protected:
    // The order matters: the line must exist before a terminal can be added to it, and before
    // serialPath can name the device the client opens.
    void SetUp() override
    {
        line = sim.addSerialLine({.comPort = 1, .comDir = comDir.path()});
        terminal = sim.addTerminal(line, 1);
        client.emplace(WireClient::serial(sim.serialPath(line)));
    }

    // Sends one encoded request and returns whatever bytes come back through replyTo. The result
    // is empty when nothing answers, as with a silence fault or a terminal number nobody owns.
    Bytes ask(std::uint8_t code, const Bytes& payload = {}, std::uint8_t number = 1)
    {
        return replyTo(*client, sim, encodeFrame(number, code, payload));
    }

    // The count byte of a batch reply, or -1 for "nothing" (0x85).
    int batchCount(const Bytes& reply)
    {
        // Byte 6 is the reply code, after FE FE 02, the terminal number and the two length bytes.
        EXPECT_TRUE(crcChecks(reply));
        if (reply.size() > 6 && reply[6] == kReplyNothing)
            return -1;
        // A batch reply's length field counts the code byte, the count byte at index 7 and that
        // many records. With 12 records it must equal 2 + 12 × kRecordSize.
        EXPECT_EQ(static_cast<std::size_t>(frameLength(reply)), 2 + kRecordSize * reply.at(7));
        return reply.at(7);
    }

    // The bare acknowledgement frame, with code kReplyAck and no payload, so whole replies can be
    // compared.
    Bytes ack(std::uint8_t number = 1) { return encodeFrame(number, kReplyAck, {}); }
    // The clock as GetTime reads it: 8 BCD bytes, or what came when the reply is not a reading.
    Bytes readClock()
    {
        // A clock reply is 17 bytes: 7 header bytes, 8 clock bytes and 2 CRC bytes. The slice [7,
        // 15) is the clock. Any other reply is returned whole, so a mismatch shows what actually
        // came back.
        const Bytes reply = ask(code::GetTime);
        return reply.size() == 17 ? Bytes(reply.begin() + 7, reply.begin() + 15) : reply;
    }
    // Four bytes, big-endian, used for batch counts, download offsets and restore counts. For
    // example, 12 becomes 00 00 00 0C.
    static Bytes count(std::uint32_t n) { return Bytes{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)}; }

    // Members are built in declaration order and destroyed in reverse, so sim is torn down before
    // comDir.
    ComDir comDir;
    TerminalSimulator sim;
    LinkId line = -1;
    TerminalId terminal = -1;
    // This is built in SetUp with emplace, once the line's path can be asked for.
    std::optional<WireClient> client;
};

// Thirty records with the default batch size of 12 come out as 12, 12 and 6. A batch is only
// dropped by ClrMultiPenData, and a repeated clear of the same count leaves acknowledged at 12
// rather than 24.
TEST_F(TerminalBehaviour, EventBatchesStayUntilAcknowledged)
{
    sim.addRecords(terminal, RecordGenerator(1).make(30));
    EXPECT_EQ(batchCount(ask(code::GetEvent)), 12);
    const Bytes again = ask(code::GetEvent);  // not acknowledged: the same batch
    EXPECT_EQ(batchCount(again), 12);
    EXPECT_EQ(sim.state(terminal).pendingBatch, 12u);

    EXPECT_EQ(ask(code::ClrMultiPenData, count(12)), ack());
    EXPECT_EQ(ask(code::ClrMultiPenData, count(12)), ack());  // repeated: drops nothing more
    EXPECT_EQ(sim.state(terminal).acknowledged, 12u);

    EXPECT_EQ(batchCount(ask(code::GetEvent)), 12);
    ask(code::ClrMultiPenData, count(12));
    const Bytes last = ask(code::GetEvent);
    EXPECT_EQ(batchCount(last), 6);
    const auto records = sim.state(terminal).records;
    // Record 24 is the first of the last batch. Reply payload records start at index 8, after the
    // code at 6 and the count at 7.
    EXPECT_TRUE(std::equal(records[24].begin(), records[24].end(), last.begin() + 8));
    ask(code::ClrMultiPenData, count(6));
    // Once everything is acknowledged, the reply is a bare frame with code kReplyNothing.
    EXPECT_EQ(ask(code::GetEvent), encodeFrame(1, kReplyNothing, {}));
    EXPECT_EQ(sim.state(terminal).acknowledged, 30u);
}

TEST_F(TerminalBehaviour, BatchSizeIsOneToTwentyThree)
{
    // The default is 12. Sizes 0 and 24 throw, and 23 is the largest accepted size.
    EXPECT_EQ(sim.state(terminal).batchSize, 12);
    EXPECT_THROW(sim.setBatchSize(terminal, 0), std::invalid_argument);
    EXPECT_THROW(sim.setBatchSize(terminal, 24), std::invalid_argument);
    sim.setBatchSize(terminal, 23);
    sim.addRecords(terminal, RecordGenerator(1).make(40));
    EXPECT_EQ(batchCount(ask(code::GetEvent)), 23);
}

// GetDownLoad reads up to one batch from a 4-byte offset. With 27 records, offsets 0, 12 and 24
// give 12, 12 and 3, and offset 27 gives nothing. Reading leaves all 27 stored, unlike
// acknowledged event batches.
TEST_F(TerminalBehaviour, DownloadReadsByOffsetAndKeepsTheRecords)
{
    sim.addRecords(terminal, RecordGenerator(1).make(27));
    EXPECT_EQ(batchCount(ask(code::GetDownLoad, count(0))), 12);
    EXPECT_EQ(batchCount(ask(code::GetDownLoad, count(12))), 12);
    EXPECT_EQ(batchCount(ask(code::GetDownLoad, count(24))), 3);
    EXPECT_EQ(batchCount(ask(code::GetDownLoad, count(27))), -1);
    EXPECT_EQ(sim.state(terminal).records.size(), 27u);

    // ClrData empties the store, so both download and event collection then report nothing.
    EXPECT_EQ(ask(code::ClrData), ack());
    EXPECT_EQ(batchCount(ask(code::GetDownLoad, count(0))), -1);
    EXPECT_EQ(batchCount(ask(code::GetEvent)), -1);
}

// After all 12 records are collected and acknowledged, GetDataPiont with a count of 5 makes 5
// records collectable again through GetEvent.
TEST_F(TerminalBehaviour, RestoredRecordsAreCollectedAgain)
{
    sim.addRecords(terminal, RecordGenerator(1).make(12));
    ask(code::GetEvent);
    ask(code::ClrMultiPenData, count(12));
    EXPECT_EQ(batchCount(ask(code::GetEvent)), -1);
    EXPECT_EQ(ask(code::GetDataPiont, count(5)), ack());
    EXPECT_EQ(batchCount(ask(code::GetEvent)), 5);
}

TEST_F(TerminalBehaviour, NewNumberTakesEffectAfterTheAcknowledgement)
{
    // The acknowledgement still comes from number 1. After it, number 1 is silent and number 9
    // answers a clock request with the full 17 bytes.
    EXPECT_EQ(ask(code::SetDeviceId, Bytes{9}), ack(1));
    EXPECT_TRUE(ask(code::GetTime).empty());
    EXPECT_EQ(ask(code::GetTime, {}, 9).size(), 17u);
    EXPECT_EQ(sim.state(terminal).number, 9);
}

TEST_F(TerminalBehaviour, ANewNumberWhoseAcknowledgementIsLostIsFoundByItsIdentity)
{
    // A second terminal, already at number 7 on the same line, serves as the collision target
    // later.
    const TerminalId other = sim.addTerminal(line, 7);
    const Bytes identity = ask(code::GetName);
    // The identity frame has a length of 38. data() strips the 7 header bytes and the 2 CRC bytes,
    // leaving only the identity to compare.
    ASSERT_EQ(frameLength(identity), 38);
    const auto data = [](const Bytes& reply) { return Bytes(reply.begin() + 7, reply.end() - 2); };

    // Limited to SetDeviceId, so the GetName probes around it are answered normally.
    sim.injectFault(terminal, {.kind = FaultKind::AppliedReplyLost, .command = code::SetDeviceId});
    // The change is applied without a reply. The identity is then found at number 9, and number 1
    // answers nothing.
    EXPECT_TRUE(ask(code::SetDeviceId, Bytes{9}).empty());
    EXPECT_EQ(data(ask(code::GetName, {}, 9)), data(identity));
    EXPECT_TRUE(ask(code::GetName).empty());

    // Not heard: the terminal keeps its number, and the one already at the new number
    // answers with an identity of its own.
    sim.injectFault(terminal, {.kind = FaultKind::Silence, .command = code::SetDeviceId});
    EXPECT_TRUE(ask(code::SetDeviceId, Bytes{7}, 9).empty());
    EXPECT_EQ(sim.state(terminal).number, 9);
    EXPECT_EQ(sim.state(other).number, 7);
    EXPECT_NE(data(ask(code::GetName, {}, 7)), data(identity));
}

TEST_F(TerminalBehaviour, BlacklistTakesAndReleasesCards)
{
    // Card numbers are 3 bytes, big-endian: 00 00 7B is 123, and 01 00 00 is 65536.
    ask(code::SetIcBreakuser, Bytes{0x00, 0x00, 0x7B});
    ask(code::SetIcBreakuser, Bytes{0x01, 0x00, 0x00});
    EXPECT_EQ(sim.state(terminal).blacklist, (std::set<std::uint32_t>{123, 65536}));
    // GetIcBreakuser with a card releases that card and is acknowledged. SetCleBreakuser then
    // empties the whole list.
    EXPECT_EQ(ask(code::GetIcBreakuser, Bytes{0x00, 0x00, 0x7B}), ack());
    EXPECT_EQ(sim.state(terminal).blacklist, std::set<std::uint32_t>{65536});
    EXPECT_EQ(ask(code::SetCleBreakuser), ack());
    EXPECT_TRUE(sim.state(terminal).blacklist.empty());
}

TEST_F(TerminalBehaviour, SettingsAreStoredByCode)
{
    // These two payloads are raw bytes stored under one code. They are never interpreted here.
    const Bytes lunch{0x42, 0x00, 0x10, 0x30, 0x00, 0x13, 0x00, 0x00};
    const Bytes night{0x44, 0x01, 0x22, 0x00, 0x00, 0x02, 0x00, 0x00};
    EXPECT_EQ(ask(0x5B, lunch), ack());
    EXPECT_EQ(ask(0x5B, night), ack());
    EXPECT_EQ(ask(0x57, Bytes{2}), ack());
    const TerminalState state = sim.state(terminal);
    // A setting holds the latest payload for its code, while settingHistory keeps every payload in
    // order of arrival.
    EXPECT_EQ(state.settings.at(0x5B), night);
    EXPECT_EQ(state.settingHistory.at(0x5B), (std::vector<Bytes>{lunch, night}));
    EXPECT_EQ(state.settings.at(0x57), Bytes{2});
}

// One menu entry: the item number, 20 name bytes, the price in fen.
Bytes menuEntry(std::uint16_t number, std::uint32_t fen)
{
    // The layout is 2 bytes of item number, big-endian, then the name zero-padded to 20 bytes
    // (resize to 22 in total), then the 4-byte price, big-endian. That makes 26 bytes. For
    // example, menuEntry(12, 12) is 00 0C, "dish", 16 zeros, then 00 00 00 0C.
    Bytes entry{std::uint8_t(number >> 8), std::uint8_t(number)};
    const Bytes name = bytesOf("dish");
    entry.insert(entry.end(), name.begin(), name.end());
    entry.resize(22, 0);
    for (int shift = 24; shift >= 0; shift -= 8)
        entry.push_back(std::uint8_t(fen >> shift));
    return entry;
}

// A menu frame of the items first .. first + count - 1, each priced at its number in fen.
Bytes menuFrame(std::uint16_t first, int count)
{
    // The frame starts with the entry count in one byte, followed by the entries, giving 1 + 26 ×
    // count bytes.
    Bytes frame{std::uint8_t(count)};
    for (int i = 0; i < count; ++i) {
        const Bytes entry = menuEntry(std::uint16_t(first + i), first + i);
        frame.insert(frame.end(), entry.begin(), entry.end());
    }
    return frame;
}

TEST_F(TerminalBehaviour, KeyedTablesFillFromTheSettingPayloads)
{
    // 45 items in frames of 20, 20 and 5 are held together; a later entry replaces its number.
    EXPECT_EQ(ask(code::SetMenuMode, menuFrame(1, 20)), ack());
    EXPECT_EQ(ask(code::SetMenuMode, menuFrame(21, 20)), ack());
    EXPECT_EQ(ask(code::SetMenuMode, menuFrame(41, 5)), ack());
    EXPECT_EQ(ask(code::SetMenuMode, menuFrame(12, 1)), ack());
    // Each discount is a letter followed by a 2-byte big-endian value: 0x03B6 is 950, 0x03E8 is
    // 1000, and 0x0384 is 900. The second 'A' replaces the first, leaving A = 900.
    ask(code::SetSale, Bytes{'A', 0x03, 0xB6});
    ask(code::SetSale, Bytes{'B', 0x03, 0xE8});
    ask(code::SetSale, Bytes{'A', 0x03, 0x84});
    const Bytes rateA{'A', 1, 0x1E, 0, 0xFF, 0xFF, 1, 0, 0x00, 0xC8, 0, 0x1E, 0x00, 0x64};
    // The J rate differs from A only in its first byte, which is the key it is stored under.
    Bytes rateJ = rateA;
    rateJ[0] = 'J';
    ask(code::SetTimeBasedBilling, rateA);
    ask(code::SetTimeBasedBilling, rateJ);
    const Bytes breakfast{0x41, 0x00, 0x07, 0x05, 0x00, 0x09, 0x00, 0x00};
    const Bytes night{0x44, 0x01, 0x22, 0x00, 0x00, 0x02, 0x00, 0x00};
    ask(code::SetTimeBucket, breakfast);
    ask(code::SetTimeBucket, night);
    // The charges for 'A' to 'H' give eight entries, each a letter and a 4-byte big-endian amount.
    // 'C' gets 0xFA = 250, and every other letter gets its own character code, so 'H' gets 0x48.
    for (std::uint8_t letter = 'A'; letter <= 'H'; ++letter)
        ask(code::SetExpenditure, Bytes{letter, 0, 0, 0, std::uint8_t(letter == 'C' ? 0xFA : letter)});

    const TerminalState state = sim.state(terminal);
    // The four menu frames add 20 + 20 + 5 items and then resend item 12, so the table holds items
    // 1 to 45, with no duplicate.
    ASSERT_EQ(state.menu.size(), 45u);
    EXPECT_EQ(state.menu.begin()->first, 1);
    EXPECT_EQ(state.menu.rbegin()->first, 45);
    EXPECT_EQ(state.menu.at(12), menuEntry(12, 12));
    EXPECT_EQ(state.menu.at(44), menuEntry(44, 44));
    EXPECT_EQ(state.discounts, (std::map<char, std::uint16_t>{{'A', 900}, {'B', 1000}}));
    EXPECT_EQ(state.feeRates, (std::map<char, Bytes>{{'A', rateA}, {'J', rateJ}}));
    EXPECT_EQ(state.periods, (std::map<std::uint8_t, Bytes>{{0x41, breakfast}, {0x44, night}}));
    ASSERT_EQ(state.charges.size(), 8u);
    EXPECT_EQ(state.charges.at('C'), 250u);
    EXPECT_EQ(state.charges.at('H'), std::uint32_t('H'));
}

TEST_F(TerminalBehaviour, UnheardSettingsLeaveTheTablesAlone)
{
    // Under silence the payload is never stored. Under AppliedReplyLost it is stored although no
    // reply comes: 0x03B6 is 950.
    sim.injectFault(terminal, {.kind = FaultKind::Silence, .command = code::SetSale});
    EXPECT_TRUE(ask(code::SetSale, Bytes{'A', 0x03, 0xB6}).empty());
    EXPECT_TRUE(sim.state(terminal).discounts.empty());
    // Applied, the acknowledgement lost: the terminal keeps the entry.
    sim.injectFault(terminal, {.kind = FaultKind::AppliedReplyLost, .command = code::SetSale});
    EXPECT_TRUE(ask(code::SetSale, Bytes{'A', 0x03, 0xB6}).empty());
    EXPECT_EQ(sim.state(terminal).discounts.at('A'), 950);
}

// Sunday 2014-11-16 23:59:59, a second before Monday.
const Bytes kLastSecondOfSunday{0x20, 0x14, 0x11, 0x16, 0x07, 0x23, 0x59, 0x59};
// The fifth byte steps from 07 on Sunday to 01 on Monday, alongside the date rolling from 16 to
// 17.
const Bytes kMondayMidnight{0x20, 0x14, 0x11, 0x17, 0x01, 0x00, 0x00, 0x00};

TEST_F(TerminalBehaviour, AStoppedClockReadsTheTimeSetUntilAdvanced)
{
    // Stopped clocks only move through advanceClocks, so each reading is exact.
    sim.stopClocks();
    EXPECT_EQ(ask(code::SetTime, kLastSecondOfSunday), ack());
    EXPECT_EQ(readClock(), kLastSecondOfSunday);
    sim.advanceClocks(std::chrono::seconds(1));
    EXPECT_EQ(readClock(), kMondayMidnight);
    // From Monday 00:00:00, adding 24 h + 61 min + 2 s gives Tuesday 01:01:02, which becomes day
    // byte 18 and weekday byte 02.
    sim.advanceClocks(std::chrono::hours(24) + std::chrono::minutes(61) + std::chrono::seconds(2));
    const Bytes tuesday{0x20, 0x14, 0x11, 0x18, 0x02, 0x01, 0x01, 0x02};
    EXPECT_EQ(readClock(), tuesday);
    const auto state = sim.state(terminal).clock;
    EXPECT_EQ(Bytes(state.begin(), state.end()), tuesday);
}

// A running clock counts the time passed since it was set: at least the second waited between
// setting and reading it, at most the time the whole exchange took.
TEST_F(TerminalBehaviour, ARunningClockCountsTheTimePassed)
{
    // advanceClocks is refused with logic_error while the clocks run, because they have not been
    // stopped here.
    EXPECT_THROW(sim.advanceClocks(std::chrono::seconds(1)), std::logic_error);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(code::SetTime, kLastSecondOfSunday), ack());
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the time the clock is to count
    const Bytes read = readClock();
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(read.size(), 8u);
    // The first five bytes (date and weekday) must already be Monday's. That proves at least the
    // one second from 23:59:59 has passed.
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 5), Bytes(kMondayMidnight.begin(), kMondayMidnight.begin() + 5));
    // For example, a reading of 00 00 01 gives 1, meaning 2 seconds since the clock was set. That
    // total must not exceed the measured whole seconds, which duration_cast rounds down.
    const int secondsIntoMonday = fromBcd(read[5]) * 3600 + fromBcd(read[6]) * 60 + fromBcd(read[7]);
    EXPECT_LE(secondsIntoMonday + 1, took.count());
}

TEST_F(TerminalBehaviour, IdentityAndTotals)
{
    // A 17-byte serial gets no reply at all, while the 16-byte one is acknowledged.
    EXPECT_EQ(ask(code::SetEquipmentSer, bytesOf("SER-0000000000042")).size(), 0u);  // 17 bytes: refused
    EXPECT_EQ(ask(code::SetEquipmentSer, bytesOf("SER-000000000042")), ack());
    const Bytes name = ask(code::GetName);
    ASSERT_EQ(frameLength(name), 38);
    // The serial sits at bytes 17 to 32 of the identity payload, which itself starts at index 7.
    EXPECT_EQ(Bytes(name.begin() + 7 + 17, name.begin() + 7 + 33), bytesOf("SER-000000000042"));

    TerminalRecord consume;
    consume.amount = 250;
    TerminalRecord topUp;
    topUp.amount = 10000;
    topUp.kind = 1;
    sim.addRecord(terminal, consume);
    sim.addRecord(terminal, consume);
    sim.addRecord(terminal, topUp);
    // Selector 0 counts all three records, and selector 1 counts the two built with the default
    // kind. GetStatMoney 1 sums 250 + 250 = 500, and selector 2 gives the 10000 top-up. setTotal
    // then overrides the computed total.
    EXPECT_EQ(ask(code::GetRecord, Bytes{0}), encodeFrame(1, code::GetRecord, count(3)));
    EXPECT_EQ(ask(code::GetRecord, Bytes{1}), encodeFrame(1, code::GetRecord, count(2)));
    EXPECT_EQ(ask(code::GetStatMoney, Bytes{1}), encodeFrame(1, code::GetStatMoney, count(500)));
    EXPECT_EQ(ask(code::GetStatMoney, Bytes{2}), encodeFrame(1, code::GetStatMoney, count(10000)));
    sim.setTotal(terminal, code::GetStatMoney, 1, 12345);
    EXPECT_EQ(ask(code::GetStatMoney, Bytes{1}), encodeFrame(1, code::GetStatMoney, count(12345)));
}

}  // namespace
}  // namespace termsim::test
