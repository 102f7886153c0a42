// The program's IPv4 address entry: a bordered box of four one-octet fields with dots
// painted between them, read and written as dotted text through IPString.
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <array>

// One octet of a TIPEdit: accepts digits only, keeps the last valid value 0..255 and
// moves between the octets on ".", Backspace and the arrow keys.
class TIPFieldEdit : public QLineEdit
{
    Q_OBJECT
public:
    static constexpr int MinValue = 0;
    static constexpr int MaxValue = 255;

    explicit TIPFieldEdit(QWidget* parent = nullptr);

    int Value() const { return FValue; }
    bool HasError() const { return FError; }
    // Stores the value and shows it as decimal text; raises no change notification.
    void SetFieldValue(int value);

signals:
    // The stored value changed through typing.
    void valueChanged();
    // The text last entered was not a number in range; it is replaced by "255".
    void rejected();
    void moveNextRequested(bool select);
    void movePrevRequested(bool select);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FieldChanged(const QString& text);

    bool FError = false;
    int FValue = 0;
    bool FAssigning = false;  // text set by the program: the caret does not advance
};

class TIPEdit : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString IPString READ GetIPString WRITE SetIPString)
    Q_PROPERTY(bool Error READ Error)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
public:
    enum class TBorderStyle { None, Single };
    static constexpr int FieldCount = 4;

    explicit TIPEdit(QWidget* parent = nullptr);

    // The four values joined by "." ("192.168.1.10"); "255" alone while a field is in error.
    QString GetIPString() const;
    // Takes four dotted parts from the front of the text; a part that is not a number in
    // 0..255 becomes 255; a missing dot between the first four parts leaves all fields as
    // they were; text after the fourth part is ignored.
    void SetIPString(const QString& text);

    bool Error() const;
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle style);
    void SetCursorShape(Qt::CursorShape shape);
    void SetTabStop(bool tabStop);

    TIPFieldEdit* Field(int index) const { return FFields.at(index); }
    // Index of the field holding the focus, or -1.
    int FocusedField() const;
    void FocusNextField(bool select);
    void FocusPrevField(bool select);

    // In a layout the control asks for its default size and never gets less height than a
    // field needs.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // OnChange: a field's value changed through typing.
    void changed();
    // OnError: the field with this index (0..3) rejected its text.
    void error(int field);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Metrics
    {
        int fieldWidth, gap, left, top, fontSize;
    };
    Metrics LayoutMetrics() const;
    void LayoutFields();

    std::array<TIPFieldEdit*, FieldCount> FFields{};
    TBorderStyle FBorderStyle = TBorderStyle::Single;
};
