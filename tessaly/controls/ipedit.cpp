/*
 * Provides an IPv4 address box made of four single-octet line edits inside a frame. The frame
 * places them from its font metrics and paints the dots between them. Each TIPFieldEdit filters
 * its own keys and keeps the last valid octet in FValue. Its signals are forwarded as changed and
 * error, or turned into focus moves between neighbouring fields. SetIPString parses all four
 * octets before setting any, and GetIPString joins the stored values. FAssigning marks text set by
 * the program, so it never triggers the automatic jump to the next field.
 */
#include "controls/ipedit.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <cmath>
#include <optional>

namespace {

// The initial size of the box and the basis of its size hints.
constexpr int DefaultWidth = 125;
constexpr int DefaultHeight = 21;
constexpr int DefaultFontPoints = 9;
// The dot point size; paintEvent also subtracts it when placing the dots vertically.
constexpr int DotFontPoints = 18;
constexpr int FieldMaxChars = 3;

// A whole decimal number within the octet range, or nothing.
std::optional<int> OctetValue(const QString& text)
{
    bool ok = false;
    // Parses in base 10, so "08" gives 8. Empty text fails the parse, and "256" is out of range;
    // both give nothing.
    const int value = text.toInt(&ok, 10);
    if (!ok || value < TIPFieldEdit::MinValue || value > TIPFieldEdit::MaxValue)
        return std::nullopt;
    return value;
}

// Takes the part before the next "." (or the whole rest) off the front of `rest`,
// leaving the dot, and gives its value; a part that is not an octet gives 255.
int ParseOctet(QString& rest)
{
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    const QString part = dot < 0 ? rest : rest.left(dot);
    rest.remove(0, part.size());
    return OctetValue(part).value_or(TIPFieldEdit::MaxValue);
}

// Removes the dot that must follow an octet; false when there is none.
bool SkipDot(QString& rest)
{
    if (!rest.startsWith(QLatin1Char('.')))
        return false;
    rest.remove(0, 1);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TIPFieldEdit

TIPFieldEdit::TIPFieldEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // Set before textChanged is connected, so FieldChanged does not run for the initial "0".
    setText(QStringLiteral("0"));
    // Caps typed input at three digits, which the jump to the next field relies on.
    setMaxLength(FieldMaxChars);
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    // No context menu, so the menu's paste cannot bypass the key filter.
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QLineEdit::textChanged, this, &TIPFieldEdit::FieldChanged);
}

void TIPFieldEdit::SetFieldValue(int value)
{
    // FValue is stored before setText, so FieldChanged sees an unchanged value and emits nothing.
    // FAssigning also stops the jump to the next field.
    FValue = value;
    FAssigning = true;
    setText(QString::number(value));
    FAssigning = false;
}

void TIPFieldEdit::FieldChanged(const QString& text)
{
    if (text.isEmpty())
        return;  // an emptied field keeps its previous value
    const std::optional<int> value = OctetValue(text);
    // Typed text can only be one to three ASCII digits, so this path is taken for values such as
    // "300".
    if (!value) {
        FError = true;
        emit rejected();
        // The replacement text runs this handler again and is taken as the value 255.
        FAssigning = true;
        setText(QString::number(MaxValue));
        FAssigning = false;
        return;
    }
    FError = false;
    // Only a real change of the stored value is reported; retyping the same number stays silent.
    if (*value != FValue) {
        FValue = *value;
        emit valueChanged();
    }
    // Typing "192" leaves the caret at 3 after the "2", so focus moves on with the next field
    // selected and the next digit replaces it.
    if (!FAssigning && text.size() == FieldMaxChars && cursorPosition() == FieldMaxChars)
        emit moveNextRequested(true);  // the third digit jumps to the next octet
}

void TIPFieldEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Right arrow at the end of the text moves to the next field with the caret at its start.
    if (key == Qt::Key_Right && cursorPosition() >= text().size()) {
        deselect();
        emit moveNextRequested(false);
        return;
    }
    // Left arrow at the start moves to the previous field, where FocusPrevField puts the caret at
    // the end.
    if (key == Qt::Key_Left && cursorPosition() == 0) {
        deselect();
        emit movePrevRequested(false);
        return;
    }
    if (key == Qt::Key_Backspace) {
        // Backspace at the start with nothing selected moves back without deleting; otherwise it
        // edits normally.
        if (cursorPosition() == 0 && !hasSelectedText())
            emit movePrevRequested(false);
        else
            QLineEdit::keyPressEvent(event);
        return;
    }
    // Keyboard paste is swallowed without inserting anything.
    if (event->matches(QKeySequence::Paste)) {
        event->accept();  // only typed digits reach an octet
        return;
    }
    const QString typed = event->text();
    const bool isCharacter = !typed.isEmpty() && typed.at(0).isPrint();
    if (!isCharacter) {
        QLineEdit::keyPressEvent(event);  // navigation, Delete, Tab and shortcuts
        return;
    }
    // Only ASCII digits pass; digits from other scripts fail the unicode < 128 test.
    if (typed.at(0).isDigit() && typed.at(0).unicode() < 128) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // "." moves on only from a non-empty field with nothing selected; in the fourth field,
    // FocusNextField does nothing.
    if (typed == QLatin1String(".") && !hasSelectedText() && !text().isEmpty())
        emit moveNextRequested(true);
    event->accept();  // the dot and every other character are never inserted
}

// ---------------------------------------------------------------------------------------
// TIPEdit

QSize TIPEdit::sizeHint() const
{
    // The default width, with the height from minimumSizeHint.
    return QSize(DefaultWidth, minimumSizeHint().height());
}

QSize TIPEdit::minimumSizeHint() const
{
    // Minimum width is half the default, 62 pixels.
    return QSize(DefaultWidth / 2, std::max(DefaultHeight, FFields[0]->sizeHint().height()));
}

TIPEdit::TIPEdit(QWidget* parent)
    : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int i = 0; i < FieldCount; ++i) {
        auto* field = new TIPFieldEdit(this);
        FFields[i] = field;
        connect(field, &TIPFieldEdit::valueChanged, this, &TIPEdit::changed);
        // Captures i so that error() reports which field rejected its text.
        connect(field, &TIPFieldEdit::rejected, this, [this, i] { emit error(i); });
        connect(field, &TIPFieldEdit::moveNextRequested, this, &TIPEdit::FocusNextField);
        connect(field, &TIPFieldEdit::movePrevRequested, this, &TIPEdit::FocusPrevField);
    }
    // Tab and programmatic focus go to the first field; a click between the fields is
    // handled in mousePressEvent.
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(FFields[0]);
    // Set on the fields as well, because each child has its own cursor.
    SetCursorShape(Qt::IBeamCursor);
    QFont bold = font();
    bold.setPointSize(DefaultFontPoints);
    bold.setBold(true);
    // The fields inherit this bold 9-point font, and the layout is computed from it.
    setFont(bold);
    resize(DefaultWidth, DefaultHeight);
    LayoutFields();
}

QString TIPEdit::GetIPString() const
{
    // While any field reports an error, the result is only "255", not a dotted address.
    if (Error())
        return QString::number(TIPFieldEdit::MaxValue);
    QStringList parts;
    for (const TIPFieldEdit* field : FFields)
        parts << QString::number(field->Value());
    return parts.join(QLatin1Char('.'));
}

void TIPEdit::SetIPString(const QString& text)
{
    QString rest = text;
    // Values are parsed into a local array first, so a malformed text changes nothing. "1.2.3."
    // sets 1, 2, 3, 255, "1.2.3" changes nothing, and "1.2.3.4.5" sets 1, 2, 3, 4.
    std::array<int, FieldCount> values{};
    for (int i = 0; i < FieldCount; ++i) {
        values[i] = ParseOctet(rest);
        if (i < FieldCount - 1 && !SkipDot(rest))
            return;  // malformed: every field keeps its value
    }
    for (int i = 0; i < FieldCount; ++i)
        FFields[i]->SetFieldValue(values[i]);
}

bool TIPEdit::Error() const
{
    for (const TIPFieldEdit* field : FFields)
        if (field->HasError())
            return true;
    return false;
}

bool TIPEdit::ReadOnly() const
{
    // All four fields are switched together, so the first one stands for the whole box.
    return FFields[0]->isReadOnly();
}

void TIPEdit::SetReadOnly(bool readOnly)
{
    if (readOnly == ReadOnly())
        return;
    for (TIPFieldEdit* field : FFields)
        field->setReadOnly(readOnly);
}

void TIPEdit::SetBorderStyle(TBorderStyle style)
{
    if (style == FBorderStyle)
        return;
    FBorderStyle = style;
    // Single gives the sunken panel the constructor starts with; None removes the frame.
    setFrameStyle(style == TBorderStyle::Single ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
    update();
}

void TIPEdit::SetCursorShape(Qt::CursorShape shape)
{
    setCursor(shape);
    for (TIPFieldEdit* field : FFields)
        field->setCursor(shape);
}

void TIPEdit::SetTabStop(bool tabStop)
{
    // The frame takes Tab focus and passes it to the first field. The fields become StrongFocus or
    // ClickFocus. The constructor already sets TabFocus, so calling this with true right after
    // construction returns early and leaves the fields' policies alone.
    const Qt::FocusPolicy policy = tabStop ? Qt::TabFocus : Qt::NoFocus;
    if (policy == focusPolicy())
        return;
    setFocusPolicy(policy);
    for (TIPFieldEdit* field : FFields)
        field->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

int TIPEdit::FocusedField() const
{
    for (int i = 0; i < FieldCount; ++i)
        if (FFields[i]->hasFocus())
            return i;
    // -1 when focus is outside the four fields, for example on another widget.
    return -1;
}

void TIPEdit::FocusNextField(bool select)
{
    const int current = FocusedField();
    // Nothing happens from the last field or when no field has focus.
    if (current < 0 || current >= FieldCount - 1)
        return;
    TIPFieldEdit* next = FFields[current + 1];
    next->setFocus(Qt::OtherFocusReason);
    if (select)
        next->selectAll();
    else
        next->setCursorPosition(0);
}

void TIPEdit::FocusPrevField(bool select)
{
    const int current = FocusedField();
    // Nothing happens from the first field or when no field has focus.
    if (current <= 0)
        return;
    TIPFieldEdit* prev = FFields[current - 1];
    prev->setFocus(Qt::OtherFocusReason);
    if (select)
        prev->selectAll();
    else
        prev->setCursorPosition(std::min<int>(FieldMaxChars, prev->text().size()));
}

TIPEdit::Metrics TIPEdit::LayoutMetrics() const
{
    const QFont& f = font();
    // The size in points (or pixels for a pixel-sized font) sets the field width.
    const int fontSize = std::abs(f.pointSize() > 0 ? f.pointSize() : f.pixelSize());
    // The pixel height sets the vertical offset.
    const int fontHeight = f.pixelSize() > 0
        ? f.pixelSize()
        : static_cast<int>(std::lround(f.pointSizeF() * logicalDpiY() / 72.0));
    Metrics m{};
    m.fontSize = fontSize;
    // At 9 points and 96 dpi: fontHeight is round(9 × 96 / 72) = 12, fieldWidth is 27, gap is 27 /
    // 9 + 1 = 4, left is (125 − 108 − 12 − 4) / 2 = 0 and top is (21 − 12 − 6) / 2 + 1 = 2.
    m.fieldWidth = 3 * fontSize;
    m.gap = m.fieldWidth / 9 + 1;
    m.left = (width() - 4 * m.fieldWidth - 3 * m.gap - 4) / 2;
    m.top = (height() - fontHeight - 6) / 2 + 1;
    return m;
}

void TIPEdit::LayoutFields()
{
    const Metrics m = LayoutMetrics();
    for (int i = 0; i < FieldCount; ++i)
        FFields[i]->setGeometry(m.left + i * (m.fieldWidth + m.gap), m.top, m.fieldWidth, height() - 2);
}

void TIPEdit::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        // Needed because of WA_OpaquePaintEvent: nothing else clears the background.
        painter.fillRect(rect(), palette().color(QPalette::Base));
        const Metrics m = LayoutMetrics();
        QFont dotFont = font();
        dotFont.setBold(true);
        dotFont.setPointSize(DotFontPoints);
        painter.setFont(dotFont);
        painter.setPen(palette().color(QPalette::Text));
        const int ascent = QFontMetrics(dotFont).ascent();
        for (int i = 0; i < FieldCount - 1; ++i) {
            // Each dot starts at the right edge of field i, at x = 27, 58 and 89 in the 9-point
            // example.
            const int x = m.left + m.fieldWidth + i * (m.fieldWidth + m.gap);
            painter.drawText(x, m.top + m.fontSize - DotFontPoints + ascent, QStringLiteral("."));
        }
    }
    // The painter above is destroyed when its block ends, before the frame's own painting opens a
    // painter on the same widget.
    QFrame::paintEvent(event);  // the border
}

void TIPEdit::mousePressEvent(QMouseEvent* event)
{
    // A click outside the fields starts the entry in the first field, unless a field is
    // being edited already.
    if (event->button() == Qt::LeftButton && FocusedField() < 0)
        FFields[0]->setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(event);
}

void TIPEdit::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The field positions depend on the width and height, so every resize lays them out again.
    LayoutFields();
    update();
}

void TIPEdit::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Metrics come from the font, so a font change moves the fields as well as repainting.
        LayoutFields();
        update();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
        // The background and the dots take their colours from the palette, so these changes only
        // need a repaint.
        update();
    }
}
