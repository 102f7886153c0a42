// A program linked with both device libraries, the terminal library first in the load order:
// the card operations still load their key into the reader through the card library's own
// code, and CorvashSetCwPass reaches the reader, not a terminal.
#include <dlfcn.h>

#include "reader_fixture.h"

namespace corvash_test {
namespace {

class BothLibraries : public ReaderFixture {
 protected:
  BothLibraries() { reader_.placeCard(BlankCard()); }
};

TEST_F(BothLibraries, TerminalLibraryComesFirstInTheLoadOrder) {
  void* any = ::dlsym(RTLD_DEFAULT, "SetCwPass");
  void* terminal = ::dlvsym(RTLD_DEFAULT, "SetCwPass", "PELLICK_1.0");
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(any, terminal);
}

TEST_F(BothLibraries, CardKeyReachesTheReader) {
  ASSERT_EQ(SetSector(0), 1);
  EXPECT_EQ(SetMacPW(kPort, kBaud, "0102030405AB"), 1);
  EXPECT_EQ(reader_.loadedKey(), (readersim::Key{1, 2, 3, 4, 5, 0xAB}));
  unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(CorvashSetCwPass(kPort, kBaud, kAnyAddress, key), 1);
  EXPECT_EQ(reader_.loadedKey(), readersim::kFactoryKey);
  EXPECT_EQ(ReadBasic(), (BasicReading{1, 0, 0, 0, 0}));
  EXPECT_EQ(reader_.summaries(), (std::vector<std::string>{"key", "key", "read 1x2"}));
}

}  // namespace
}  // namespace corvash_test
