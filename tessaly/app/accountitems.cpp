/*
 * Fills the main window's hooks with the account forms and with two list refreshes; each refresh
 * does nothing while its form is not open.
 */
#include "app/accountitems.h"

#include "accounts/grzjk.h"
#include "accounts/ryxx.h"
#include "accounts/searchryxx.h"
#include "reports/zjk.h"
#include "ui/mainframe.h"

void InstallAccountForms()
{
    mainWindowHooks().openPersonalDeposit = [](QWidget* owner) { OpenPersonalDeposit(owner); };
    mainWindowHooks().openBalanceQuery = [](QWidget* owner) { OpenBalanceQuery(owner); };
    mainWindowHooks().refreshDepositList = [] {
        if (FRMzjk) FRMzjk->btnsxClick();
    };
    mainWindowHooks().refreshAccountList = [] {
        if (!frmryxx) return;
        // The current account is selected again after the refresh, unless its id is 0.
        const qint64 current = frmryxx->CurrentAccountId();
        frmryxx->RefreshAccounts();
        if (current != 0) frmryxx->SelectAccount(current);
    };
}
