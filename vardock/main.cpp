// The attach tool: creates the program's database once, from the shipped scripts.
#include <QApplication>

#include "autocreatedb.h"
#include "ui/messageboxprompter.h"
#include "ui/qttranslations.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    UseChineseQtTexts();
    UseMessageBoxes();
    return RunVardock();
}
