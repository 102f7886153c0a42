#include "app/accountitems.h"

#include "accounts/grzjk.h"
#include "ui/mainframe.h"

void InstallAccountForms()
{
    mainWindowHooks().openPersonalDeposit = [](QWidget* owner) { OpenPersonalDeposit(owner); };
}
