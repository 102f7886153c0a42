// The simulator's own frame codec, records and command table against known bytes.
#include "terminal/terminal_sim.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace termsim {
namespace {

// Copies the characters with no terminating zero, so "123456789" gives 9 bytes.
Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

TEST(TerminalCodec, CrcOfTheCheckStringIs4B37SentLowByteFirst)
{
    // Appending the CRC low byte first, 37 then 4B, makes the CRC over data plus checksum zero.
    // That is how a whole frame is checked.
    EXPECT_EQ(crc16(bytesOf("123456789")), 0x4B37);
    Bytes protectedBytes = bytesOf("123456789");
    protectedBytes.push_back(0x37);
    protectedBytes.push_back(0x4B);
    EXPECT_EQ(crc16(protectedBytes), 0);
}

TEST(TerminalCodec, ClockRequestToTerminalOne)
{
    // The layout is FE FE 02, the terminal number, a 2-byte big-endian length (1 means the code
    // alone), the code, then the CRC, low byte first.
    EXPECT_EQ(encodeFrame(1, 0x21, {}), (Bytes{0xFE, 0xFE, 0x02, 0x01, 0x00, 0x01, 0x21, 0xC0, 0x50}));
}

TEST(TerminalCodec, SetTimeToTerminalThreeAndItsAcknowledgement)
{
    const Bytes clock{0x20, 0x14, 0x11, 0x10, 0x01, 0x08, 0x30, 0x00};
    const Bytes request = encodeFrame(3, 0x50, clock);
    // A length of 00 09 means the code plus the 8 clock bytes.
    const Bytes head{0xFE, 0xFE, 0x02, 0x03, 0x00, 0x09, 0x50, 0x20, 0x14, 0x11, 0x10, 0x01, 0x08, 0x30, 0x00};
    ASSERT_EQ(request.size(), head.size() + 2);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), request.begin()));
    // The CRC covers everything from index 3, the terminal byte, to the end. The FE FE 02 preamble
    // is outside it.
    EXPECT_EQ(crc16(std::span(request).subspan(3)), 0);

    const Bytes ack = encodeFrame(3, kReplyAck, {});
    EXPECT_EQ(Bytes(ack.begin(), ack.begin() + 7), (Bytes{0xFE, 0xFE, 0x02, 0x03, 0x00, 0x01, 0x81}));
    EXPECT_EQ(crc16(std::span(ack).subspan(3)), 0);
}

TEST(TerminalCodec, DecoderSkipsNoiseAndSplitsFrames)
{
    FrameDecoder decoder;
    // The lone FE followed by 13 must not be taken as the start of a frame.
    Bytes stream{0x00, 0xFE, 0x13};
    const Bytes first = encodeFrame(1, 0x21, {});
    const Bytes second = encodeFrame(7, 0x51, Bytes{0x00, 0x00, 0x7B});
    stream.insert(stream.end(), first.begin(), first.end());
    stream.insert(stream.end(), second.begin(), second.end() - 1);
    decoder.feed(stream);

    auto result = decoder.next();
    ASSERT_TRUE(result.frame);
    EXPECT_EQ(result.frame->terminal, 1);
    EXPECT_EQ(result.frame->code, 0x21);
    EXPECT_EQ(result.frame->raw, first);

    EXPECT_FALSE(decoder.next().frame);  // the second frame lacks its last byte
    // The decoder keeps the incomplete second frame, so feeding just its last byte completes it.
    decoder.feed(std::span(&second.back(), 1));
    result = decoder.next();
    ASSERT_TRUE(result.frame);
    EXPECT_EQ(result.frame->payload, (Bytes{0x00, 0x00, 0x7B}));
    EXPECT_FALSE(decoder.hasPartialFrame());
}

TEST(TerminalCodec, DecoderReportsDamagedFramesAndFindsTheNextOne)
{
    struct Case {
        const char* name;
        Bytes damaged;
        const char* reason;
    };
    Bytes badCrc = encodeFrame(2, 0x27, {});
    // Flipping one bit of the CRC's high byte makes the check fail.
    badCrc.back() ^= 1;
    const Case cases[] = {
        {"bad CRC", badCrc, "bad CRC"},
        {"L of 0", Bytes{0xFE, 0xFE, 0x02, 0x01, 0x00, 0x00}, "length 0 out of range"},
        {"L above 600", Bytes{0xFE, 0xFE, 0x02, 0x01, 0x02, 0x59}, "length 601 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDecoder decoder;
        // A good frame follows each damaged one. The first next() reports the damage, and the loop
        // then gives the decoder up to 20 calls to find terminal 5's frame.
        decoder.feed(c.damaged);
        decoder.feed(encodeFrame(5, 0x24, {}));
        const auto damaged = decoder.next();
        EXPECT_FALSE(damaged.frame);
        EXPECT_EQ(damaged.error, c.reason);
        std::optional<Frame> good;
        for (int i = 0; i < 20 && !good; ++i)
            good = decoder.next().frame;
        ASSERT_TRUE(good);
        EXPECT_EQ(good->terminal, 5);
    }
}

TEST(TerminalRecords, RecordFromFieldsMatchesTheKnownBytes)
{
    // The fields are big-endian: the card 123 as 00 00 7B, the time in BCD with a two-digit year
    // (14 11 10 08 30 05), the balance 1234 as 04 D2, the amount 500 as 01 F4, and the counter 42
    // as 2A.
    const Bytes known{0x03, 0x00, 0x00, 0x7B, 0x14, 0x11, 0x10, 0x08, 0x30, 0x05, 0x00, 0x00, 0x04,
                      0xD2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0x2A};
    TerminalRecord record;
    record.terminal = 3;
    record.card = 123;
    record.time = RecordTime{2014, 11, 10, 8, 30, 5};
    record.balance = 1234;
    record.amount = 500;
    record.kind = 0;
    record.counter = 42;
    const RecordBytes bytes = record.toBytes();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), known);
    // Decoding the bytes must give back the same fields, so toBytes and fromBytes are inverses on
    // this record.
    EXPECT_EQ(TerminalRecord::fromBytes(bytes), record);
}

TEST(TerminalRecords, GeneratorIsRepeatableAndCountsTheCard)
{
    // The same constructor arguments must give the same records. The counter runs from 1 to 50 in
    // order.
    const auto first = RecordGenerator(9, 4).make(50);
    EXPECT_EQ(first, RecordGenerator(9, 4).make(50));
    for (std::size_t i = 0; i < first.size(); ++i) {
        const TerminalRecord record = TerminalRecord::fromBytes(first[i]);
        EXPECT_EQ(record.terminal, 9);
        EXPECT_EQ(record.counter, i + 1);
        EXPECT_TRUE(record.kind == 0 || record.kind == 1);
    }
}

TEST(TerminalCommands, TableHoldsFiftyNineDistinctCodes)
{
    std::set<std::uint8_t> codes;
    for (const CommandInfo& command : commandTable())
        codes.insert(command.code);
    // Codes are counted as a set, so a repeated code would show as fewer than 59.
    EXPECT_EQ(codes.size(), 59u);
    // Neither 0x2A nor 0x81 is a command code.
    EXPECT_EQ(findCommand(0x2A), nullptr);
    EXPECT_EQ(findCommand(0x81), nullptr);
    ASSERT_NE(findCommand(0x7F), nullptr);
    EXPECT_EQ(findCommand(0x7F)->payloadSize, 514);
}

TEST(TerminalCommands, PayloadRules)
{
    const CommandInfo& menu = *findCommand(code::SetMenuMode);
    // A menu payload must be 1 + 26 × its count byte. For 20 entries that is 521 bytes, so a count
    // of 19 over the same bytes mismatches.
    Bytes twenty(1 + 26 * 20, 0);
    twenty[0] = 20;
    EXPECT_TRUE(payloadSizeMatches(menu, twenty));
    twenty[0] = 19;
    EXPECT_FALSE(payloadSizeMatches(menu, twenty));

    const CommandInfo& wireless = *findCommand(code::SetGPRSParam);
    // After 00, the byte 10 matches the ten address characters, and two more bytes follow.
    // Dropping one byte breaks the size match.
    Bytes address{0x00, 10, '1', '0', '.', '0', '.', '0', '.', '1', '0', '0', 0x13, 0x8B};
    EXPECT_TRUE(payloadSizeMatches(wireless, address));
    address.pop_back();
    EXPECT_FALSE(payloadSizeMatches(wireless, address));

    const CommandInfo& clock = *findCommand(code::SetTime);
    // The clock payload is fixed at exactly 8 bytes.
    EXPECT_TRUE(payloadSizeMatches(clock, Bytes(8, 0)));
    EXPECT_FALSE(payloadSizeMatches(clock, Bytes(9, 0)));
}

}  // namespace
}  // namespace termsim
