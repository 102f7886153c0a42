/*
 * Provides the harness behind the form tests: a prompter that checks each message box or file
 * dialog against a queue of expected steps, a runner that drives modal dialogs picked by object
 * name, and a report output that writes each report to a PDF in a temporary folder for this
 * process. FormHarness::install plugs all three into the program, and finish checks that both
 * scripts were used up, deletes every top-level window and unplugs them, so each test needs
 * install before it and finish after it. The PDF helpers run pdftotext and pdftohtml on the
 * written files to read back text, word boxes and font sizes, and compare them with the layout
 * ReportTexts computes at 300 dpi. DbFormTest adds control over the database server, refusing and
 * ending the program's sessions so a test can make the server go away.
 */
#include "formtest.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "reports/recordlist.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QHash>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <ostream>

const char* KindName(PromptKind kind)
{
    // Names a prompt kind in failure messages; "?" comes back only for a value outside the enum.
    switch (kind) {
    case PromptKind::Information: return "information";
    case PromptKind::Warning: return "warning";
    case PromptKind::Error: return "error";
    case PromptKind::Question: return "question";
    case PromptKind::OpenFile: return "open-file";
    case PromptKind::SaveFile: return "save-file";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, const Prompt& prompt)
{
    return out << KindName(prompt.kind) << " [" << prompt.caption.toStdString() << "] "
               << prompt.text.toStdString();
}

// ---- ScriptedPrompter -------------------------------------------------------

namespace {

// What a failure says of a question's default answer.
const char* DefaultAnswerOf(PromptKind kind, DefaultAnswer byDefault)
{
    // Only a question has a default answer worth naming, so every other kind adds nothing.
    if (kind != PromptKind::Question) return "";
    return byDefault == DefaultAnswer::No ? " (Return: No)" : " (Return: Yes)";
}

}  // namespace

ScriptedPrompter& ScriptedPrompter::expect(PromptKind kind, const QString& text, const QString& caption)
{
    // Steps queue in the order they are expected; each setter returns *this so calls chain, as in
    // prompts.expect(...).expect(...).
    script_.push_back({kind, text, caption});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::answer(const QString& text, bool yes, DefaultAnswer byDefault)
{
    // A question step has no caption, so any caption matches; its default answer must equal the
    // one the program asks with.
    script_.push_back({PromptKind::Question, text, {}, yes, std::nullopt, byDefault});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::chooseFile(const QString& path)
{
    // A file step has an empty text and kind OpenFile, so it matches either file dialog under any
    // caption; value carries the path returned.
    script_.push_back({PromptKind::OpenFile, {}, {}, true, path});
    return *this;
}

QStringList ScriptedPrompter::texts() const
{
    QStringList all;
    // Lists every prompt shown, matched or not.
    for (const Prompt& prompt : shown_) all << prompt.text;
    return all;
}

void ScriptedPrompter::expectScriptUsedUp() const
{
    // Each step still queued is a failure, so a prompt that was expected but never shown fails the
    // test.
    for (const Step& step : script_)
        ADD_FAILURE() << "expected prompt not shown: " << KindName(step.kind) << " " << step.text.toStdString();
}

void ScriptedPrompter::runBox()
{
    // open_ counts boxes open at once and deepest_ keeps the greatest nesting seen.
    ++open_;
    deepest_ = std::max(deepest_, open_);
    QEventLoop loop;
    // A zero timer quits the loop on its first pass, so each prompt runs the event loop once, as a
    // real box would, and posted events and due timers get handled in between.
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    --open_;
}

std::optional<ScriptedPrompter::Step> ScriptedPrompter::next(PromptKind kind, const QString& caption,
                                                             const QString& text, DefaultAnswer byDefault)
{
    // The prompt is recorded before matching, so unexpected prompts show up in texts too.
    const Prompt prompt{kind, caption, text};
    shown_.append(prompt);
    std::optional<Step> taken;
    // With nothing scripted, nullopt comes back: AskYesNo then answers No and the file choosers
    // return an empty path.
    if (script_.empty()) {
        ADD_FAILURE() << "unexpected prompt: " << prompt;
    } else {
        const Step& step = script_.front();
        // An OpenFile step also stands for a save dialog.
        const bool fileKinds = (kind == PromptKind::OpenFile || kind == PromptKind::SaveFile) &&
                               step.kind == PromptKind::OpenFile;
        // An empty scripted text or caption matches anything, but the default answer must always
        // match; a non-question step keeps the struct's default, so it matches the prompts that
        // pass the same.
        const bool matches = (step.kind == kind || fileKinds) && (step.text.isEmpty() || step.text == text) &&
                             (step.caption.isEmpty() || step.caption == caption) && step.byDefault == byDefault;
        if (matches) {
            taken = step;
            script_.pop_front();
        } else {
            // On a mismatch the step stays queued, so the prompts that follow are checked against
            // it too, and one stray box can make later ones fail as well.
            ADD_FAILURE() << "unexpected prompt: " << prompt << DefaultAnswerOf(kind, byDefault)
                          << "\n  expected: " << KindName(step.kind) << " " << step.text.toStdString()
                          << DefaultAnswerOf(step.kind, step.byDefault);
        }
    }
    // The box's event loop runs whether or not the prompt matched.
    runBox();
    return taken;
}

void ScriptedPrompter::ShowWarning(const QString& text, const QString& caption)
{
    next(PromptKind::Warning, caption, text);
}

void ScriptedPrompter::ShowInfo(const QString& text, const QString& caption)
{
    next(PromptKind::Information, caption, text);
}

void ScriptedPrompter::ShowError(const QString& text, const QString& caption)
{
    next(PromptKind::Error, caption, text);
}

bool ScriptedPrompter::AskYesNo(const QString& text, const QString& caption, DefaultAnswer byDefault)
{
    const auto step = next(PromptKind::Question, caption, text, byDefault);
    // An unmatched question counts as No.
    return step && step->yes;
}

QString ScriptedPrompter::ChooseOpenFile(const QString& caption, const QString&, const QString&)
{
    // File dialogs carry no message, so the caption is passed as both caption and text.
    const auto step = next(PromptKind::OpenFile, caption, caption);
    return step ? step->value.value_or(QString()) : QString();
}

QString ScriptedPrompter::ChooseSaveFile(const QString& caption, const QString&, const QString&)
{
    const auto step = next(PromptKind::SaveFile, caption, caption);
    return step ? step->value.value_or(QString()) : QString();
}

// ---- ScriptedRunner ------------------------------------------------------------

ScriptedRunner& ScriptedRunner::onModal(const QString& objectName, Driver driver)
{
    // Drivers are kept in order; an opening uses and removes the first one with its name, so a
    // form opened twice needs two drivers.
    drivers_.emplace_back(objectName, std::move(driver));
    return *this;
}

int ScriptedRunner::runModal(QDialog& form)
{
    // Every opening is recorded, with or without a driver.
    opened_ << form.objectName();
    const auto entry = std::find_if(drivers_.begin(), drivers_.end(),
                                    [&form](const auto& d) { return d.first == form.objectName(); });
    if (entry != drivers_.end()) {
        Driver driver = std::move(entry->second);
        drivers_.erase(entry);
        // The result starts as Rejected, so a driver that neither accepts nor rejects yields
        // Rejected.
        form.setResult(QDialog::Rejected);
        // As QDialog::exec does, a form that frees itself on close is freed once its loop has
        // ended, not inside it while the driver still holds it, and before the opener goes on.
        const bool freedOnClose = form.testAttribute(Qt::WA_DeleteOnClose);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.show();
        QEventLoop formsOwn;
        // The driver runs from a zero timer inside the form's own loop, so it sees the form
        // already shown; the loop ends as soon as the driver returns.
        QTimer::singleShot(0, &formsOwn, [&] {
            driver(form);
            formsOwn.quit();
        });
        formsOwn.exec();
        // The result is read while the form still exists. A form the driver left open is hidden,
        // as at the end of exec; only a form that was closed and had delete-on-close set is
        // deleted.
        const int result = form.result();
        const bool closed = !form.isVisible();
        if (!closed) form.hide();
        form.setAttribute(Qt::WA_DeleteOnClose, freedOnClose);
        if (closed && freedOnClose) delete &form;
        return result;
    }
    // With no driver the form stays open without a loop, and Rejected comes back at once.
    form.show();
    return QDialog::Rejected;
}

void ScriptedRunner::expectScriptUsedUp() const
{
    // Each driver still queued names a form the test expected to open.
    for (const auto& [name, driver] : drivers_) ADD_FAILURE() << "form not opened: " << name.toStdString();
}

// ---- PdfReportOutput ------------------------------------------------------------

PdfReportOutput::PdfReportOutput()
{
    // The folder name carries the process id, so separate test processes write to separate
    // folders.
    folder_ = QDir::temp().filePath(QStringLiteral("tessaly-reports-%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(folder_);
}

void PdfReportOutput::preview(const TableReport& report) { write(report, true); }

void PdfReportOutput::print(const TableReport& report) { write(report, false); }

void PdfReportOutput::write(const TableReport& report, bool previewed)
{
    // Files are named after the report and a running count; a report named R printed third goes to
    // R-3.pdf.
    const QString path =
        QDir(folder_).filePath(QStringLiteral("%1-%2.pdf").arg(report.name).arg(printed_.size() + 1));
    // A failed write fails the test, but the report is still recorded, so lastText points at the
    // missing file.
    EXPECT_TRUE(WriteReportPdf(report, path)) << path.toStdString();
    printed_.append({report, path, previewed});
    // The layout is checked as given and again with each column's widest texts added as rows, so
    // the longest values are tried even when the data lacks them.
    ExpectTextsWithinTheirBoxes(report);
    ExpectTextsWithinTheirBoxes(FilledWithWidest(report));
}

QString PdfReportOutput::lastText() const
{
    // Empty when nothing has been printed yet.
    if (printed_.isEmpty()) return {};
    return PdfText(printed_.last().pdfPath);
}

QString PdfText(const QString& path)
{
    QProcess process;
    // -layout keeps each table row on one line, and "-" sends the text to standard output; the
    // wait gives up after 30 seconds.
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << "pdftotext did not finish";
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

namespace {

constexpr int kPdfDpi = 300;

// The width of `text` printed in `font`: its words, and each blank half a CJK character.
qreal MeasuredWidth(const QFont& font, const QString& text, QPaintDevice* device)
{
    const QFontMetricsF metrics(font, device);
    // Each blank counts as half the advance of one CJK character, and the words are measured
    // separately. For "ab cd" the width is the advance of "ab" plus that of "cd" plus half that
    // character.
    qreal width = text.count(QLatin1Char(' ')) * metrics.horizontalAdvance(QChar(0x4E2D)) / 2;
    for (const QString& word : text.split(QLatin1Char(' '))) width += metrics.horizontalAdvance(word);
    return width;
}

} // namespace

void ExpectTextsWithinTheirBoxes(const TableReport& report)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kPdfDpi);
    // The layout is computed into an in-memory PDF at 300 dpi, and the page's paint rectangle is
    // taken in pixels at the same resolution.
    const QList<PrintedText> texts = ReportTexts(report, writer);
    const QRect page = report.layout.paintRectPixels(kPdfDpi);
    QStringList widest;
    for (const ReportColumn& column : report.columns) widest << column.widest;
    qreal widestCell = 0;
    // widestCell is the widest cell box anywhere in the report.
    for (const PrintedText& text : texts)
        if (text.cell) widestCell = qMax(widestCell, text.box.width());
    for (const PrintedText& text : texts) {
        const std::string what = report.name.toStdString() + ": " + text.text.toStdString();
        // Every character, on lines within the box, in a font no smaller than the least.
        EXPECT_EQ(WithoutSpaces(text.lines.join(QString())), WithoutSpaces(text.text)) << what;
        for (const QString& line : text.lines) EXPECT_LE(MeasuredWidth(text.font, line, &writer), text.box.width()) << what;
        // The lines, at the font's height each, must fit inside the box's height.
        EXPECT_LE(text.lines.size() * QFontMetrics(text.font, &writer).height(), text.box.height()) << what;
        EXPECT_GE(text.font.pointSizeF(), kLeastPointSize) << what;
        EXPECT_GE(text.box.left(), 0) << what;
        EXPECT_LE(text.box.left() + text.box.width(), page.width()) << what;
        // A widest text keeps the report's font on one line, unless the page had no room for
        // its column and the widest columns were narrowed alike.
        if (text.cell && widest.contains(text.text)
            && (text.font.pointSizeF() != ReportBodyFont().pointSizeF() || text.lines.size() != 1)) {
            EXPECT_GE(text.box.width() + 1, widestCell) << what;
        }
    }
}

TableReport FilledWithWidest(TableReport report)
{
    // For each column, adds one row per widest text, with that text in the column and the other
    // cells empty; three columns with two widest texts each add six rows. The report arrives by
    // value, so the caller's copy is unchanged.
    for (int c = 0; c < report.columns.size(); ++c)
        for (const QString& text : report.columns[c].widest) {
            QStringList row;
            for (int k = 0; k < report.columns.size(); ++k) row << (k == c ? text : QString());
            report.rows << row;
        }
    return report;
}

QList<PdfWord> PdfWords(const QString& path)
{
    QProcess process;
    // -bbox writes HTML giving each word's box in points from the page's top left.
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << "pdftotext did not finish";
        return {};
    }
    const QString html = QString::fromUtf8(process.readAllStandardOutput());
    // One pattern matches either the start of a page or a word, so pages count from 1 in the order
    // they appear.
    static const QRegularExpression item(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<PdfWord> words;
    int page = 0;
    for (auto it = item.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        const QPointF topLeft(match.captured(1).toDouble(), match.captured(2).toDouble());
        const QPointF bottomRight(match.captured(3).toDouble(), match.captured(4).toDouble());
        QString text = match.captured(5);
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        text.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&apos;"), QStringLiteral("'"));
        // &amp; is decoded last, so "&amp;lt;" becomes "&lt;" and not "<".
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        words.append({page, text, QRectF(topLeft, bottomRight)});
    }
    return words;
}

PdfWord PdfWordStarting(const QList<PdfWord>& words, const QString& prefix)
{
    // Returns the first word that starts with prefix, and an empty word after recording a failure.
    for (const PdfWord& word : words)
        if (word.text.startsWith(prefix)) return word;
    ADD_FAILURE() << "no word " << prefix.toStdString();
    return {};
}

namespace {

// Words of one cell as read: line by line (a cell that wraps), each line from left to right.
void SortInReadingOrder(QList<PdfWord>& words)
{
    std::sort(words.begin(), words.end(),
              [](const PdfWord& a, const PdfWord& b) { return a.box.center().y() < b.box.center().y(); });
    QList<int> lines;  // the line of each word
    for (qsizetype w = 0; w < words.size(); ++w) {
        const bool below = w > 0 && words[w].box.center().y() > words[w - 1].box.bottom();
        lines << (w == 0 ? 0 : lines.last() + (below ? 1 : 0));
    }
    QList<std::pair<int, PdfWord>> numbered;
    for (qsizetype w = 0; w < words.size(); ++w) numbered.append({lines[w], words[w]});
    // The stable sort then orders by line and, within a line, from left to right.
    std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.box.left() < b.second.box.left();
    });
    for (qsizetype w = 0; w < words.size(); ++w) words[w] = numbered[w].second;
}

} // namespace

QList<PrintedText> PrintedTexts(const TableReport& report)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kPdfDpi);
    return ReportTexts(report, writer);
}

QList<PdfWord> PdfWordsWithin(const TableReport& report, const PrintedText& text, const QList<PdfWord>& words)
{
    // From the layer's pixels to the PDF's points from the paper's top left.
    const QRectF printable = report.layout.paintRect(QPageLayout::Point);
    // At 300 dpi a pixel is 72/300 = 0.24 points; pixel boxes are measured from the paint
    // rectangle, so its top left is added back.
    const qreal scale = 72.0 / kPdfDpi;
    const QRectF box(printable.left() + text.box.left() * scale, printable.top() + text.box.top() * scale,
                     text.box.width() * scale, text.box.height() * scale);
    // About 2.83 points of slack on each side horizontally; vertically a word's centre must lie
    // strictly inside the box.
    const qreal padding = 72.0 / 25.4;  // 1 mm on either side of a cell's text
    QList<PdfWord> inside;
    for (const PdfWord& word : words)
        if (word.page == text.page && word.box.center().y() > box.top() && word.box.center().y() < box.bottom()
            && word.box.center().x() > box.left() - padding && word.box.center().x() < box.right() + padding)
            inside << word;
    SortInReadingOrder(inside);
    return inside;
}

QStringList ExpectCellsWithinTheirColumns(const TableReport& report, const QString& pdfPath)
{
    const QList<PrintedText> texts = PrintedTexts(report);
    const QList<PdfWord> words = PdfWords(pdfPath);
    const qreal scale = 72.0 / kPdfDpi;
    const qreal printableLeft = report.layout.paintRect(QPageLayout::Point).left();
    const qreal padding = 72.0 / 25.4;  // 1 mm on either side of a cell's text
    const qreal slack = 0.25;           // points the PDF's rounded boxes may stray
    QStringList read;
    for (const PrintedText& text : texts) {
        if (!text.cell) continue;
        // Here a word's edges, not its centre, must stay within the column widened by padding,
        // plus 0.25 points for rounding.
        const qreal left = printableLeft + text.box.left() * scale - padding;
        const qreal right = printableLeft + (text.box.left() + text.box.width()) * scale + padding;
        QString whole;
        for (const PdfWord& word : PdfWordsWithin(report, text, words)) {
            whole += word.text;
            EXPECT_GE(word.box.left(), left - slack) << word.text.toStdString() << " of " << text.text.toStdString();
            EXPECT_LE(word.box.right(), right + slack) << word.text.toStdString() << " of " << text.text.toStdString();
        }
        // A cell's words joined without spaces must equal its text with all whitespace removed.
        EXPECT_EQ(whole.toStdString(), WithoutSpaces(text.text).toStdString());
        read << whole;
    }
    return read;
}

QList<PdfSizedText> PdfTextSizes(const QString& path)
{
    QProcess process;
    // At the largest zoom pdftohtml takes, 3: sizes to a third of a point.
    process.start(QStringLiteral("pdftohtml"), {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-stdout"),
                                                QStringLiteral("-zoom"), QStringLiteral("3"), path});
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << "pdftohtml did not finish";
        return {};
    }
    const QString xml = QString::fromUtf8(process.readAllStandardOutput());
    static const QRegularExpression item(QStringLiteral(
        R"re(<page number="(\d+)"|<fontspec id="(\d+)" size="(\d+)"|<text [^>]*font="(\d+)"[^>]*>(.*)</text>)re"));
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QHash<int, qreal> sizes;
    QList<PdfSizedText> texts;
    int page = 0;
    for (auto it = item.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Which group captured shows the alternative that matched; a fontspec comes before the
        // texts using it, an unknown font id gives size 0, and inline tags are stripped from the
        // text.
        if (match.capturedLength(1) > 0)
            page = match.captured(1).toInt();
        else if (match.capturedLength(2) > 0)
            sizes[match.captured(2).toInt()] = match.captured(3).toDouble() / 3;
        else
            texts.append({page, match.captured(5).remove(tag), sizes.value(match.captured(4).toInt())});
    }
    // A PDF with no text at all fails the test.
    EXPECT_FALSE(texts.isEmpty()) << path.toStdString();
    return texts;
}

QString WithoutSpaces(const QString& text)
{
    QString compact;
    // QChar::isSpace covers all Unicode whitespace, not only blanks.
    for (QChar c : text)
        if (!c.isSpace()) compact += c;
    return compact;
}

// ---- FormTest ------------------------------------------------------------------------

void FormHarness::install()
{
    SetPrompter(&prompts);
    setFormRunner(&runner);
    setReportOutput(&reports);
}

void FormHarness::finish()
{
    prompts.expectScriptUsedUp();
    runner.expectScriptUsedUp();
    // Every top-level window is deleted now, so no form left open reaches the next test.
    for (QWidget* window : QApplication::topLevelWidgets()) window->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The harness is unplugged only after the windows are gone, so a prompt shown while they are
    // deleted still reaches the scripted prompter and fails as unexpected.
    setReportOutput(nullptr);
    setFormRunner(nullptr);
    SetPrompter(nullptr);
}

void DbFormTest::SetUp()
{
    DbTest::SetUp();
    // Nothing is installed when the base setup was skipped or failed.
    if (IsSkipped() || HasFatalFailure()) return;
    install();
}

void DbFormTest::TearDown()
{
    finish();
    // Connections are allowed again if a test left them refused, so later tests can connect.
    if (sessionsRefused_) allowProgramSessions(true);
    DbTest::TearDown();
}

void DbFormTest::onServer(const QString& sql)
{
    // The statements run from a copy of the test connection opened on the postgres database, so
    // they act on the test database from outside it; %1 in sql becomes its name.
    QSqlDatabase maintenance = QSqlDatabase::cloneDatabase(db(), QStringLiteral("maintenance"));
    maintenance.setDatabaseName(QStringLiteral("postgres"));
    ASSERT_TRUE(maintenance.open()) << maintenance.lastError().text().toStdString();
    QSqlQuery query(maintenance);
    EXPECT_TRUE(query.exec(sql.arg(db().databaseName()))) << query.lastError().text().toStdString();
    // The query is finished before the connection closes so that nothing still uses it.
    query.finish();
    CloseDatabase(maintenance);
}

void DbFormTest::endProgramSessions()
{
    // The program's own: the server's autovacuum worker may work in the database too, and only
    // a superuser may end it.
    onServer(QStringLiteral("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE datname = '%1' "
                            "AND usename = current_user"));
}

void DbFormTest::allowProgramSessions(bool allow)
{
    onServer(QStringLiteral("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS ") + (allow ? "true" : "false"));
    // Remembered so that TearDown can undo a refusal the test left in place.
    sessionsRefused_ = !allow;
}

void DbFormTest::serverAwayPastATickOf(const QTimer* clock)
{
    // The order matters: new sessions are refused before the open ones are ended, so the program's
    // attempt to reconnect fails and leaves its opening error behind. The wait is at most 60
    // seconds, and connections are allowed again afterwards.
    ASSERT_TRUE(clock && clock->isActive());
    allowProgramSessions(false);
    endProgramSessions();
    // Only a failed opening leaves the error behind: the program's connection was open.
    EXPECT_TRUE(QTest::qWaitFor([] { return DM_main().acn.isOpenError(); }, 60000))
        << "the timer did not try to open the program's connection again";
    allowProgramSessions(true);
}

QWidget* TopLevel(const QString& name)
{
    // First top-level widget with that object name, or null when none has it.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == name) return window;
    return nullptr;
}

void WaitForTotals(RecordListForm* list)
{
    ASSERT_NE(list, nullptr);
    // Waits up to 60 seconds for the list to finish counting its totals.
    EXPECT_TRUE(QTest::qWaitFor([list] { return !list->CountingTotals(); }, 60000))
        << "the totals of " << list->objectName().toStdString() << " were not counted";
}

void TypeText(QWidget* control, const QString& text)
{
    for (const QChar character : text) {
        // Each character goes to the control as a press and a release with an unknown key and the
        // character as text, straight to the control, whatever widget has focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(control, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(control, &release);
    }
}
