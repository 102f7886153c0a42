#pragma once
// Qt's own texts (the buttons of questions, the file and print dialogs) in Chinese, as the
// operators' desktop shows them: Qt's Simplified Chinese catalogue (Debian's
// qt6-translations-l10n) loaded into the application.

// Loads Qt's Chinese catalogue into the running application, once; false (and a warning on
// the log) when the catalogue is not installed, and Qt's texts stay English.
bool UseChineseQtTexts();
