#pragma once
// Edits whose text goes into a byte field of a terminal: their limit counts GBK bytes (two
// for a Chinese character), not characters.
class QLineEdit;

// Refuses typed or pasted text that would make the edit's text longer than `bytes` GBK bytes.
void LimitGbkBytes(QLineEdit* edit, int bytes);
