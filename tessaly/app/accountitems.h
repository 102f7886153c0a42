#pragma once
// The account subsystem's forms as the other subsystems reach them: the program sets the
// open functions of the main window's hooks.

// Sets the main window's hooks to the account forms: openPersonalDeposit, openBalanceQuery.
void InstallAccountForms();
