#pragma once
// The harness of the form tests. Forms run offscreen; every message box, question,
// file chooser and password prompt goes to a `ScriptedPrompter` that records it
// and answers from the test's script; modal forms go to a `ScriptedRunner` that
// drives them from the script or shows them without blocking; reports go to PDF
// files. `FormTest` installs all three for one test and checks the script is used up.
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

class QTimer;

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "ui/formprompter.h"
#include "ui/formrunner.h"
#include "ui/reportlayer.h"
#include "core/database.h"
#include "db_fixture.h"
#include "server_proxy.h"

enum class PromptKind { Information, Warning, Error, Question, OpenFile, SaveFile };

// One prompt as the program showed it.
struct Prompt {
    PromptKind kind;
    QString caption;
    QString text;
};

std::ostream& operator<<(std::ostream& out, const Prompt& prompt);
const char* KindName(PromptKind kind);

// Records every prompt and answers from a script of expected prompts, in order.
// A prompt that the script does not expect next fails the test. Like a real box, each prompt
// runs a nested event loop before it is answered (one pass over what is pending), so that
// queued work which a real box would let in while it is up runs here too.
class ScriptedPrompter final : public FormPrompter {
public:
    // Expects a message box of `kind` with `text` (and `caption`, when given).
    ScriptedPrompter& expect(PromptKind kind, const QString& text, const QString& caption = {});
    // Expects a yes/no question with `text` whose default answer (Return) is `byDefault`, and
    // answers it.
    ScriptedPrompter& answer(const QString& text, bool yes, DefaultAnswer byDefault = DefaultAnswer::Yes);
    // Expects a file chooser (open or save) and picks `path` (empty: cancel).
    ScriptedPrompter& chooseFile(const QString& path);

    const QList<Prompt>& shown() const { return shown_; }
    // The most prompts that were up at once (more than 1: a box opened while another was up).
    int deepestNesting() const { return deepest_; }
    QStringList texts() const;
    // Fails the test when expected prompts were not shown.
    void expectScriptUsedUp() const;

    void ShowWarning(const QString& text, const QString& caption) override;
    void ShowInfo(const QString& text, const QString& caption) override;
    void ShowError(const QString& text, const QString& caption) override;
    bool AskYesNo(const QString& text, const QString& caption, DefaultAnswer byDefault) override;
    QString ChooseOpenFile(const QString& caption, const QString& filter, const QString& folder) override;
    QString ChooseSaveFile(const QString& caption, const QString& filter, const QString& path) override;

private:
    struct Step {
        PromptKind kind;
        QString text;
        QString caption;
        bool yes = true;
        std::optional<QString> value{};
        DefaultAnswer byDefault = DefaultAnswer::Yes;  // a question's
    };
    std::optional<Step> next(PromptKind kind, const QString& caption, const QString& text,
                             DefaultAnswer byDefault = DefaultAnswer::Yes);

    // The box's own event loop, while it is up.
    void runBox();

    std::deque<Step> script_;
    QList<Prompt> shown_;
    int open_ = 0;
    int deepest_ = 0;
};

// Runs modal forms without blocking: a form with a driver in the script is driven
// by it (the driver sets texts and clicks buttons; the form's result is returned);
// any other form is shown modelessly and left open for the test to find. Like a modal
// form's own, the driver runs in an event loop of its own, entered inside the handler that
// opened the form: what the driver does is what the operator does in the form.
class ScriptedRunner final : public FormRunner {
public:
    using Driver = std::function<void(QDialog&)>;
    // The next modal opening of the form named `objectName` is driven by `driver`
    // (drivers of different forms may be queued in any order).
    ScriptedRunner& onModal(const QString& objectName, Driver driver);
    int runModal(QDialog& form) override;
    // Object names of the forms opened modally, in order.
    const QStringList& opened() const { return opened_; }
    void expectScriptUsedUp() const;

private:
    std::deque<std::pair<QString, Driver>> drivers_;
    QStringList opened_;
};

// Writes every previewed or printed report to a PDF file and keeps its text.
class PdfReportOutput final : public ReportOutput {
public:
    PdfReportOutput();
    void preview(const TableReport& report) override;
    void print(const TableReport& report) override;

    struct Printed {
        TableReport report;
        QString pdfPath;
        bool previewed;
    };
    const QList<Printed>& printed() const { return printed_; }
    // The text of the last report's PDF as pdftotext gives it (layout kept).
    QString lastText() const;

private:
    void write(const TableReport& report, bool previewed);
    QString folder_;
    QList<Printed> printed_;
};

// The text of a PDF file (pdftotext -layout).
QString PdfText(const QString& path);

// Every text the layer prints of `report` (laid out at 300 dpi, as the PDF files) keeps every
// character on lines no wider than its box, measured in the font it prints in (a blank as half
// a CJK character), no smaller than kLeastPointSize, and lies on the page; each cell holding
// one of its column's widest texts prints in the report's own font on one line, unless its
// column is one of the widest, narrowed alike for want of room. PdfReportOutput checks this for
// every report, as printed and filled with its widest values.
void ExpectTextsWithinTheirBoxes(const TableReport& report);
// The report with one more row for each widest text its columns name, in those columns.
TableReport FilledWithWidest(TableReport report);

// A word of a PDF as `pdftotext -bbox` reads it, in points from the page's top left.
struct PdfWord {
    int page;
    QString text;
    QRectF box;
};
QList<PdfWord> PdfWords(const QString& path);
// The first of `words` that starts with `prefix` (a failure when none does).
PdfWord PdfWordStarting(const QList<PdfWord>& words, const QString& prefix);
// Each cell of the rows, read back from the PDF: the words within its column (the cell with
// its 1 mm on either side) on its row, line by line; expects them to hold the cell's text whole
// and to lie within the column. Returns the cells' texts as read.
QStringList ExpectCellsWithinTheirColumns(const TableReport& report, const QString& pdfPath);
// Every text of `report` as the layer prints it in the PDF files (300 dpi).
QList<PrintedText> PrintedTexts(const TableReport& report);
// The words of `words` (of the same report's PDF) that lie within the box `text` printed in,
// with 1 mm on either side, in reading order: line by line, each from left to right.
QList<PdfWord> PdfWordsWithin(const TableReport& report, const PrintedText& text, const QList<PdfWord>& words);
// A run of text of a PDF as `pdftohtml -xml` reads it, with its font's size in points, known
// to kPdfSizeStep.
struct PdfSizedText {
    int page;
    QString text;
    qreal pointSize;
};
constexpr qreal kPdfSizeStep = 1.0 / 3;
QList<PdfSizedText> PdfTextSizes(const QString& path);
// `text` without any white space: PDF text keeps the words but not their spacing.
QString WithoutSpaces(const QString& text);

// The scripted prompter, runner and report output of one test. `install` puts
// them in place; `finish` checks both scripts are used up, closes the windows the
// test left open and puts the program's own back.
struct FormHarness {
    ScriptedPrompter prompts;
    ScriptedRunner runner;
    PdfReportOutput reports;

    void install();
    void finish();
};

// A form test without a database.
class FormTest : public ::testing::Test, protected FormHarness {
protected:
    void SetUp() override { install(); }
    void TearDown() override { finish(); }
};

// A form test on a freshly installed database, on SQLite and on PostgreSQL
// (instantiate with TESSALY_DB_TEST_SUITE). The log-in name and password of the
// administrator are kAdministratorName and DbTest::kAdminPassword.
class DbFormTest : public DbTest, protected FormHarness {
protected:
    void SetUp() override;
    void TearDown() override;

    // PostgreSQL: the server ends every session of the test's database (as a restart does)
    // and waits until they are gone.
    void endProgramSessions();
    // PostgreSQL: while false, the server takes no new session to the test's database (as
    // while it is stopped). Given back at the test's end.
    void allowProgramSessions(bool allow);
    // PostgreSQL: the server is away (the program's sessions ended, new ones refused) until
    // `clock`, a running timer of the program's, has tried to open the program's connection
    // again and failed; then it takes sessions again.
    void serverAwayPastATickOf(const QTimer* clock);

private:
    // Runs `sql` on a session of the server's maintenance database, with the test's database's
    // name for %1.
    void onServer(const QString& sql);
    bool sessionsRefused_ = false;
};

// A form test whose program reaches the test server through a proxy that can stop answering
// (a server whose host falls silent), with a short connect time-out: `Base` is a DbFormTest.
// On SQLite it is `Base` alone.
template <class Base>
class BehindAProxy : public Base {
protected:
    static constexpr int kConnectTimeoutS = 3;
    // What one operation may take against a server that does not answer: one connect time-out,
    // with a margin that no load reaches.
    static constexpr int kOneOperationMs = (kConnectTimeoutS + 10) * 1000;

    void SetUp() override
    {
        SetConnectTimeoutForTesting(kConnectTimeoutS);
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure() || this->backend() != Backend::PostgreSQL) return;
        proxy = std::make_unique<ServerProxy>(this->db().port());
        this->db().setPort(proxy->Port());
        ASSERT_TRUE(ReopenDatabase(QString::fromLatin1(kMainConnectionName)));
    }
    void TearDown() override
    {
        if (proxy) proxy->SetSilent(false);
        Base::TearDown();
        SetConnectTimeoutForTesting(0);
    }

    std::unique_ptr<ServerProxy> proxy;  // the program's connections go through it until the end
};

// Finds the control named `name` under `root` (the root itself included); fails
// the test when there is none.
template <class T>
T* Find(QObject* root, const QString& name)
{
    if (root && root->objectName() == name)
        if (auto* self = qobject_cast<T*>(root)) return self;
    T* found = root ? root->findChild<T*>(name) : nullptr;
    EXPECT_NE(found, nullptr) << "no control named " << name.toStdString();
    return found;
}

// The top-level window whose object name is `name`, or nullptr.
QWidget* TopLevel(const QString& name);

class RecordListForm;
// Handles the window's events until the list's count of the last open has ended and its
// status line shows the totals; fails the test when that takes over a minute.
void WaitForTotals(RecordListForm* list);

// Types `text` into `control` one key press per character, any script (QTest's key
// clicks take Latin-1 only).
void TypeText(QWidget* control, const QString& text);
