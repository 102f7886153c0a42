/*
 * Download progress window: a frameless tool window with the message label above a centred count,
 * which starts at 0, sized to its content and showing a wait cursor; ShowCentred sizes it and
 * places it over the main window.
 */
#include "terminals/jd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/mainframe.h"

Tfrm_jd::Tfrm_jd(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frm_jd"));
    lbl1 = new QLabel(this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl2 = new QLabel(QStringLiteral("0"), this);
    lbl2->setObjectName(QStringLiteral("lbl2"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl1);
    layout->addWidget(lbl2, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setCursor(Qt::WaitCursor);
}

void Tfrm_jd::ShowCentred()
{
    adjustSize();
    // Centres over the main window when there is one, else over the parent; with neither it keeps
    // its position.
    const QWidget* over = frmmain ? static_cast<QWidget*>(frmmain.data()) : parentWidget();
    if (over) {
        const QPoint centre = over->mapToGlobal(over->rect().center());
        move(centre - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
}
