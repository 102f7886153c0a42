#pragma once
// Qt's own texts (the buttons of questions, the file and print dialogs) and formats (month
// and day names, the file dialog's dates and sizes) in Chinese, as the operators' desktop
// shows them, whatever language the session was started with: the default locale Chinese
// (China) and Qt's Simplified Chinese catalogue (Debian's qt6-translations-l10n) loaded into
// the application.

// Sets the default locale to Chinese (China) and loads Qt's Chinese catalogue into the running
// application, once; false (and a warning on the log) when the catalogue is not installed, and
// Qt's texts stay English.
bool UseChineseQtTexts();
