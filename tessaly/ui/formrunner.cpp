#include "ui/formrunner.h"

#include <QCloseEvent>
#include <QEvent>

namespace {

class ExecRunner final : public FormRunner {
public:
    int runModal(QDialog& form) override { return form.exec(); }
};

ExecRunner execRunner;
FormRunner* current = &execRunner;

// Empties a form's slot when the form has been closed (a close that the form
// refuses keeps it visible and leaves the slot alone), leaving the hidden form alive.
class SlotEmptier final : public QObject {
public:
    SlotEmptier(QWidget* form, std::function<void()> emptySlot)
        : QObject(form), emptySlot_(std::move(emptySlot)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close) closing_ = true;
        if (event->type() == QEvent::Hide && closing_) {
            closing_ = false;
            emptySlot_();
        }
        return false;
    }

private:
    std::function<void()> emptySlot_;
    bool closing_ = false;
};

}  // namespace

FormRunner& formRunner() { return *current; }

void setFormRunner(FormRunner* runner) { current = runner ? runner : &execRunner; }

namespace formdetail {

void releaseOnClose(QWidget* form, OnClose how, std::function<void()> emptySlot)
{
    if (how == OnClose::Free) {
        form->setAttribute(Qt::WA_DeleteOnClose);
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(form)) {
        // accept(), reject() and closing the window all end in finished().
        QObject::connect(dialog, &QDialog::finished, dialog, [emptySlot](int) { emptySlot(); });
        return;
    }
    form->installEventFilter(new SlotEmptier(form, std::move(emptySlot)));
}

int show(QWidget* form, Showing showing)
{
    if (showing == Showing::Modal) {
        if (auto* dialog = qobject_cast<QDialog*>(form)) return formRunner().runModal(*dialog);
        form->setWindowModality(Qt::ApplicationModal);
    }
    form->show();
    form->raise();
    form->activateWindow();
    return QDialog::Rejected;
}

}  // namespace formdetail
