#pragma once
// The account subsystem's forms as the other subsystems reach them: the program sets the
// open functions of the main window's hooks.

// Sets mainWindowHooks().openPersonalDeposit to the personal deposit form.
void InstallAccountForms();
