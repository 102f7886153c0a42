// tessaly-readersim: a card reader/writer with a card in its field on a pseudo-terminal,
// for trying the system without hardware.
//
//   tessaly-readersim --port 1 --issue 1001 --cash 5000
//   tessaly-readersim --decode card.txt
//
// The line appears as DIR/COMN (DIR defaults to $TESSALY_COM_DIR). Each transaction is
// printed as it happens; Ctrl+C ends the program. --help lists the options.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "card_text.h"
#include "layout.h"
#include "pty_port.h"
#include "reader.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

struct Options {
    int port = 0;
    std::string comDir;
    std::string cardType = "1k";
    std::string loadFile;
    std::string dumpFile;
    std::string decodeFile;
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
           "  --dump-on-exit FILE  save the card as hex text when the program ends\n"
           "  --decode FILE        print the card layout of a saved card and exit\n"
           "  --pace BAUD          send replies at this line speed (default: at once)\n"
           "  --reply-address A    the address byte of the replies (default 255)\n"
           "  --help               show this text and exit\n";
}

int usage(const char* message) {
    std::cerr << "tessaly-readersim: " << message << "\n";
    printUsage(std::cerr);
    return 2;
}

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
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            options.help = true;
            return true;
        }
        if (name == "--marker") {
            options.marker = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (name == "--port") options.port = std::atoi(value.c_str());
        else if (name == "--com-dir") options.comDir = value;
        else if (name == "--card") options.cardType = value;
        else if (name == "--load") options.loadFile = value;
        else if (name == "--dump-on-exit") options.dumpFile = value;
        else if (name == "--decode") options.decodeFile = value;
        else if (name == "--issue") options.issueCardNo = std::atol(value.c_str());
        else if (name == "--sector") options.sector = std::atoi(value.c_str());
        else if (name == "--cash") options.cash = std::atoi(value.c_str());
        else if (name == "--subsidy") options.subsidy = std::atoi(value.c_str());
        else if (name == "--key") options.keyHex = value;
        else if (name == "--pace") options.paceBaud = std::atoi(value.c_str());
        else if (name == "--reply-address") options.replyAddress = std::atoi(value.c_str());
        else return false;
    }
    return true;
}

int decode(const Options& options) {
    std::string error;
    const auto card = readersim::loadCard(readFile(options.decodeFile), &error);
    if (!card) return usage(error.c_str());
    std::cout << readersim::describe(readersim::readLayout(*card, options.sector));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return usage("bad arguments");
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
    if (!options.loadFile.empty()) {
        std::string error;
        const auto card = readersim::loadCard(readFile(options.loadFile), &error);
        if (!card) return usage(error.c_str());
        reader.placeCard(*card);
    } else if (options.cardType != "none") {
        readersim::Card card(options.cardType == "4k" ? readersim::CardType::Classic4K : readersim::CardType::Classic1K,
                             {0x5A, 0x17, 0x2C, 0x03});
        card.setAllKeys(key);
        if (options.issueCardNo >= 0) {
            readersim::CardAccount account;
            account.cardNo = static_cast<std::uint32_t>(options.issueCardNo);
            account.cash = options.cash;
            account.subsidy = options.subsidy;
            readersim::writeIssuedCard(card, options.sector, account, options.marker);
        }
        reader.placeCard(card);
    }

    readersim::PtyPort port(reader, options.comDir, options.port);
    port.setPacing(options.paceBaud);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::cout << "reader on " << port.linkPath().string() << std::endl;
    std::size_t shown = 0;
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto log = reader.log();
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
        if (const auto card = reader.card()) std::ofstream(options.dumpFile) << readersim::dumpCard(*card);
    }
    return 0;
}
