// The library's exported symbols: exactly the link functions and the 59 commands, all under
// the version PELLICK_1.0, and the terminal's SetCwPass kept apart from the card reader
// library's, which comes first in this program's load order.
#include "pellick/pellick.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pellick/command_table.h"
#include "simulated_terminal.h"

namespace {

std::string LibraryPath() {
  Dl_info info{};
  EXPECT_NE(::dladdr(reinterpret_cast<void*>(&SetConnectInfo), &info), 0);
  return info.dli_fname;
}

std::set<std::string> ExpectedExports() {
  std::set<std::string> names = {"SetConnectInfo", "GetCRC16"};
  std::size_t count = 0;
  const pellick::CommandDescriptor* rows = pellick::CommandTable(&count);
  for (std::size_t i = 0; i < count; ++i) names.insert(rows[i].name);
  return names;
}

TEST(Exports, OnlyTheLinkFunctionsAndTheCommandsAreVisible) {
  const std::string command = "nm -D --defined-only --format=posix '" + LibraryPath() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), line.size(), pipe.get()) != nullptr) {
    std::string name(line.data());
    name = name.substr(0, name.find(' '));
    if (name == "PELLICK_1.0") continue;  // the version node itself
    const auto at = name.find('@');
    ASSERT_NE(at, std::string::npos) << name << " carries no version";
    EXPECT_EQ(name.substr(at), "@@PELLICK_1.0") << name;
    exported.insert(name.substr(0, at));
  }
  EXPECT_EQ(exported, ExpectedExports());
}

TEST(Exports, EachCommandIsFoundUnderItsVersion) {
  void* library = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  for (const std::string& name : ExpectedExports()) {
    EXPECT_NE(::dlvsym(library, name.c_str(), "PELLICK_1.0"), nullptr) << name;
  }
  ::dlclose(library);
}

TEST(Exports, TheTerminalsSetCwPassIsNotTheCardReadersOne) {
  // The card reader library comes first in the load order, so a plain lookup finds its
  // function; the terminal's one is still there under its own version.
  void* plain = ::dlsym(RTLD_DEFAULT, "SetCwPass");
  void* reader = ::dlvsym(RTLD_DEFAULT, "SetCwPass", "CORVASH_1.0");
  void* terminal = ::dlvsym(RTLD_DEFAULT, "SetCwPass", "PELLICK_1.0");
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(terminal, nullptr);
  EXPECT_NE(reader, terminal);
  EXPECT_EQ(plain, reader);
}

TEST(GetCRC16, ComputesTheCrcOfAWholeFrame) {
  const unsigned char clockRequest[] = {0xFE, 0xFE, 0x02, 0x01, 0x00, 0x01, 0x21, 0x00, 0x00};
  unsigned char first = 0, second = 0;
  ASSERT_EQ(GetCRC16(clockRequest, &first, &second), 1);
  EXPECT_EQ(first, 0xC0);
  EXPECT_EQ(second, 0x50);
}

TEST(GetCRC16, RefusesAFrameWithoutPreambleAndWritesNothing) {
  const unsigned char notAFrame[] = {0xFE, 0x02, 0x02, 0x01, 0x00, 0x01, 0x21, 0x00, 0x00};
  unsigned char first = 0x11, second = 0x22;
  EXPECT_EQ(GetCRC16(notAFrame, &first, &second), 0);
  EXPECT_EQ(first, 0x11);
  EXPECT_EQ(second, 0x22);
  EXPECT_EQ(GetCRC16(nullptr, &first, &second), 0);
}

TEST(Exports, TheProgramsSetCwPassReachesATerminalWhateverTheLoadOrder) {
  pellick_test::SimulatedTerminal terminal(pellick_test::LinkKind::kSerial, 4);
  terminal.Select();
  const unsigned char key[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
  ASSERT_EQ(PellickSetCwPass(4, key), 1);
  const auto state = terminal.sim().state(terminal.id());
  EXPECT_EQ(state.settings.at(0x54), std::vector<std::uint8_t>(key, key + 6));
}

}  // namespace
