#pragma once
// Reading the card on the desktop reader through the card library.
class QLineEdit;

// The card number of the card on the reader, or -1 after telling the operator
// why it could not be read.
int ReadCardNo();

// `PickCardNo`: the "读卡" button of search and condition forms: clears the card
// edit and puts the number read, six digits, into it.
void PickCardNo(QLineEdit* cardEdit);
