// The batch record download dialog against simulated terminals on the serial line and on TCP:
// downloads into the run's file and the database, text import, erase with its last check,
// totals and clocks.
#include <future>

#include "batch_download_fixture.h"
#include "file_mode.h"
#include "pellick/pellick.h"
#include "terminals/recordfiles.h"
#include "terminals/terminallink.h"

namespace {

TEST_P(BatchDownload, TwoTerminalsGoToOneFileAndTheDatabaseAndAreFlagged)
{
    const auto tcp = rig->AddTcpTerminal(1);
    const auto serial = rig->AddSerialTerminal(2);
    rig->AddRecords(tcp, 27, 11);
    rig->AddRecords(serial, 5, 12);
    SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 8, 7)); });
    tFRmlscz* form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), Q("流水操作"));
    EXPECT_EQ(form->lbjh2->count(), 2);
    prompts.expect(PromptKind::Information, Q("1号机采集记录完毕\n2号机采集记录完毕\n"), Q("提示"));
    Run(form, form->btn1);

    EXPECT_EQ(Offsets(tcp), (QList<int>{0, 12, 24, 27}));
    EXPECT_EQ(Offsets(serial), (QList<int>{0, 5}));
    EXPECT_EQ(form->DownloadFilePath(), home() + QStringLiteral("Txt/20240305090807.txt"));
    EXPECT_EQ(FileMode(form->DownloadFilePath()), 0600);
    const QStringList lines = FileLines(form->DownloadFilePath());
    ASSERT_EQ(lines.size(), 32);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("001")));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("002")));
    EXPECT_EQ(Rows("lssj", 1), 27);
    EXPECT_EQ(Rows("lssj", 2), 5);
    EXPECT_TRUE(form->DownloadedFlags[1]);
    EXPECT_TRUE(form->DownloadedFlags[2]);
    EXPECT_FALSE(form->DownloadedFlags[3]);
    const QStringList log = LogTexts();
    EXPECT_TRUE(log.contains(Q("001号设备采集记录成功")));
    EXPECT_TRUE(log.contains(Q("002号设备采集记录成功")));

    // Again in the same second: a new file beside the first; nothing stored twice.
    prompts.expect(PromptKind::Information, Q("1号机采集记录完毕\n2号机采集记录完毕\n"), Q("提示"));
    Run(form, form->btn1);
    EXPECT_EQ(form->DownloadFilePath(), home() + QStringLiteral("Txt/20240305090807-2.txt"));
    EXPECT_EQ(Rows("lssj"), 32);

    // A file imported twice stores nothing new.
    for (int i = 0; i < 2; ++i) {
        prompts.chooseFile(form->DownloadFilePath());
        form->btn2->click();
        EXPECT_EQ(Rows("lssj"), 32);
    }
}

TEST_P(BatchDownload, RecordsTheCollectionStoredAreNotStoredAgain)
{
    const auto terminal = rig->AddSerialTerminal(1);
    rig->AddRecords(terminal, 15, 3);
    {
        RecordingMonitor monitor(rig->Settings());
        TDownRecodeThr thread(DM_main().link, &monitor);
        thread.SetPaused(0);
        ASSERT_TRUE(WaitFor([&] { return rig->Pending() == 0 && Rows("lssj") == 15; }, Timeout));
        thread.SetPaused(1);
    }
    tFRmlscz* form = Open();
    ASSERT_NE(form, nullptr);
    prompts.expect(PromptKind::Information, Q("1号机采集记录完毕\n"), Q("提示"));
    Run(form, form->btn1);
    EXPECT_EQ(FileLines(form->DownloadFilePath()).size(), 15);
    EXPECT_EQ(Rows("lssj"), 15);
}

// A download that goes wrong part-way: the terminal's failure line and log row, its flag
// cleared, the lines fetched before stored once; a later text import stores the rest once.
TEST_P(BatchDownload, AFailedDownloadClearsTheFlagAndTheFileStoresTheRestLater)
{
    struct Case {
        const char* name;
        int number;
        std::function<void(termsim::TerminalId)> arrange;
        int fileLines;   // lines the run's file holds
        int storedRows;  // rows stored by the download
    };
    const Case cases[] = {
        {"lying count", 1,
         [this](termsim::TerminalId t) {
             rig->sim().injectFault(t, {.kind = termsim::FaultKind::LyingBatchCount, .count = 1, .command = GetDownLoadCode});
         },
         12, 12},
        {"bad CRC on request 2", 2, [this](termsim::TerminalId t) { FailDownloadsAfterTheFirst(t); }, 12, 12},
        {"lssj refusing inserts", 3, [this](termsim::TerminalId) { CreateRefusingTrigger("refuse_lssj", "INSERT", "lssj"); }, 20,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto terminal = rig->AddSerialTerminal(c.number);
        rig->AddRecords(terminal, 20, std::uint32_t(c.number));
        tFRmlscz* form = Open({QStringLiteral("%1").arg(c.number, 3, 10, QLatin1Char('0'))});
        ASSERT_NE(form, nullptr);
        form->DownloadedFlags[std::size_t(c.number)] = true;  // from an earlier download
        c.arrange(terminal);
        prompts.expect(PromptKind::Information, {}, Q("提示"));
        Run(form, form->btn1);
        rig->sim().setLogListener({});
        rig->sim().clearFaults(terminal);
        const QString path = form->DownloadFilePath();
        ASSERT_FALSE(prompts.shown().isEmpty());
        const QString summary = prompts.shown().last().text;
        EXPECT_TRUE(summary.startsWith(QString::number(c.number) + Q("号机采集记录失败\n"))) << summary.toStdString();
        EXPECT_EQ(summary.contains(Q("条记录未存入数据库，已保存在") + path + Q("，可用文本导入重新导入")), c.storedRows == 0)
            << summary.toStdString();
        EXPECT_FALSE(form->DownloadedFlags[std::size_t(c.number)]);
        EXPECT_TRUE(LogTexts().contains(QStringLiteral("%1").arg(c.number, 3, 10, QLatin1Char('0')) + Q("号设备采集记录失败")));
        EXPECT_EQ(FileLines(path).size(), c.fileLines);
        EXPECT_EQ(Rows("lssj", c.number), c.storedRows);
        if (c.storedRows == 0) {
            // The database refuses the import too: only then a message, with its count.
            prompts.chooseFile(path);
            prompts.expect(PromptKind::Warning, {}, Q("提示"));
            form->btn2->click();
            ASSERT_FALSE(prompts.shown().isEmpty());
            EXPECT_TRUE(prompts.shown().last().text.startsWith(Q("20条记录未存入数据库："))) << prompts.shown().last().text.toStdString();
            DropRefusingTrigger("refuse_lssj", "lssj");
        }
        // The rest after a full download, then the file of the failed run once more.
        prompts.expect(PromptKind::Information, QString::number(c.number) + Q("号机采集记录完毕\n"), Q("提示"));
        Run(form, form->btn1);
        EXPECT_EQ(Rows("lssj", c.number), 20);
        prompts.chooseFile(path);
        form->btn2->click();
        EXPECT_EQ(Rows("lssj", c.number), 20);
        form->close();
        ASSERT_TRUE(WaitFor([] { return FRmlscz.isNull(); }, Timeout));
    }
}

// A record whose values no card holds: the download puts it in the rejects file instead of the
// run file and the database and still reaches the terminal's end; 文本导入 leaves such a line
// out, says how many, and the account keeps its balance and counter.
TEST_P(BatchDownload, ForgedRecordsAreNeitherDownloadedNorImported)
{
    ExecCommand(QStringLiteral("INSERT INTO ryxx (ryid, rfzt, rybh, ryxm, rfkh, rfye, Mrfye, LssjCount, SurCnt) "
                               "VALUES (1, 32, 'P1', '甲', '777777', 20, 0, 5, 0)"));
    const auto terminal = rig->AddSerialTerminal(1);
    termsim::TerminalRecord forged;
    forged.terminal = 1;
    forged.card = 777777;
    forged.time = {2024, 6, 12, 9, 0, 0};
    forged.balance = 0xFFFFFFFFu;
    forged.amount = 100;
    forged.counter = 9;
    rig->AddRecords(terminal, 2, 1);
    rig->sim().addRecord(terminal, forged);
    tFRmlscz* form = Open({QStringLiteral("001")});
    ASSERT_NE(form, nullptr);
    prompts.expect(PromptKind::Information, Q("1号机采集记录完毕\n"), Q("提示"));
    Run(form, form->btn1);
    EXPECT_TRUE(form->DownloadedFlags[1]);
    EXPECT_EQ(FileLines(form->DownloadFilePath()).size(), 2);
    EXPECT_EQ(Rows("lssj"), 2);
    const auto bytes = forged.toBytes();
    EXPECT_EQ(FileLines(RejectsFilePath()),
              QStringList{QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex().toUpper())});

    // The line of the text import: a balance of 99 999 999.99 and the counter 99 999.
    const QString file = home() + QStringLiteral("forged.txt");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("001777777" "2024-06-12 09:00:00" "9999999999" "0000000000" "0000000100" "000" "99999\r\n"
              "001777777" "2024-06-12 09:00:01" "0000001500" "0000000000" "0000000100" "000" "00006\r\n");
    out.close();
    prompts.chooseFile(file);
    prompts.expect(PromptKind::Warning, Q("1条记录数值超出范围（记录序号、余额或金额），未存入数据库"), Q("提示"));
    form->btn2->click();
    EXPECT_EQ(Rows("lssj"), 3);
    EXPECT_EQ(QueryScalar(QStringLiteral("SELECT LssjCount FROM ryxx WHERE ryid = 1")), QStringLiteral("6"));
    EXPECT_EQ(Money::Parse(QueryScalar(QStringLiteral("SELECT rfye FROM ryxx WHERE ryid = 1")))->ToText(), QStringLiteral("15"));
}

// A run file or a text file the dialog cannot use: the message names the path, in Chinese, with
// the system's reason where there is one; nothing is stored and the terminal is not flagged.
TEST_P(BatchDownload, AFileThatCannotBeUsedIsNamedInTheMessage)
{
    const auto terminal = rig->AddSerialTerminal(1);
    rig->AddRecords(terminal, 6, 1);
    SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 8, 7)); });
    const QString folder = home() + QStringLiteral("Txt");
    const QString runFile = folder + QStringLiteral("/20240305090807.txt");
    const QString missing = home() + QStringLiteral("不存在/记录.txt");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString text;  // what the message holds
        bool reason;   // followed by the system's reason in brackets
        bool import;   // 文本导入 rather than 批量采集
    };
    const Case cases[] = {
        {"the Txt folder is a file",
         [&] {
             QFile file(folder);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         Q("记录文件写入失败：无法创建文件夹：") + folder, false, false},
        {"the Txt folder leads where no file can be made",
         [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), folder)); },
         Q("记录文件写入失败：无法创建文件：") + runFile, true, false},
        {"the chosen text file does not exist", [] {}, Q("无法读取文件：") + missing, true, true},
    };
    tFRmlscz* form = Open();
    ASSERT_NE(form, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        if (c.import) {
            prompts.chooseFile(missing);
            prompts.expect(PromptKind::Warning, {}, Q("提示"));
            form->btn2->click();
        } else {
            prompts.expect(PromptKind::Information, {}, Q("提示"));
            Run(form, form->btn1);
        }
        ASSERT_FALSE(prompts.shown().isEmpty());
        const QString text = prompts.shown().last().text;
        const qsizetype at = text.indexOf(c.text);
        ASSERT_GE(at, 0) << text.toStdString();
        const QString rest = text.mid(at + c.text.size()).section(QLatin1Char('\n'), 0, 0);
        if (c.reason) {
            EXPECT_TRUE(rest.startsWith(Q("（")) && rest.endsWith(Q("）")) && rest.size() > 2) << text.toStdString();
        } else {
            EXPECT_TRUE(rest.isEmpty()) << text.toStdString();
        }
        if (!c.import) {
            EXPECT_TRUE(text.startsWith(Q("1号机采集记录失败\n"))) << text.toStdString();
            EXPECT_FALSE(form->DownloadedFlags[1]);
        }
        EXPECT_EQ(Rows("lssj"), 0);
        const QFileInfo left(folder);
        if (left.isSymLink() || left.isFile())
            ASSERT_TRUE(QFile::remove(folder));  // never what the link leads to
        else
            QDir(folder).removeRecursively();
    }
}

// 清除流水 erases only what this dialog downloaded to the end, after one last look.
TEST_P(BatchDownload, EraseOnlyDownloadedTerminalsWithNothingNewInThem)
{
    const auto notDownloaded = rig->AddSerialTerminal(1);
    const auto storeFailed = rig->AddSerialTerminal(2);
    const auto grown = rig->AddTcpTerminal(3);
    const auto downloaded = rig->AddTcpTerminal(4);
    const auto last = rig->AddSerialTerminal(255);
    for (auto t : {notDownloaded, storeFailed, grown, downloaded, last})
        rig->AddRecords(t, 7, std::uint32_t(rig->sim().state(t).number));
    tFRmlscz* form = Open({"002", "003", "004", "255"});
    ASSERT_NE(form, nullptr);
    prompts.expect(PromptKind::Information, Q("2号机采集记录完毕\n3号机采集记录完毕\n4号机采集记录完毕\n255号机采集记录完毕\n"), Q("提示"));
    Run(form, form->btn1);
    // 002 again, while the database refuses its rows.
    form->SpeedButton9->click();
    form->lbjh1->setCurrentItem(form->lbjh1->findItems("002", Qt::MatchExactly).value(0));
    form->SpeedButton6->click();
    rig->AddRecords(storeFailed, 1, 99);
    CreateRefusingTrigger("refuse_lssj", "INSERT", "lssj");
    prompts.expect(PromptKind::Information, {}, Q("提示"));
    Run(form, form->btn1);
    DropRefusingTrigger("refuse_lssj", "lssj");
    EXPECT_FALSE(form->DownloadedFlags[2]);
    rig->AddRecords(grown, 1, 77);  // made after the download

    form->cbb1Select();  // every terminal, in order
    form->SpeedButton8->click();
    prompts.answer(Q("警告！是否真的要清除机器内流水,请确认数据已被保存？"), true);
    prompts.expect(PromptKind::Information,
                   Q("001号设备未采集记录，不允许清除    \n002号设备未采集记录，不允许清除    \n"
                     "003号设备未采集记录，不允许清除（下载后又有新记录）    \n004号设备清除数据成功    \n"
                     "255号设备清除数据成功    \n"),
                   Q("信息"));
    Run(form, form->btn6);
    for (auto t : {notDownloaded, storeFailed, grown})
        EXPECT_EQ(Count(t, ClrDataCode), 0) << int(rig->sim().state(t).number);
    for (auto t : {downloaded, last}) {
        EXPECT_EQ(Count(t, ClrDataCode), 1) << int(rig->sim().state(t).number);
        EXPECT_TRUE(rig->sim().state(t).records.empty());
    }
    EXPECT_EQ(rig->sim().state(grown).records.size(), 8u);
    EXPECT_TRUE(form->DownloadedFlags[4]);  // erasing leaves the flag
    const QStringList log = LogTexts();
    EXPECT_TRUE(log.contains(Q("清除004号设备清除数据成功")));
    EXPECT_TRUE(log.contains(Q("清除001号设备未采集记录，不允许清除")));
    EXPECT_TRUE(log.contains(Q("清除003号设备未采集记录，不允许清除（下载后又有新记录）")));

    // No: nothing is sent.
    rig->sim().clearLogs();
    prompts.answer(Q("警告！是否真的要清除机器内流水,请确认数据已被保存？"), false);
    form->btn6->click();
    EXPECT_FALSE(form->IsRunning());
    EXPECT_TRUE(rig->sim().requests().empty());
}

// 清除流水 never erases a record that lssj does not hold: after an erase the terminal's
// downloaded count is 0, and just before erasing the terminal must still hold the last record
// downloaded at its place and nothing after it. Each case downloads 7 records, lets something
// happen, and presses 清除流水 again; the terminal's 3 or 7 new sales must stay in it, and the
// refusal says why.
TEST_P(BatchDownload, AnEraseNeverTakesRecordsNobodyStored)
{
    struct Case {
        const char* name;
        int number;
        // Runs between the download and the erase that must be refused.
        std::function<void(tFRmlscz* form, termsim::TerminalId terminal)> between;
        int sales;  // made after `between`
        const char* reason;
    };
    const QString question = Q("警告！是否真的要清除机器内流水,请确认数据已被保存？");
    const auto erase = [&](tFRmlscz* form, const QString& item, const QString& outcome) {
        prompts.answer(question, true);
        prompts.expect(PromptKind::Information, item + outcome + Q("\n"), Q("信息"));
        Run(form, form->btn6);
    };
    const Case cases[] = {
        {"erased by this dialog before", 4,
         [&](tFRmlscz* form, termsim::TerminalId) {
             erase(form, QStringLiteral("004"), Q("号设备清除数据成功    "));
             EXPECT_TRUE(form->DownloadedFlags[4]);  // the flag stays, the count is 0
             EXPECT_EQ(form->DownloadedCounts[4], 0);
         },
         3, "（下载后又有新记录）"},
        {"erased by the device form", 5,
         [&](tFRmlscz*, termsim::TerminalId) {
             const std::optional<TerminalLink> link = ConnectTerminal(5, CurrentLinkSettings());
             ASSERT_TRUE(link);
             // As many sales as were downloaded: only the last record's identity tells.
             EXPECT_EQ(RunTerminalCommand(*link, [] { return ClrData(5); }), 1);
         },
         7, "（记录已在别处清除）"},
        {"erased by a second dialog", 6,
         [&](tFRmlscz*, termsim::TerminalId) {
             auto* second = new tFRmlscz(nullptr);
             second->lbjh1->setCurrentItem(second->lbjh1->findItems(QStringLiteral("006"), Qt::MatchExactly).value(0));
             second->SpeedButton6->click();
             prompts.expect(PromptKind::Information, Q("6号机采集记录完毕\n"), Q("提示"));
             Run(second, second->btn1);
             erase(second, QStringLiteral("006"), Q("号设备清除数据成功    "));
             delete second;
         },
         3, "（记录已在别处清除）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString item = QStringLiteral("%1").arg(c.number, 3, 10, QLatin1Char('0'));
        const auto terminal = rig->AddTcpTerminal(c.number);
        rig->AddRecords(terminal, 7, std::uint32_t(c.number));
        tFRmlscz* form = Open({item});
        ASSERT_NE(form, nullptr);
        prompts.expect(PromptKind::Information, QString::number(c.number) + Q("号机采集记录完毕\n"), Q("提示"));
        Run(form, form->btn1);
        ASSERT_EQ(Rows("lssj", c.number), 7);
        c.between(form, terminal);
        rig->AddRecords(terminal, c.sales, std::uint32_t(100 + c.number));
        const int erasesBefore = Count(terminal, ClrDataCode);

        const QString refusal = Q("号设备未采集记录，不允许清除") + Q(c.reason);
        erase(form, item, refusal + Q("    "));
        EXPECT_EQ(Count(terminal, ClrDataCode), erasesBefore);
        EXPECT_EQ(rig->sim().state(terminal).records.size(), std::size_t(c.sales));
        EXPECT_TRUE(LogTexts().contains(Q("清除") + item + refusal));

        // Downloaded again, the new sales are stored and may go.
        prompts.expect(PromptKind::Information, QString::number(c.number) + Q("号机采集记录完毕\n"), Q("提示"));
        Run(form, form->btn1);
        EXPECT_EQ(Rows("lssj", c.number), 7 + c.sales);
        erase(form, item, Q("号设备清除数据成功    "));
        EXPECT_TRUE(rig->sim().state(terminal).records.empty());
        form->close();
        ASSERT_TRUE(WaitFor([] { return FRmlscz.isNull(); }, Timeout));
    }
}

// 停止 while a terminal's batches come: its batches fetched are stored, and it is reported as
// a failed download (line, log row, flag cleared); the terminals after it are named as left.
TEST_P(BatchDownload, StopWithinATerminalsDownloadReportsItFailed)
{
    const auto terminal = rig->AddTcpTerminal(1);
    const auto next = rig->AddTcpTerminal(2);
    rig->AddRecords(terminal, 40, 1);
    rig->AddRecords(next, 3, 2);
    // The terminal holds its answer to the second request until the test lets it go.
    struct Hold {
        std::atomic<int> heard{0};
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
    };
    auto hold = std::make_shared<Hold>();
    rig->sim().setLogListener([terminal, hold](const termsim::RequestLogEntry& entry) {
        if (entry.terminal == terminal && entry.code == GetDownLoadCode && ++hold->heard == 2) hold->released.wait();
    });
    tFRmlscz* form = Open();
    ASSERT_NE(form, nullptr);
    form->DownloadedFlags[1] = true;  // from an earlier download
    prompts.expect(PromptKind::Information, Q("1号机采集记录失败\n已停止，未处理：002\n"), Q("提示"));
    form->btn1->click();
    const bool held = WaitFor([&] { return hold->heard >= 2; }, Timeout);
    // The picker is locked while the run goes on.
    for (QWidget* w : std::initializer_list<QWidget*>{form->cbb1, form->lbjh1, form->lbjh2, form->SpeedButton6,
                                                     form->SpeedButton7, form->SpeedButton8, form->SpeedButton9})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    form->btnStop->click();
    hold->release.set_value();
    ASSERT_TRUE(held);
    ASSERT_TRUE(WaitFor([form] { return !form->IsRunning(); }, Timeout));
    rig->sim().setLogListener({});
    EXPECT_EQ(Offsets(terminal), (QList<int>{0, 12}));
    EXPECT_EQ(Rows("lssj", 1), 24);
    EXPECT_EQ(FileLines(form->DownloadFilePath()).size(), 24);
    EXPECT_FALSE(form->DownloadedFlags[1]);
    EXPECT_TRUE(LogTexts().contains(Q("001号设备采集记录失败")));
    EXPECT_TRUE(rig->sim().requests(next).empty());
    EXPECT_TRUE(form->lbjh2->isEnabled());
    EXPECT_TRUE(form->SpeedButton9->isEnabled());
}

// While the real-time collection or another workstation holds a terminal's collection lock,
// neither a download nor an erase touches it, and both say why.
TEST_P(BatchDownload, ATerminalCollectedElsewhereIsNeitherDownloadedNorErased)
{
    const auto terminal = rig->AddSerialTerminal(1);
    rig->AddRecords(terminal, 3, 1);
    QSqlDatabase other = OpenDatabaseLike(db(), QStringLiteral("other-workstation"));
    auto held = TerminalCollectionLock::TryTake(other, 1);
    ASSERT_NE(held, nullptr);
    tFRmlscz* form = Open();
    ASSERT_NE(form, nullptr);
    prompts.expect(PromptKind::Information, Q("1号机正在被采集（实时采集或其他工作站），未下载\n"), Q("提示"));
    Run(form, form->btn1);
    EXPECT_EQ(Offsets(terminal), QList<int>{});
    EXPECT_FALSE(form->DownloadedFlags[1]);

    // Downloaded once the lock is free, then held again when the erase comes.
    held.reset();
    prompts.expect(PromptKind::Information, Q("1号机采集记录完毕\n"), Q("提示"));
    Run(form, form->btn1);
    ASSERT_TRUE(form->DownloadedFlags[1]);
    held = TerminalCollectionLock::TryTake(other, 1);
    ASSERT_NE(held, nullptr);
    prompts.answer(Q("警告！是否真的要清除机器内流水,请确认数据已被保存？"), true);
    prompts.expect(PromptKind::Information, Q("001号设备清除数据失败，正在被采集（实时采集或其他工作站）    \n"), Q("信息"));
    Run(form, form->btn6);
    EXPECT_EQ(Count(terminal, ClrDataCode), 0);
    EXPECT_EQ(rig->sim().state(terminal).records.size(), 3u);
    EXPECT_TRUE(LogTexts().contains(Q("清除001号设备清除数据失败，正在被采集（实时采集或其他工作站）")));
    held.reset();
    CloseDatabase(other);
}

TEST_P(BatchDownload, TotalsAndClocks)
{
    const auto terminal = rig->AddTcpTerminal(1);
    const auto silent = rig->AddTcpTerminal(2);
    rig->sim().setMaxRecords(terminal, 60000);
    rig->sim().setTotal(terminal, 0x25, 0, 7);
    rig->sim().setTotal(terminal, 0x25, 1, 0);
    rig->sim().setTotal(terminal, 0x25, 2, 3);
    rig->sim().setTotal(terminal, 0x25, 3, 4);
    rig->sim().setTotal(terminal, 0x25, 4, 5);
    rig->sim().setTotal(terminal, 0x26, 1, 12345);
    rig->sim().setTotal(terminal, 0x26, 2, 100);
    rig->sim().stopClocks();  // the reading compares to the second
    rig->sim().setClock(terminal, {0x20, 0x14, 0x11, 0x16, 0x07, 0x08, 0x30, 0x00});
    rig->sim().injectFault(silent, {.kind = termsim::FaultKind::WrongReplyCode, .count = 1000});
    tFRmlscz* form = Open();
    ASSERT_NE(form, nullptr);

    prompts.expect(PromptKind::Information,
                   Q("001号设备最大记录数：60000\n001号设备总次数：7\n001号设备总消费次数：0\n001号设备总充值次数：3\n"
                     "001号设备总消费金额：123.45元\n001号设备总充值金额：1元\n001号设备总计次次数：4\n001号设备总记账次数：5\n"
                     "\n002号设备获取最大记录数失败\n002号设备获取总次数失败\n002号设备获取总消费次数失败\n002号设备获取总充值次数失败\n"
                     "002号设备获取总消费金额失败\n002号设备获取总充值金额失败\n002号设备获取总计次次数失败\n002号设备获取总记账次数失败"),
                   Q("信息"));
    Run(form, form->btn3);

    prompts.expect(PromptKind::Information, Q("001号设备获取时间：2014-11-16 08:30:00  星期七\n002号设备获取时间失败    \n"),
                   Q("信息"));
    Run(form, form->btn4);

    // Sunday 2014-11-16 08:30:00.
    SetClock([] { return QDateTime(QDate(2014, 11, 16), QTime(8, 30, 0)); });
    prompts.expect(PromptKind::Information, Q("001号设备校正时间成功    \n002号设备校正时间失败    \n"), Q("信息"));
    Run(form, form->btn5);
    EXPECT_EQ(rig->sim().state(terminal).settings[0x50], (termsim::Bytes{0x20, 0x14, 0x11, 0x16, 0x07, 0x08, 0x30, 0x00}));

    // Nothing chosen.
    form->SpeedButton9->click();
    prompts.expect(PromptKind::Warning, Q("请选择选择机号！"), Q("提示"));
    form->btn1->click();
    prompts.expect(PromptKind::Warning, Q("选择机号"), Q("提示"));
    form->btn3->click();
    prompts.expect(PromptKind::Warning, Q("选择机号！"), Q("提示"));
    form->btn4->click();
}

TEST_P(BatchDownload, GroupsFillThePicker)
{
    rig->AddSerialTerminal(1);
    rig->AddSerialTerminal(2);
    rig->AddTcpTerminal(3);
    ExecCommand("INSERT INTO fz (zm, jh) VALUES (?, ?)", {Q("一楼"), QStringLiteral("001,003")});
    tFRmlscz* form = Open({"002"});
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->cbb1->count(), 2);
    EXPECT_EQ(form->cbb1->itemText(0), Q("<所有机号分组>"));
    form->cbb1->setCurrentIndex(1);
    form->cbb1Select();
    EXPECT_EQ(form->lbjh2->count(), 0);
    ASSERT_EQ(form->lbjh1->count(), 2);
    EXPECT_EQ(form->lbjh1->item(1)->text(), QStringLiteral("003"));
    form->cbb1->setCurrentIndex(0);
    form->cbb1Select();
    EXPECT_EQ(form->lbjh1->count(), 3);
}

class BatchDownloadFromProgram : public ProgramTest {};

TEST_P(BatchDownloadFromProgram, TheConsumptionListsOpenerIsSet)
{
    ConnectTerminalItems(main);
    logInAsAdministrator();
    ASSERT_TRUE(bool(mainWindowHooks().openBatchDownload));
    mainWindowHooks().openBatchDownload(main);
    EXPECT_TRUE(runner.opened().contains(QStringLiteral("FRmlscz")));
    ASSERT_FALSE(FRmlscz.isNull());
    EXPECT_EQ(FRmlscz->windowTitle(), Q("流水操作"));
    FRmlscz->close();
    mainWindowHooks() = MainWindowHooks{};
}

}  // namespace

TESSALY_DB_TEST_SUITE(BatchDownload);
TESSALY_DB_TEST_SUITE(BatchDownloadFromProgram);
