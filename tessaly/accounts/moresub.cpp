#include "accounts/moresub.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "accounts/accountlistmodel.h"
#include "accounts/ryxx.h"
#include "core/cardstates.h"
#include "ui/formhelpers.h"

FormSlot<TFmMoreSub> FmMoreSub;

namespace {

const QString kStart = QStringLiteral("开始");
const QString kFailed = QStringLiteral("执行失败");

QSpinBox* SecondsBox(QWidget* parent, const char* name, int seconds)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(-99999, 99999);  // no range of its own: a pause of 0 or less ends at once
    box->setValue(seconds);
    return box;
}

}  // namespace

TFmMoreSub::TFmMoreSub(QWidget* owner, tfrmryxx* list)
    : QDialog(owner),
      se1(SecondsBox(this, "se1", 2)),
      se2(SecondsBox(this, "se2", 5)),
      lbl2(new QLabel(this)),
      btn1(NewButton(this, "btn1", kStart)),
      btn2(NewButton(this, "btn2", QStringLiteral("退出"))),
      list_(list)
{
    setObjectName(QStringLiteral("FmMoreSub"));
    setWindowTitle(QStringLiteral("批量提交"));
    resize(416, 158);
    lbl2->setObjectName(QStringLiteral("lbl2"));

    auto* pauses = new QGroupBox(this);
    auto* grid = new QGridLayout(pauses);
    grid->addWidget(new QLabel(QStringLiteral("执行成功间隔时间："), pauses), 0, 0);
    grid->addWidget(se1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("秒"), pauses), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("执行失败间隔时间："), pauses), 1, 0);
    grid->addWidget(se2, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("秒"), pauses), 1, 2);
    auto* result = new QHBoxLayout;
    auto* lbl1 = new QLabel(QStringLiteral("执行结果："), this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    result->addWidget(lbl1);
    result->addWidget(lbl2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pauses);
    layout->addLayout(result);
    layout->addLayout(buttons);

    connect(btn1, &QPushButton::clicked, this, Guarded([this] { btn1Click(); }));
    connect(btn2, &QPushButton::clicked, this, Guarded([this] { btn2Click(); }));
    ReleaseOnClose(this, FmMoreSub, OnClose::Free);
}

void TFmMoreSub::btn1Click()
{
    if (btn1->text() != kStart) {
        btn1->setText(kStart);
        stop();
        return;
    }
    if (inRun_) return;  // a press while a finished run's messages are still being served
    btn1->setText(QStringLiteral("停止"));
    Running = true;
    inRun_ = true;
    run();
    inRun_ = false;
    if (closeAfterRun_) close();
}

void TFmMoreSub::btn2Click()
{
    stop();
    close();
}

void TFmMoreSub::stop()
{
    Running = false;
    if (pause_) pause_->quit();
}

// The rows as the list shows them when the run starts; each is made current in the list in
// turn, and a not-submitted one is issued from the card on the reader.
void TFmMoreSub::run()
{
    const QList<qint64> accounts = list_->ShownAccounts();
    const QPointer<tfrmryxx> list = list_;
    qsizetype next = 0;
    int refused = 0;
    while (Running) {
        if (!list || next >= accounts.size()) {
            Running = false;
            if (refused == 0)
                ShowInfo(QStringLiteral("提交所有未提交账户成功"), QStringLiteral("提示"));
            else
                ShowWarning(QStringLiteral("有%1个帐户未能提交").arg(refused));
            closeAfterRun_ = true;
            return;
        }
        const qint64 ryid = accounts[next];
        if (list->SelectAccount(ryid) && list->CurrentState() == int(CardState::NotSubmitted)) {
            tfrmryxx::IssueOutcome outcome = tfrmryxx::IssueOutcome::Issued;
            if (!ShowingDbErrors([&] { outcome = list->IssueFromRow(); })) {
                btn1->setText(kStart);
                return stop();
            }
            switch (outcome) {
            case tfrmryxx::IssueOutcome::ReaderFault:
                return;  // the run ends; the button still reads "停止"
            case tfrmryxx::IssueOutcome::NotBlank:
                lbl2->setText(kFailed);
                ShowWarning(QStringLiteral("该卡已有信息，操作不允许"));
                WaitSeconds(se2->value());
                continue;
            case tfrmryxx::IssueOutcome::WriteFailed:
                lbl2->setText(kFailed);
                WaitSeconds(se2->value());
                continue;
            case tfrmryxx::IssueOutcome::NotRecorded:
                // The database did not take the card (told, the card cleared): the run ends.
                lbl2->setText(kFailed);
                btn1->setText(kStart);
                return stop();
            case tfrmryxx::IssueOutcome::Refused:
                lbl2->setText(kFailed);
                ++refused;
                break;  // the row cannot be issued (told): the next one
            case tfrmryxx::IssueOutcome::Issued:
                lbl2->setText(QStringLiteral("执行成功"));
                WaitSeconds(se1->value());
                break;
            }
        }
        ++next;
        QCoreApplication::processEvents();
    }
}

void TFmMoreSub::WaitSeconds(int seconds)
{
    if (seconds <= 0 || !Running) return;
    QEventLoop pause;
    pause_ = &pause;
    QTimer::singleShot(seconds * 1000, &pause, &QEventLoop::quit);
    pause.exec();
    pause_ = nullptr;
}

// A run ends before the form goes: closing during a run stops it, and the form closes when
// the run has returned.
void TFmMoreSub::closeEvent(QCloseEvent* event)
{
    if (inRun_) {
        closeAfterRun_ = true;
        stop();
        event->ignore();
        return;
    }
    Running = false;
    QDialog::closeEvent(event);
}

void TFmMoreSub::reject()
{
    if (!inRun_) return QDialog::reject();
    closeAfterRun_ = true;
    stop();
}

void OpenBatchIssue(QWidget* owner, tfrmryxx* list)
{
    OpenForm(FmMoreSub, owner, Showing::Modal, list);
}
