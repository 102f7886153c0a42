// The reader simulator program's control pipe: new blank cards laid on the reader, an earlier
// card laid back with what was written to it, the field emptied, as the card library sees it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "../sim/refused_options.h"
#include "reader_fixture.h"

namespace {

using corvash_test::BasicReading;
using corvash_test::kBaud;
using corvash_test::kPort;
using corvash_test::ReadBasic;

// tessaly-readersim run with a control pipe; its output is read line by line.
class ReaderProgram {
public:
    ReaderProgram(const std::filesystem::path& comDir, const std::filesystem::path& control)
    {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            const std::string port = std::to_string(kPort);
            ::execl(TESSALY_READERSIM, TESSALY_READERSIM, "--port", port.c_str(), "--com-dir", comDir.c_str(),
                    "--issue", "7", "--cash", "1200", "--control", control.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
    }
    ~ReaderProgram()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        std::fclose(output_);
    }
    // The next line the program prints (empty at its end).
    std::string line()
    {
        char buffer[512];
        if (!std::fgets(buffer, sizeof buffer, output_)) return {};
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // The next line that is not a logged card transaction.
    std::string said()
    {
        for (std::string text = line();; text = line())
            if (text.empty() || text.find("card") != std::string::npos || text.find("command") != std::string::npos)
                return text;
    }

private:
    pid_t pid_ = -1;
    std::FILE* output_ = nullptr;
};

TEST(ReaderSimProgram, TheControlPipeLaysNewAndEarlierCardsOnTheReader)
{
    const std::filesystem::path comDir = corvash_test::UniqueComDir();
    std::filesystem::create_directories(comDir);
    ::setenv("TESSALY_COM_DIR", comDir.c_str(), 1);
    const std::filesystem::path control = comDir / "reader-control";
    {
        ReaderProgram reader(comDir, control);
        ASSERT_EQ(reader.line().rfind("reader on ", 0), 0u);
        auto command = [&](const char* text) {
            const int fd = ::open(control.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
            ::close(fd);
        };
        ASSERT_EQ(SetMacPW(kPort, kBaud, corvash_test::kFactoryKeyText), 1);
        ASSERT_EQ(SetSector(0), 1);  // the program's layout; the library keeps the last one set
        ASSERT_EQ(ReadBasic(), (BasicReading{1, 7, 1200, 0, 0}));
        ASSERT_EQ(AddMoney(kPort, kBaud, 1, 200, 1), 1);  // written to card 1 before it is taken away

        command("new\n");
        EXPECT_EQ(reader.said(), "new blank card 2 in the field");
        const BasicReading blank = ReadBasic();
        EXPECT_EQ(blank, (BasicReading{1, 0, 0, 0, 0})) << "a blank card holds no account";
        command("card 1\n");
        EXPECT_EQ(reader.said(), "card 1 in the field");
        EXPECT_EQ(ReadBasic(), (BasicReading{1, 7, 1000, 0, 1}));
        command("take\nca");  // a line may reach the pipe in pieces
        EXPECT_EQ(reader.said(), "no card in the field");
        EXPECT_EQ(ReadBasic().result, 0);
        command("rd 9\nflip\n");
        EXPECT_EQ(reader.said(), "no such card (cards 1 to 2)");
        EXPECT_EQ(reader.said(), "unknown command: flip (new, card N, take, spent N FEN COUNTER)");
        // What the terminals' sales left on card 1, while it is away and while it lies there.
        command("spent 1 700 5\nspent 2 100 1\nspent 1 -3 6\n");
        EXPECT_EQ(reader.said(), "card 1 now holds 700 fen, counter 5");
        EXPECT_EQ(reader.said(), "card 2 is blank");
        EXPECT_EQ(reader.said(), "spent N FEN COUNTER: card 1 to 2, its cash balance in fen and its counter");
        command("card 1\n");
        EXPECT_EQ(reader.said(), "card 1 in the field");
        EXPECT_EQ(ReadBasic(), (BasicReading{1, 7, 700, 0, 5}));
        command("spent 1 650 6\n");
        EXPECT_EQ(reader.said(), "card 1 now holds 650 fen, counter 6");
        EXPECT_EQ(ReadBasic(), (BasicReading{1, 7, 650, 0, 6}));
        command("card 2\n");
        EXPECT_EQ(reader.said(), "card 2 in the field");
    }
    EXPECT_FALSE(std::filesystem::exists(control)) << "the pipe goes with the program";
    std::filesystem::remove_all(comDir);
}

// A value the program cannot use is refused at the start, naming the option, instead of being
// read as far as it looks like a number (a port "x" was port 0, a balance "12x" 12 fen).
TEST(ReaderSimProgram, RefusesOptionValuesItCannotUse)
{
    sim_test::ExpectOptionsRefused(
        TESSALY_READERSIM,
        {
            {"--port x", "tessaly-readersim: --port must be a number from 1 to 255: x"},
            {"--port 1 --cash 12x", "tessaly-readersim: --cash must be a number from 0 to 2147483647: 12x"},
            {"--port 1 --subsidy -5", "tessaly-readersim: --subsidy must be a number from 0 to 2147483647: -5"},
            {"--port 1 --issue 1000000", "tessaly-readersim: --issue must be a number from 0 to 999999: 1000000"},
            {"--port 1 --card 2k", "tessaly-readersim: --card must be 1k, 4k or none: 2k"},
            {"--port 1 --cash", "tessaly-readersim: --cash needs a value"},
            {"--port 1 --flip 1", "tessaly-readersim: unknown option --flip"},
        });
}

}  // namespace
