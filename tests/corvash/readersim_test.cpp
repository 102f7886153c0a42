// The reader simulator on its own: its frame codec, card memory, layout
// encoder, faults and the pseudo-terminal line.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "reader/card_text.h"
#include "reader/crc.h"
#include "reader/layout.h"
#include "reader/pty_port.h"
#include "reader/reader.h"

namespace readersim {
namespace {

// Frames a request from the request address, the code and the payload, for the tests that need raw
// bytes.
Bytes requestBytes(ReaderCode code, Bytes payload) {
    return encodeFrame(Frame{kRequestAddress, static_cast<std::uint8_t>(code), std::move(payload)});
}

Frame request(ReaderCode code, Bytes payload) { return Frame{kRequestAddress, static_cast<std::uint8_t>(code), std::move(payload)}; }

// Parses a reply the reader produced.
Frame parseReply(const Bytes& bytes) {
    // Scans until the first complete frame and returns it; any later bytes are ignored. With no
    // complete frame the test fails and returns an empty Frame.
    FrameParser parser;
    for (std::uint8_t byte : bytes)
        if (parser.feed(byte) == FrameParser::Outcome::Complete) return parser.frame();
    ADD_FAILURE() << "no complete frame in " << hexBytes(bytes.data(), bytes.size(), " ");
    return {};
}

Bytes keyBytes(const Key& key) { return Bytes(key.begin(), key.end()); }

TEST(ReaderSimFrame, CrcMatchesKnownVectors) {
    const std::string check = "123456789";
    // "123456789" is the usual check string for a CRC. The second case shows the wire order:
    // 0x50C0 is sent low byte first, as C0 50.
    EXPECT_EQ(crc16(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0x4B37);
    const Bytes clockRequest{0x01, 0x00, 0x01, 0x21};
    EXPECT_EQ(crc16(clockRequest), 0x50C0);  // sent as C0 50
}

TEST(ReaderSimFrame, EncodesKeyLoadAcknowledgement) {
    const Bytes ack = encodeFrame(Frame{0xFF, 0x81, {}});
    ASSERT_EQ(ack.size(), 9u);
    // An acknowledgement with no payload is nine bytes: seven header bytes with length 00 01 (just
    // the code), then the CRC.
    EXPECT_EQ(Bytes(ack.begin(), ack.begin() + 7), (Bytes{0xFE, 0xFE, 0x02, 0xFF, 0x00, 0x01, 0x81}));
    // Running the CRC over everything after the preamble, including its own appended low-then-high
    // bytes, leaves zero. This gives a receiver a whole-frame check.
    EXPECT_EQ(crc16(std::span(ack).subspan(3)), 0);
}

TEST(ReaderSimFrame, ParserFindsFramesAmidNoiseAndRejectsBadOnes) {
    FrameParser parser;
    // The trailing FE of the noise makes three FE before the frame's 02. This parser still yields
    // exactly one complete frame from that stream.
    Bytes stream{0x00, 0x13, 0xFE};
    const Bytes good = requestBytes(ReaderCode::ReadBlocks, {4, 2});
    stream.insert(stream.end(), good.begin(), good.end());
    int complete = 0;
    for (std::uint8_t byte : stream)
        if (parser.feed(byte) == FrameParser::Outcome::Complete) ++complete;
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(parser.frame().payload, (Bytes{4, 2}));

    Bytes corrupt = good;
    // The same parser is reused after a complete frame. Flipping the low bit of the last CRC byte
    // is reported as BadCrc when the final byte arrives.
    corrupt.back() ^= 1;
    FrameParser::Outcome last{};
    for (std::uint8_t byte : corrupt) last = parser.feed(byte);
    EXPECT_EQ(last, FrameParser::Outcome::BadCrc);

    // The second argument forces a length field of 85. The parser refuses it as soon as both
    // length bytes are in (the sixth byte) and drops out of the frame instead of waiting for 85
    // bytes.
    const Bytes oversize = encodeFrame(Frame{0xFF, 0x92, {}}, 85);
    for (std::size_t i = 0; i < 6; ++i) last = parser.feed(oversize[i]);
    EXPECT_EQ(last, FrameParser::Outcome::BadLength);
    EXPECT_FALSE(parser.insideFrame());
}

TEST(ReaderSimCard, ValueBlocksUseTheStandardFormatAndCheckOverflow) {
    Card card(CardType::Classic1K, {1, 2, 3, 4});
    card.setValue(5, 1200);
    // 1200 is 0x04B0. The block holds it low byte first, then its bitwise inverse, then the value
    // again, then the address 05, its inverse FA, 05 and FA.
    EXPECT_EQ(hexBytes(card.block(5).data(), 16), "B00400004FFBFFFFB004000005FA05FA");
    EXPECT_EQ(card.addToValue(5, -500), CardError::None);
    EXPECT_EQ(card.valueAt(5), 700);
    card.setValue(6, 0x7FFFFFFF);
    // 0x7FFFFFFF + 1 would pass the signed maximum, so the add is refused and the stored value is
    // left unchanged.
    EXPECT_EQ(card.addToValue(6, 1), CardError::Overflow);
    EXPECT_EQ(card.valueAt(6), 0x7FFFFFFF);
    EXPECT_EQ(card.addToValue(8, 1), CardError::NotValueBlock);  // zero block
    // The address bytes inside this block do not match block 10, so valueAt rejects it even though
    // the value part is well formed.
    Block moved = Card::encodeValue(10, 9);                        // value block copied to the wrong address
    card.setBlock(10, moved);
    EXPECT_EQ(card.valueAt(10), std::nullopt);
}

TEST(ReaderSimCard, AccessNeedsTheSectorKeyAndProtectsBlockZeroAndTrailers) {
    Card card(CardType::Classic1K, {0xDE, 0xAD, 0xBE, 0xEF});
    const Key other{1, 2, 3, 4, 5, 6};
    card.setSectorKeys(2, other, other);
    // Sector 2 (blocks 8 to 11) now has other as both keys, so the factory key fails there. Block
    // 0 and block 7, the last block of sector 1, refuse writes even with the right key.
    EXPECT_EQ(card.checkAccess(8, kFactoryKey, false), CardError::AuthFailed);
    EXPECT_EQ(card.checkAccess(8, other, true), CardError::None);
    EXPECT_EQ(card.checkAccess(0, kFactoryKey, true), CardError::ReadOnly);
    EXPECT_EQ(card.checkAccess(7, kFactoryKey, true), CardError::ReadOnly);
    // A 1K card has blocks 0 to 63, so 64 is out of range. A 4K card accepts 254 for writing.
    EXPECT_EQ(card.checkAccess(64, kFactoryKey, false), CardError::BadBlock);
    EXPECT_EQ(Card(CardType::Classic4K, {}).checkAccess(254, kFactoryKey, true), CardError::None);
    const Block trailer = card.readAsReader(11);
    // Read through the reader, the trailer's first six bytes show as zeros even though key A was
    // set to other. The last six bytes show other.
    EXPECT_EQ(hexBytes(trailer.data(), 16), "000000000000FF078069010203040506");
    // Four UID bytes followed by their XOR: DE ^ AD ^ BE ^ EF = 22.
    EXPECT_EQ(hexBytes(card.serialNumber().data(), 5), "DEADBEEF22");
}

TEST(ReaderSimCard, DumpAndLoadRoundTrip) {
    Card card(CardType::Classic4K, {9, 8, 7, 6});
    CardAccount account;
    account.cardNo = 4711;
    account.cash = 2500;
    writeIssuedCard(card, 58, account, true);
    const std::string text = dumpCard(card);
    EXPECT_EQ(text.substr(0, 8), "card 4K\n");
    // A line starting with # is skipped, so the reloaded card compares equal to the original.
    const auto loaded = loadCard("# saved card\n" + text);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, card);

    std::string error;
    // "000 00" is not a whole block line, and a bare header fails because block 0 is absent. Both
    // report their reason through the optional error string.
    EXPECT_FALSE(loadCard("card 1K\n000 00\n", &error));
    EXPECT_NE(error.find("bad block line"), std::string::npos);
    EXPECT_FALSE(loadCard("card 1K\n", &error));
    EXPECT_EQ(error, "block 0 missing");
}

TEST(ReaderSimLayout, EncoderWritesTheHeaderAndBothCopies) {
    Card card(CardType::Classic1K, {});
    CardAccount account;
    account.cardNo = 123456;
    account.validity = "250630";
    account.name = nameBytes("Li Lei");
    account.cash = 1200;
    account.subsidy = 300;
    account.counter = 0x1234;
    account.lastSubsidy = "250101";
    account.dailyLimit = 5000;
    account.periodLimits = {10, 20, 30, 255};
    account.level = 'A';
    writeIssuedCard(card, 2, account);
    // With base 2 the header sits in block 9: the card number 81 E2 40 (see 123456 above), then
    // the validity packed as 25 06 30.
    EXPECT_EQ(hexBytes(card.block(9).data(), 6), "81E240250630");
    const CardView view = readLayout(card, 2);
    EXPECT_TRUE(view.issued);
    EXPECT_EQ(view.cardNo, 123456u);
    EXPECT_EQ(view.validity, "250630");
    EXPECT_EQ(view.dailyLimit, 5000u);
    EXPECT_EQ(view.level, 'A');
    EXPECT_FALSE(view.marker);
    EXPECT_EQ(view.cash, 1200);
    EXPECT_EQ(view.cashCopy, 1200);
    EXPECT_EQ(view.subsidy, 300);
    EXPECT_EQ(view.record.counter, 0x1234);
    EXPECT_EQ(view.recordCopy.lastSubsidy, "250101");
    EXPECT_EQ(card.valueAt(13), 1200);  // S = 2: cash in 13, copy 12
    // Block 28 is outside the two copies of this layout and stays all zero.
    EXPECT_EQ(card.block(28), Block{});
    // Passing true sets the marker, which readLayout shows and describe prints alongside both cash
    // values.
    writeIssuedCard(card, 2, account, true);
    EXPECT_TRUE(readLayout(card, 2).marker);
    EXPECT_NE(describe(readLayout(card, 2)).find("cash 1200 (copy 1200)"), std::string::npos);
}

class ReaderSimReader : public ::testing::Test {
protected:
    // Each test starts with a 1K card whose block 5 holds the value 1000, and with no key loaded.
    ReaderSimReader() {
        Card card(CardType::Classic1K, {1, 2, 3, 4});
        card.setValue(5, 1000);
        reader.placeCard(card);
    }
    // Hands the reader a parsed Frame directly, bypassing the byte stream, and parses the reply
    // bytes it returns.
    Frame send(ReaderCode code, Bytes payload) { return parseReply(reader.handle(request(code, std::move(payload)))); }
    Reader reader;
};

TEST_F(ReaderSimReader, AnswersEachCommandWithItsReplyCode) {
    // Before any key load, a read fails with AuthFailed, sent as a one-byte payload.
    EXPECT_EQ(send(ReaderCode::ReadBlocks, {4, 1}).payload, (Bytes{static_cast<std::uint8_t>(CardError::AuthFailed)}));
    EXPECT_EQ(send(ReaderCode::LoadKey, keyBytes(kFactoryKey)).code, 0x81);
    const Frame read = send(ReaderCode::ReadBlocks, {4, 3});
    EXPECT_EQ(read.code, 0x92);
    EXPECT_EQ(read.payload.size(), 48u);
    // F4 01 00 00 is 500 low byte first, so block 5 goes from 1000 to 500. The value read back is
    // the same four bytes.
    EXPECT_EQ(send(ReaderCode::SubtractValue, {5, 0xF4, 0x01, 0, 0}).code, 0x81);
    EXPECT_EQ(send(ReaderCode::ReadValue, {5}).payload, (Bytes{0xF4, 0x01, 0, 0}));
    EXPECT_EQ(send(ReaderCode::InitValue, {4, 1, 0, 0, 0}).code, 0x81);
    EXPECT_EQ(reader.card()->valueAt(4), 1);
    // The serial payload is the UID 1 2 3 4 and their XOR, 1 ^ 2 ^ 3 ^ 4 = 4.
    EXPECT_EQ(send(ReaderCode::SerialNumber, {}).payload, (Bytes{1, 2, 3, 4, 4}));
    // Block 3 is sector 0's trailer, so the write is refused as ReadOnly.
    EXPECT_EQ(send(ReaderCode::WriteBlocks, {3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).payload,
              (Bytes{static_cast<std::uint8_t>(CardError::ReadOnly)}));
    EXPECT_EQ(send(static_cast<ReaderCode>(0x9F), {}).payload, (Bytes{static_cast<std::uint8_t>(CardError::UnknownCommand)}));
    // All nine requests count, the failed ones included, and each has a summary in order. The
    // unknown code shows as "code 9F".
    EXPECT_EQ(reader.transactionCount(), 9);
    EXPECT_EQ(reader.summaries(), (std::vector<std::string>{"read 4x1", "key", "read 4x3", "sub 5", "value 5", "init 4",
                                                            "serial", "write 3x1", "code 9F"}));
    reader.removeCard();
    EXPECT_EQ(send(ReaderCode::ReadValue, {5}).payload, (Bytes{static_cast<std::uint8_t>(CardError::NoCard)}));
    // A frame for address 05 gets no reply and is not counted: the count goes from 9 to 10 only
    // through the ReadValue above.
    EXPECT_TRUE(reader.handle(Frame{0x05, 0x97, {5}}).empty());  // not addressed to the reader
    EXPECT_EQ(reader.transactionCount(), 10);
}

TEST_F(ReaderSimReader, ScriptedFaultsShapeTheReply) {
    send(ReaderCode::LoadKey, keyBytes(kFactoryKey));
    struct Case {
        FaultPlan plan;
        bool applied;
        // A whole value reply is 13 bytes: three preamble, address, two length, code, four value
        // bytes and two CRC. An error reply carries one byte instead of four, giving 10.
        std::size_t replySize;  // for a value read of block 5 (13 bytes when whole)
    };
    const Case cases[] = {
        {{Fault::ErrorReply}, false, 10},   {{Fault::WrongKey}, false, 10},      {{Fault::Silence}, false, 0},
        {{Fault::LoseReply}, true, 0},      {{Fault::Noise, 5}, true, 18},       {{Fault::DoublePreamble, 4}, true, 18},
        {{Fault::BadCrc}, true, 13},        {{Fault::WrongAddress}, true, 13},   {{Fault::ShortFrame}, true, 9},
        {{Fault::OversizeLength}, true, 13}, {{Fault::Truncated, 7}, true, 7},
    };
    // Each case resets block 5 to 1000, applies the fault to an add of 1, then applies it again to
    // a value read. ErrorReply, WrongKey and Silence leave the card at 1000; the other faults
    // change it to 1001 and only spoil the reply.
    for (const Case& c : cases) {
        reader.changeCard([](Card& card) { card.setValue(5, 1000); });
        reader.injectFault(1, c.plan);
        const Bytes reply = reader.handle(request(ReaderCode::AddValue, {5, 1, 0, 0, 0}));
        EXPECT_EQ(reader.card()->valueAt(5), c.applied ? 1001 : 1000) << static_cast<int>(c.plan.fault);
        reader.injectFault(1, c.plan);
        EXPECT_EQ(reader.handle(request(ReaderCode::ReadValue, {5})).size(), c.replySize) << static_cast<int>(c.plan.fault);
        (void)reply;
    }
}

TEST_F(ReaderSimReader, TornWriteKeepsOnlyItsFirstBlocks) {
    send(ReaderCode::LoadKey, keyBytes(kFactoryKey));
    Bytes payload{16, 3};
    payload.insert(payload.end(), 48, 0xAB);
    // The write covers blocks 16 to 18 with 0xAB. The tear keeps the first two blocks, leaves
    // block 18 at zero and answers CardLost.
    reader.injectFault(1, {Fault::Tear, 2});
    EXPECT_EQ(send(ReaderCode::WriteBlocks, payload).payload, (Bytes{static_cast<std::uint8_t>(CardError::CardLost)}));
    const Card card = *reader.card();
    EXPECT_EQ(card.block(16)[0], 0xAB);
    EXPECT_EQ(card.block(17)[0], 0xAB);
    EXPECT_EQ(card.block(18)[0], 0x00);
}

TEST_F(ReaderSimReader, SwapsTheCardAfterScheduledTransactions) {
    send(ReaderCode::LoadKey, keyBytes(kFactoryKey));
    // The swap happens after two more transactions: two serial reads still see UID byte 1, and the
    // third sees the new card's 9.
    reader.swapCardAfter(2, Card(CardType::Classic1K, {9, 9, 9, 9}));
    EXPECT_EQ(send(ReaderCode::SerialNumber, {}).payload[0], 1);
    EXPECT_EQ(send(ReaderCode::SerialNumber, {}).payload[0], 1);
    EXPECT_EQ(send(ReaderCode::SerialNumber, {}).payload[0], 9);
    EXPECT_TRUE(reader.loadedKey());  // the key stays loaded across cards
}

// The line as the libraries see it: open COMn, write a request, read the reply.
TEST(ReaderSimPty, ServesRequestsOnTheComLink) {
    // The directory and COM7 link are made by PtyPort; remove_all cleans them at the end.
    const auto dir = std::filesystem::temp_directory_path() / ("readersim-" + std::to_string(::getpid()));
    Reader reader;
    reader.placeCard(Card(CardType::Classic1K, {1, 2, 3, 4}));
    PtyPort port(reader, dir, 7);
    EXPECT_EQ(port.linkPath(), dir / "COM7");
    // Each round opens and closes the link as a library would. The second round shows the reader
    // still answers after the first close.
    for (int round = 0; round < 2; ++round) {  // the line survives the library closing it
        const int fd = ::open(port.linkPath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        // Raw mode keeps the terminal from translating or buffering the binary frame bytes.
        termios raw{};
        ::tcgetattr(fd, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
        const Bytes key = requestBytes(ReaderCode::LoadKey, keyBytes(kFactoryKey));
        ASSERT_EQ(::write(fd, key.data(), key.size()), static_cast<ssize_t>(key.size()));
        Bytes reply;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Polls in 100 ms steps for up to 2 s until the nine acknowledgement bytes are in. A short
        // reply then fails the comparison instead of hanging.
        while (reply.size() < 9 && std::chrono::steady_clock::now() < deadline) {
            pollfd in{fd, POLLIN, 0};
            if (::poll(&in, 1, 100) > 0) {
                std::uint8_t buffer[16];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0) reply.insert(reply.end(), buffer, buffer + n);
            }
        }
        ::close(fd);
        EXPECT_EQ(reply, encodeFrame(Frame{0xFF, 0x81, {}}));
    }
    EXPECT_EQ(reader.transactionCount(), 2);
    // Two key-load requests of 15 bytes each reached the port.
    EXPECT_EQ(port.received().size(), 2 * 15u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace readersim
