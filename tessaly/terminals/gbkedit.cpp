/*
 * Attaches to a line edit a validator, owned by the edit, that refuses any text whose GBK width
 * exceeds the byte limit outright.
 */
#include "terminals/gbkedit.h"

#include <QLineEdit>
#include <QValidator>

#include "core/gbktext.h"

namespace {
class GbkWidthValidator : public QValidator {
public:
    GbkWidthValidator(int bytes, QObject* parent) : QValidator(parent), bytes_(bytes) {}
    State validate(QString& input, int&) const override
    {
        return GbkWidth(input) <= bytes_ ? Acceptable : Invalid;
    }

private:
    int bytes_;
};
}  // namespace

void LimitGbkBytes(QLineEdit* edit, int bytes)
{
    edit->setValidator(new GbkWidthValidator(bytes, edit));
}
