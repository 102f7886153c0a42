#pragma once
// Opening forms. Modal forms go through one replaceable runner, so that the tests
// can open them without blocking and drive them by their object names; every form
// class has one slot (`FormSlot`) that is empty while no instance exists.
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

// Runs a form modally. The program uses `QDialog::exec`; the tests install a runner
// that drives the form from a script, or shows it without blocking.
class FormRunner {
public:
    virtual ~FormRunner() = default;
    // Shows `form` modally and returns its result (QDialog::Accepted/Rejected).
    virtual int runModal(QDialog& form) = 0;
};

FormRunner& formRunner();
// Installs `runner` (not owned) as the process-wide runner; nullptr restores the
// program's own, which blocks in QDialog::exec.
void setFormRunner(FormRunner* runner);

// The slot of a form class: a guarded pointer that empties itself when the form is
// destroyed.
template <class Form>
using FormSlot = QPointer<Form>;

enum class Showing { Modal, Modeless };

// What a form does with itself when it closes (`ReleaseOnClose`).
enum class OnClose {
    Free,      // the form is destroyed; its slot empties itself
    EmptySlot  // the hidden instance stays with its owner; only the slot is emptied
};

namespace formdetail {
void releaseOnClose(QWidget* form, OnClose how, std::function<void()> emptySlot);
int show(QWidget* form, Showing showing);
}

// Makes `form` release itself on close the way `how` says, emptying `slot`.
template <class Form>
void ReleaseOnClose(Form* form, FormSlot<Form>& slot, OnClose how)
{
    formdetail::releaseOnClose(form, how, [&slot, form] {
        if (slot == form) slot = nullptr;
    });
}

// `OpenForm`: creates the form into its empty slot with `owner` as parent, then
// shows it modally or modelessly. Returns the modal result (QDialog::Rejected for
// a modeless form or a form that is not a dialog).
template <class Form, class... Args>
int OpenForm(FormSlot<Form>& slot, QWidget* owner, Showing showing, Args&&... args)
{
    if (!slot) slot = new Form(owner, std::forward<Args>(args)...);
    return formdetail::show(slot.data(), showing);
}
