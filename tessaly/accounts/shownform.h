#pragma once
// Opening a view that reads the database before it shows: created into its empty slot by
// `make`, filled by its FormShow, then shown modally. A database error while filling is shown
// to the operator and the form is not shown.
#include <QWidget>

#include "ui/formhelpers.h"
#include "ui/formrunner.h"

template <class Form, class Make>
void OpenFilledForm(FormSlot<Form>& slot, Make make)
{
    if (!slot) slot = make();
    if (!ShowingDbErrors([&slot] { slot->FormShow(); })) {
        delete slot.data();
        return;
    }
    formdetail::show(slot.data(), Showing::Modal);
}
