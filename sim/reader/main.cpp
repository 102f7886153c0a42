// tessaly-readersim: a card reader/writer with a card in its field on a pseudo-terminal,
// for trying the system without hardware.
//
//   tessaly-readersim --port 1 --issue 1001 --cash 5000
//   tessaly-readersim --decode card.txt
//   tessaly-readersim --port 1 --control /tmp/tessaly-reader   (then: echo new > /tmp/tessaly-reader)
//
// The line appears as DIR/COMN (DIR defaults to $TESSALY_COM_DIR). Each transaction is
// printed as it happens; Ctrl+C ends the program. --help lists the options.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "card_text.h"
#include "layout.h"
#include "pty_port.h"
#include "reader.h"

namespace {

// Set by onSignal on SIGINT or SIGTERM and polled by the main loop every 100 ms; volatile
// sig_atomic_t is the type a handler may write.
volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

// Filled by parse(). A port of 0 means none was given, and issueCardNo -1 means no card is issued.
struct Options {
    int port = 0;
    std::string comDir;
    std::string cardType = "1k";
    std::string loadFile;
    std::string dumpFile;
    std::string decodeFile;
    std::string controlPath;
    long issueCardNo = -1;
    int sector = 0;
    int cash = 0;
    int subsidy = 0;
    bool marker = false;
    bool help = false;
    std::string keyHex = "FFFFFFFFFFFF";
    int paceBaud = 0;
    int replyAddress = 0xFF;
};

void printUsage(std::ostream& out) {
    out << "usage: tessaly-readersim --port N [options]\n"
           "       tessaly-readersim --decode FILE [--sector S]\n"
           "A card reader/writer on DIR/COMN with a card in its field; runs until Ctrl+C,\n"
           "printing each transaction.\n"
           "  --port N             serial port number: the line appears as DIR/COMN\n"
           "  --com-dir DIR        folder for the COMN link (default $TESSALY_COM_DIR)\n"
           "  --card 1k|4k|none    the card in the field (default 1k; none: an empty field)\n"
           "  --key HEX12          the sectors' key, 12 hex digits (default FFFFFFFFFFFF)\n"
           "  --issue CARDNO       write an issued card with this card number\n"
           "  --sector S           first sector of the card layout (default 0)\n"
           "  --cash FEN           cash balance of the issued card, in fen (default 0)\n"
           "  --subsidy FEN        subsidy balance of the issued card, in fen (default 0)\n"
           "  --marker             fill the layout's marker block with the marker pattern\n"
           "  --load FILE          put the card saved in FILE in the field (instead of --card)\n"
           "  --dump-on-exit FILE  save the card in the field as hex text when the program ends\n"
           "  --control FIFO       make a named pipe FIFO; each line written to it changes the\n"
           "                       card in the field, between two transactions:\n"
           "                         new      lay a new blank card (it gets the next number)\n"
           "                         card N   lay card N back (1: the card the program started with)\n"
           "                         take     take the card away (an empty field)\n"
           "                         spent N FEN COUNTER\n"
           "                                  card N as the terminals left it after their sales:\n"
           "                                  its cash balance and counter (what tessaly-termsim\n"
           "                                  --cards prints at its start)\n"
           "                       the cards keep what was written to them while away\n"
           "  --decode FILE        print the card layout of a saved card and exit\n"
           "  --pace BAUD          send replies at this line speed (default: at once)\n"
           "  --reply-address A    the address byte of the replies (default 255)\n"
           "  --help               show this text and exit\n";
}

// Prints the reason and the help text to stderr; 2 becomes the exit status for every argument
// error.
int usage(const char* message) {
    std::cerr << "tessaly-readersim: " << message << "\n";
    printUsage(std::cerr);
    return 2;
}

// Takes exactly twelve characters as six two-digit hex pairs, in order: "A0" gives 0xA0. strtoul
// must stop at the end of each pair, so a non-hex character fails.
bool parseKey(const std::string& text, readersim::Key& key) {
    if (text.size() != 12) return false;
    for (std::size_t i = 0; i < 6; ++i) {
        char* end = nullptr;
        const std::string pair = text.substr(2 * i, 2);
        key[i] = static_cast<std::uint8_t>(std::strtoul(pair.c_str(), &end, 16));
        if (*end != '\0') return false;
    }
    return true;
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened leaves the stream empty, so the caller gets empty text.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A whole decimal number from min to max into `number`; false for anything else (letters after
// the digits, an empty value, a number out of range).
bool wholeNumber(const std::string& text, long min, long max, long& number) {
    // stol throws when there are no digits or the value is beyond long. used counts the characters
    // it read: "12x" stops at 2 of 3 and fails.
    std::size_t used = 0;
    try {
        number = std::stol(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    return !text.empty() && used == text.size() && number >= min && number <= max;
}

// False with `error` naming the option whose value is wrong or that is unknown.
bool parse(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // --help ends parsing at once, so later arguments are not checked.
        if (name == "--help" || name == "-h") {
            options.help = true;
            return true;
        }
        // --marker is the only option without a value; every other name takes the next argument,
        // even one that starts with --.
        if (name == "--marker") {
            options.marker = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = name + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
        // Checks the range and casts to the type of the field it fills, so one lambda serves both
        // the int and the long options.
        const auto number = [&](long min, long max, auto& into) {
            long parsed = 0;
            if (!wholeNumber(value, min, max, parsed)) {
                error = name + " must be a number from " + std::to_string(min) + " to " + std::to_string(max) +
                        ": " + value;
                return false;
            }
            into = static_cast<std::remove_reference_t<decltype(into)>>(parsed);
            return true;
        };
        bool good = true;
        if (name == "--port") good = number(1, 255, options.port);
        else if (name == "--com-dir") options.comDir = value;
        else if (name == "--card") {
            options.cardType = value;
            if (value != "1k" && value != "4k" && value != "none") {
                error = "--card must be 1k, 4k or none: " + value;
                return false;
            }
        }
        else if (name == "--load") options.loadFile = value;
        else if (name == "--dump-on-exit") options.dumpFile = value;
        else if (name == "--decode") options.decodeFile = value;
        else if (name == "--control") options.controlPath = value;
        else if (name == "--issue") good = number(0, 999999, options.issueCardNo);
        else if (name == "--sector") good = number(0, 39, options.sector);
        else if (name == "--cash") good = number(0, 0x7FFFFFFF, options.cash);
        else if (name == "--subsidy") good = number(0, 0x7FFFFFFF, options.subsidy);
        else if (name == "--key") options.keyHex = value;
        else if (name == "--pace") good = number(1, 10000000, options.paceBaud);
        else if (name == "--reply-address") good = number(0, 255, options.replyAddress);
        else {
            error = "unknown option " + name;
            return false;
        }
        if (!good) return false;
    }
    return true;
}

int decode(const Options& options) {
    std::string error;
    const auto card = readersim::loadCard(readFile(options.decodeFile), &error);
    // A file loadCard cannot read is reported with its message as a usage error, exit status 2.
    if (!card) return usage(error.c_str());
    std::cout << readersim::describe(readersim::readLayout(*card, options.sector));
    return 0;
}

// The cards of this run, numbered from 1 in the order they were first laid on the reader; the
// one in the field is held by the reader and stored back here when it is taken away.
class CardStack {
public:
    // Holds the reader by reference, so the reader must outlive the stack. key_ and fourK_ shape
    // the cards made by new; sector_ is where spent looks for the layout.
    CardStack(readersim::Reader& reader, const readersim::Key& key, bool fourK, int sector)
        : reader_(reader), key_(key), fourK_(fourK), sector_(sector) {}

    // The card the program starts with, as card 1.
    void start(const readersim::Card& card) {
        // Called at most once, from main, and only when a card starts in the field. With --card
        // none the list stays empty and the first new card becomes card 1.
        cards_.push_back(card);
        inField_ = 1;
        reader_.placeCard(card);
    }

    // Runs one command line; returns what to print.
    std::string run(const std::string& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command.empty()) return {};
        if (command == "new") {
            // The identifier depends on how many cards exist before this one is added. After the
            // starting card the size is 1, giving a last byte of 0x04, one more than the starting
            // card's.
            readersim::Card card(fourK_ ? readersim::CardType::Classic4K : readersim::CardType::Classic1K,
                                 {0x5A, 0x17, static_cast<std::uint8_t>(0x2C + cards_.size() / 256),
                                  static_cast<std::uint8_t>(0x03 + cards_.size())});
            card.setAllKeys(key_);
            cards_.push_back(card);
            lay(static_cast<int>(cards_.size()));
            return "new blank card " + std::to_string(cards_.size()) + " in the field";
        }
        if (command == "card") {
            int number = 0;
            // A missing, non-numeric or out-of-range number leaves the field as it is.
            if (!(words >> number) || number < 1 || number > static_cast<int>(cards_.size()))
                return "no such card (cards 1 to " + std::to_string(cards_.size()) + ")";
            // Laying the card already in the field stores it back and places it again, so its
            // contents stay the same.
            lay(number);
            return "card " + std::to_string(number) + " in the field";
        }
        if (command == "spent") {
            int number = 0;
            long cash = -1, counter = -1;
            // All three numbers must parse and fit: the cash in a 32-bit signed purse and the
            // counter in 16 bits.
            if (!(words >> number >> cash >> counter) || number < 1 || number > static_cast<int>(cards_.size()) ||
                cash < 0 || cash > 0x7FFFFFFF || counter < 0 || counter > 0xFFFF)
                return "spent N FEN COUNTER: card 1 to " + std::to_string(cards_.size()) +
                       ", its cash balance in fen and its counter";
            // A blank card, one whose issued bit is clear, is left unchanged.
            const auto spend = [&](readersim::Card& card) {
                if (!readersim::readLayout(card, sector_).issued) return false;
                readersim::writeSpending(card, sector_, static_cast<std::int32_t>(cash),
                                         static_cast<std::uint16_t>(counter));
                return true;
            };
            bool issued = false;
            // The card in the field is changed through the reader, because the reader's copy is
            // newer than the one in cards_ and replaces it on the next lay.
            if (number == inField_)
                reader_.changeCard([&](readersim::Card& card) { issued = spend(card); });
            else
                issued = spend(cards_[static_cast<std::size_t>(number - 1)]);
            if (!issued) return "card " + std::to_string(number) + " is blank";
            return "card " + std::to_string(number) + " now holds " + std::to_string(cash) + " fen, counter " +
                   std::to_string(counter);
        }
        if (command == "take") {
            lay(0);
            return "no card in the field";
        }
        // The whole line is echoed, not only the first word.
        return "unknown command: " + line + " (new, card N, take, spent N FEN COUNTER)";
    }

private:
    // Lays card `number` (0: none) in the field, keeping the one taken off.
    void lay(int number) {
        // The reader's copy may carry writes made while it was in the field, so it is stored back
        // at inField_ - 1. When inField_ is 0 there is no slot, and anything returned is dropped.
        const std::optional<readersim::Card> taken = reader_.takeCard();
        if (taken && inField_ > 0) cards_[static_cast<std::size_t>(inField_ - 1)] = *taken;
        inField_ = number;
        if (number > 0) reader_.placeCard(cards_[static_cast<std::size_t>(number - 1)]);
    }

    readersim::Reader& reader_;
    readersim::Key key_;
    bool fourK_;
    int sector_;
    std::vector<readersim::Card> cards_;
    // 0 while the field is empty; otherwise the 1-based number of the card the reader holds.
    int inField_ = 0;
};

// The named pipe of --control, opened for reading and writing so that it never reports an end
// when a writer closes it; read without blocking.
class ControlPipe {
public:
    explicit ControlPipe(const std::string& path) : path_(path) {
        // An existing path is reused, but stat then makes sure it is a named pipe and not some
        // other file.
        if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode))
            throw std::runtime_error(path + " exists and is not a named pipe");
        // O_RDWR keeps a writer open on this end, so read never reports end of file between
        // outside writers. O_NONBLOCK makes an empty pipe return at once with EAGAIN.
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    // The path is unlinked at the end even when the pipe already existed before the program made
    // it.
    ~ControlPipe() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    ControlPipe(const ControlPipe&) = delete;
    ControlPipe& operator=(const ControlPipe&) = delete;

    // The complete lines written since the last call.
    std::vector<std::string> lines() {
        char buffer[256];
        ssize_t got;
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) pending_.append(buffer, static_cast<std::size_t>(got));
        std::vector<std::string> complete;
        std::size_t end;
        // Text after the last newline waits in pending_. Reading "new", a newline and "car"
        // returns one line and keeps "car" for the next call.
        while ((end = pending_.find('\n')) != std::string::npos) {
            complete.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
        // More than 4096 bytes with no newline are discarded, so pending_ cannot grow without end.
        if (pending_.size() > 4096) pending_.clear();  // no line is that long
        return complete;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string badArgument;
    // Checks run in order: arguments, --help, --decode (which needs no port), the port, the COM
    // folder, then the key.
    if (!parse(argc, argv, options, badArgument)) return usage(badArgument.c_str());
    if (options.help) {
        printUsage(std::cout);
        return 0;
    }
    if (!options.decodeFile.empty()) return decode(options);
    if (options.port <= 0) return usage("--port N is required");
    if (options.comDir.empty()) {
        const char* fromEnv = std::getenv("TESSALY_COM_DIR");
        if (!fromEnv) return usage("--com-dir or TESSALY_COM_DIR is required");
        options.comDir = fromEnv;
    }
    readersim::Key key{};
    if (!parseKey(options.keyHex, key)) return usage("--key needs 12 hexadecimal digits");

    readersim::Reader reader;
    reader.setReplyAddress(static_cast<std::uint8_t>(options.replyAddress));
    CardStack cards(reader, key, options.cardType == "4k", options.sector);
    // --load takes precedence over --card and --issue. With --card none and no --load, the field
    // starts empty.
    if (!options.loadFile.empty()) {
        std::string error;
        const auto card = readersim::loadCard(readFile(options.loadFile), &error);
        if (!card) return usage(error.c_str());
        cards.start(*card);
    } else if (options.cardType != "none") {
        readersim::Card card(options.cardType == "4k" ? readersim::CardType::Classic4K : readersim::CardType::Classic1K,
                             {0x5A, 0x17, 0x2C, 0x03});
        card.setAllKeys(key);
        if (options.issueCardNo >= 0) {
            // Only the card number and the two balances come from the options; every other account
            // field keeps its CardAccount default.
            readersim::CardAccount account;
            account.cardNo = static_cast<std::uint32_t>(options.issueCardNo);
            account.cash = options.cash;
            account.subsidy = options.subsidy;
            readersim::writeIssuedCard(card, options.sector, account, options.marker);
        }
        cards.start(card);
    }
    std::unique_ptr<ControlPipe> control;
    // The pipe is made before the port, so a failure here ends the program before the COM link
    // appears.
    if (!options.controlPath.empty()) {
        try {
            control = std::make_unique<ControlPipe>(options.controlPath);
        } catch (const std::exception& error) {
            std::cerr << "tessaly-readersim: " << error.what() << "\n";
            return 1;
        }
    }

    // The card is placed before the port is built, because the port's thread starts handling
    // requests from inside its constructor.
    readersim::PtyPort port(reader, options.comDir, options.port);
    port.setPacing(options.paceBaud);
    // Handlers are installed after the port starts, so a signal before then ends the program with
    // the default action.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::cout << "reader on " << port.linkPath().string() << std::endl;
    std::size_t shown = 0;
    while (!stopRequested) {
        // Control lines are applied between 100 ms sleeps, so a card change takes effect within
        // about that long.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (control)
            for (const std::string& line : control->lines())
                if (const std::string said = cards.run(line); !said.empty()) std::cout << said << std::endl;
        const auto log = reader.log();
        // shown counts the log entries already printed, so each pass prints only the new ones.
        for (; shown < log.size(); ++shown) {
            const auto& entry = log[shown];
            std::cout << entry.summary()
                      << (entry.result == readersim::CardError::None
                              ? ""
                              : " refused (reason " + std::to_string(static_cast<int>(entry.result)) + ")")
                      << (entry.replied ? "" : ", no reply") << std::endl;
        }
    }
    if (!options.dumpFile.empty()) {
        // Only the card in the field is saved. After take nothing is written, and cards not in the
        // field are never saved.
        if (const auto card = reader.card()) std::ofstream(options.dumpFile) << readersim::dumpCard(*card);
    }
    return 0;
}
