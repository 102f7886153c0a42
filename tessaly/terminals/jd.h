#pragma once
// The progress of a record download (Tfrm_jd): a borderless window centred on the main window
// with the message (`lbl1`) and the running number of records fetched (`lbl2`).
#include <QWidget>

class QLabel;

class Tfrm_jd : public QWidget {
    Q_OBJECT
public:
    explicit Tfrm_jd(QWidget* owner);

    QLabel* lbl1;
    QLabel* lbl2;

    // Shows the window over the main window (or over `owner` without one).
    void ShowCentred();
};
