#pragma once
// Reading the card on the desktop reader through the card library.
#include <optional>

class QLineEdit;

// What ReadCardBasic gives for the card on the reader (a blank card gives zeros).
struct CardOnReader {
    int cardNo = 0;
    int cash = 0;     // fen, or counts on a counting card
    int subsidy = 0;  // fen
    int counter = 0;
};

// Loads the card key and reads the card on the reader; nothing after telling the operator
// why it could not be read (the messages of ReadCardNo).
std::optional<CardOnReader> ReadCardOnReader();

// The card number of the card on the reader, or -1 after telling the operator
// why it could not be read.
int ReadCardNo();

// `PickCardNo`: the "读卡" button of search and condition forms: clears the card
// edit and puts the number read, six digits, into it.
void PickCardNo(QLineEdit* cardEdit);
