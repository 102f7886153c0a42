#pragma once
// The storage form of the card key in systemset.softpassword: the key text is
// UU-encoded as one line, that line Quoted-Printable-encoded, and the result
// Base64-encoded. The terminals and the reader need the key itself, so it is
// kept reversible; it is never written to a log or shown.
#include <QString>

#include <optional>
#include <stdexcept>

// Raised when a key cannot be stored or a stored key cannot be read back. The
// message names the problem, never the key.
class CardKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The storage form of `key`. Keys longer than one UU line (45 bytes) or holding
// characters outside Latin-1 raise CardKeyError.
QString EncodeCardPassword(const QString& key);

// The key held by `stored` (surrounding blanks ignored); an empty text means
// that no key has been stored yet and gives an empty key. Raises CardKeyError when
// the text is not valid Base64, Quoted-Printable or UU text.
QString DecodeCardPassword(const QString& stored);

// The three codings, one by one.
QByteArray UUEncodeLine(const QByteArray& data);
std::optional<QByteArray> UUDecodeLine(const QByteArray& line);
QByteArray QuotedPrintableEncode(const QByteArray& data);
std::optional<QByteArray> QuotedPrintableDecode(const QByteArray& text);
