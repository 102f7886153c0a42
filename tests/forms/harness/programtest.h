#pragma once
// A form test of the running program: a fresh database brought up to date and its
// settings loaded, the main window created (hidden, as at start-up), and helpers
// to log an operator in through the log-in dialog.
#include <QString>

#include "formtest.h"

class Tfrmmain;

class ProgramTest : public DbFormTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds an operator with a password and a rights text.
    void addOperator(const QString& name, const QString& password, const QString& rights);
    // Opens the log-in dialog (answering the clock question with Yes), chooses
    // `name`, types `password` and clicks "登  陆". The prompts the log-in shows
    // must be scripted by the caller.
    void logIn(const QString& name, const QString& password);
    // logIn as the administrator.
    void logInAsAdministrator();
    // The rows of the operation log, "text|category|operator", oldest first.
    QStringList logRows();

    Tfrmmain* main = nullptr;
};

// The administrator's name.
QString Admin();
