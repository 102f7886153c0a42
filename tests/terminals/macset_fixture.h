// The device-settings form on a fresh database, with simulated terminals: 001 on the serial
// line, 002 and 003 on TCP. Pushes are pressed as the operator presses them and served until
// their summary has been shown; what the terminals heard is read from the simulator.
#pragma once

#include <QPushButton>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "collection_rig.h"
#include "formtest.h"
#include "terminals/macset.h"

class MacsetTest : public DbFormTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the form through its menu function and returns it.
    Tfrm_macset& Open();
    // Puts `targets` into the target box as the terminal picker does (one item, selected).
    void SetTargets(const QString& targets);
    // Clicks `button` and serves the window until the press has ended (summary shown).
    void Press(QPushButton* button);
    // Every payload the terminal was sent with the command `code`, in order.
    std::vector<termsim::Bytes> Sent(termsim::TerminalId terminal, std::uint8_t code) const;
    // Requests of every terminal, all codes.
    std::size_t RequestCount() const;
    int Rows(const QString& sql);

    std::unique_ptr<CollectionRig> rig;
    termsim::TerminalId t001 = -1, t002 = -1, t003 = -1;
    Tfrm_macset* form = nullptr;
};

// The bytes of a hexadecimal text ("01 02 FF").
termsim::Bytes Hex(const char* text);
