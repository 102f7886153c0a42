// tessaly-termsim: consumption terminals for trying the system without hardware.
//
//   tessaly-termsim --com-dir /tmp/com --serial 2:1,2,3 --records 30
//   tessaly-termsim --tcp 127.0.0.5:5000:5 --wireless 127.0.0.1:5003:7,8
//   tessaly-termsim --serial 2:1 --records 10 --today --cards 000001:10000:0,000002:5000:0
//
// Runs until interrupted and prints one line per request; --help lists the options.
#include "terminal/records.h"
#include "terminal/terminal_sim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One --serial, --tcp or --wireless argument: the text before the last colon and the terminal
// numbers after it.
struct LinkSpec {
    termsim::LinkKind kind;
    std::string where;  // COM port number, or address:port
    std::vector<int> terminals;
};

// Command-line settings with their defaults. records 0 leaves the terminals empty, and baud 0
// leaves the pacing speed to the line.
struct Options {
    std::string comDir;
    std::vector<LinkSpec> links;
    int records = 0;
    bool today = false;
    std::vector<termsim::IssuedCard> cards;
    // Records per batch; a value given on the command line is checked to lie between 1 and 23.
    int batch = 12;
    bool pace = false;
    int baud = 0;
    bool quiet = false;
    bool help = false;
};

void usage(std::ostream& out)
{
    out << "usage: tessaly-termsim LINK... [options]\n"
           "Simulated consumption terminals; runs until Ctrl+C, printing one line per request.\n"
           "Links (at least one, each may be repeated):\n"
           "  --serial N:T1,T2,...       serial line COMN (a pseudo-terminal linked as DIR/COMN)\n"
           "                             with terminals T1, T2, ... (0 to 255)\n"
           "  --tcp ADDR:PORT:T          terminal T listening at ADDR:PORT (port 0: any free port)\n"
           "  --wireless ADDR:PORT:T,... wireless server at ADDR:PORT routing to terminals T, ...\n"
           "Options:\n"
           "  --com-dir DIR              folder for the COMN links (default $TESSALY_COM_DIR)\n"
           "  --records N                N generated records in every terminal (default 0): sales\n"
           "                             and top-ups on cards 1 to 5000, dated 2024-06-12\n"
           "  --today                    date the records today instead\n"
           "  --cards CARD:FEN:COUNTER,...\n"
           "                             the records are sales to these cards, given with the\n"
           "                             balance (fen) and counter each has now (as issued:\n"
           "                             000001:10000:0); each sale lowers its card's balance and\n"
           "                             raises its counter by one, over all terminals, so that\n"
           "                             collecting keeps card and account in step\n"
           "  --batch N                  records per batch, 1 to 23 (default 12)\n"
           "  --pace                     send replies at the line speed\n"
           "  --baud B                   pacing speed (needed on TCP and wireless links; a serial\n"
           "                             line defaults to the speed the program set on it)\n"
           "  --quiet                    do not print the requests\n"
           "  --help                     show this text and exit\n"
           "example: tessaly-termsim --com-dir /tmp/com --serial 2:1,2 --tcp 127.0.0.5:5000:5 --records 30\n";
}

// A whole decimal number from min to max; anything else (letters after the digits, an empty
// value, a number out of range) is refused with the option's name.
int wholeNumber(const std::string& what, const std::string& text, long min, long max)
{
    std::size_t used = 0;
    long number = 0;
    try {
        // stol may stop before the end of the text, so the used count is compared with the whole
        // length: 12 passes, while 12x and empty text are refused. A number beyond long's range
        // throws and is refused the same way.
        number = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || number < min || number > max)
        throw std::invalid_argument(what + " must be a number from " + std::to_string(min) + " to " +
                                    std::to_string(max) + ": " + text);
    return static_cast<int>(number);
}

std::vector<int> parseNumbers(const std::string& text)
{
    std::vector<int> numbers;
    std::stringstream stream(text);
    std::string item;
    // Splits on commas and requires each item to lie between 0 and 255; an empty item between
    // commas, as in 1,,2, is refused by wholeNumber.
    while (std::getline(stream, item, ',')) {
        numbers.push_back(wholeNumber("a terminal number", item, 0, 255));
    }
    // Reached with an empty value, for which getline yields no item.
    if (numbers.empty())
        throw std::invalid_argument("no terminal number in " + text);
    return numbers;
}

LinkSpec parseLink(termsim::LinkKind kind, const std::string& text)
{
    const auto split = text.rfind(':');
    if (split == std::string::npos)
        throw std::invalid_argument("expected ...:terminals in " + text);
    return LinkSpec{kind, text.substr(0, split), parseNumbers(text.substr(split + 1))};
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i past it, so the outer loop does not read
        // the value as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--com-dir")
            options.comDir = value();
        else if (arg == "--serial")
            options.links.push_back(parseLink(termsim::LinkKind::Serial, value()));
        else if (arg == "--tcp")
            options.links.push_back(parseLink(termsim::LinkKind::Tcp, value()));
        else if (arg == "--wireless")
            options.links.push_back(parseLink(termsim::LinkKind::Wireless, value()));
        else if (arg == "--records")
            options.records = wholeNumber(arg, value(), 0, 1000000);
        else if (arg == "--today")
            options.today = true;
        else if (arg == "--cards") {
            std::string error;
            const auto cards = termsim::ParseIssuedCards(value(), &error);
            if (!cards)
                throw std::invalid_argument("--cards: " + error);
            options.cards = *cards;
        } else if (arg == "--batch")
            options.batch = wholeNumber(arg, value(), 1, 23);
        else if (arg == "--pace")
            options.pace = true;
        else if (arg == "--baud")
            options.baud = wholeNumber(arg, value(), 1, 10000000);
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--help" || arg == "-h") {
            options.help = true;
            // Returns at once: options after --help are not parsed, and the check that a link was
            // given is skipped.
            return options;
        } else
            throw std::invalid_argument("unknown option " + arg);
    }
    if (options.links.empty())
        throw std::invalid_argument("no link given");
    return options;
}

termsim::LinkId addLink(termsim::TerminalSimulator& sim, const Options& options, const LinkSpec& spec)
{
    if (spec.kind == termsim::LinkKind::Serial) {
        // The COM number is only converted here; text that is not a number makes stoi throw, which
        // main reports with exit status 1.
        return sim.addSerialLine({.comPort = std::stoi(spec.where), .comDir = options.comDir,
                                  .pace = options.pace, .baud = options.baud});
    }
    const auto colon = spec.where.rfind(':');
    if (colon == std::string::npos)
        throw std::invalid_argument("expected ADDR:PORT in " + spec.where);
    // A wireless server takes the same address, port and pacing settings as a TCP endpoint.
    const termsim::TcpOptions tcp{.address = spec.where.substr(0, colon),
                                  .port = static_cast<std::uint16_t>(std::stoi(spec.where.substr(colon + 1))),
                                  .pace = options.pace,
                                  .baud = options.baud};
    return spec.kind == termsim::LinkKind::Tcp ? sim.addTcpEndpoint(tcp) : sim.addWirelessServer(tcp);
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "tessaly-termsim: " << error.what() << "\n";
        usage(std::cerr);
        // Status 2 means a bad command line; 1 means a failure while setting up the links.
        return 2;
    }
    if (options.help) {
        usage(std::cout);
        return 0;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // SIGINT and SIGTERM are blocked before any link thread starts, so no link thread takes the
    // signal. The main thread collects it later with sigwait and then leaves the try block, which
    // destroys the simulator.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // the link threads inherit the mask

    try {
        termsim::TerminalSimulator sim;
        if (!options.quiet) {
            // Flushes stdout after every line, so requests show up at once even when the output
            // goes to a pipe.
            sim.setLogListener([](const termsim::RequestLogEntry& entry) {
                std::printf("%s\n", termsim::describe(entry).c_str());
                std::fflush(stdout);
            });
        }
        const termsim::RecordTime day = options.today ? termsim::Today() : termsim::kGeneratedDay;
        std::vector<std::pair<termsim::TerminalId, int>> terminals;
        for (const LinkSpec& spec : options.links) {
            const termsim::LinkId link = addLink(sim, options, spec);
            // For TCP and wireless links the port is read back from the simulator, so a requested
            // port 0 is shown as the port actually bound.
            std::string where = spec.kind == termsim::LinkKind::Serial
                                    ? sim.serialPath(link)
                                    : spec.where.substr(0, spec.where.rfind(':')) + ":" + std::to_string(sim.port(link));
            for (int number : spec.terminals) {
                const termsim::TerminalId terminal = sim.addTerminal(link, static_cast<std::uint8_t>(number));
                sim.setBatchSize(terminal, options.batch);
                // Generated records are added only without --cards; with cards, the sales are
                // added after every link and terminal exists.
                if (options.cards.empty())
                    sim.addRecords(terminal, termsim::RecordGenerator(static_cast<std::uint8_t>(number), 1, day)
                                                 .make(static_cast<std::size_t>(options.records)));
                terminals.emplace_back(terminal, number);
                std::printf("terminal %03d at %s\n", number, where.c_str());
            }
        }
        if (!options.cards.empty()) {
            // Terminal after terminal, one sale each, so that the sales of every terminal
            // interleave in time as at the serving windows.
            termsim::CardSales sales(options.cards, day);
            // Round-robin: with three terminals and --records 2, the sales go to terminals 1, 2,
            // 3, 1, 2, 3. When sales.next returns nothing, that terminal gets no record in that
            // round.
            for (int round = 0; round < options.records; ++round)
                for (const auto& [terminal, number] : terminals)
                    if (const auto sale = sales.next(static_cast<std::uint8_t>(number)))
                        sim.addRecords(terminal, {*sale});
            // Prints each card's balance and counter as they stand once every generated sale has
            // been applied.
            for (const termsim::IssuedCard& card : sales.cards())
                std::printf("card %06u after the sales: balance %u fen, counter %u\n", card.card, card.balance,
                            card.counter);
        }
        std::fflush(stdout);
        int signal = 0;
        // Blocks until SIGINT or SIGTERM arrives, while the simulator and its link threads keep
        // running.
        sigwait(&stopSignals, &signal);
    } catch (const std::exception& error) {
        std::cerr << "tessaly-termsim: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
