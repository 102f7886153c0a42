// Terminals of the simulator registered in the database, and the link the program chooses for
// one of them: the ground of the terminal-number change tests.
#pragma once

#include "collection_rig.h"
#include "terminals/terminallink.h"

class DeviceIdChangeTest : public CollectionRigTest {
protected:
    TerminalLink LinkOf(int terminal)
    {
        const auto link = ConnectTerminal(terminal, rig->Settings().link, db());
        EXPECT_TRUE(link.has_value());
        return link.value_or(TerminalLink{});
    }
};
