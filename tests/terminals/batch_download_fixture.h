// The fixture of the batch record download tests: the dialog against simulated terminals on
// the serial line and on TCP.
#pragma once
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTimer>

#include "collection_rig.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/funcpub.h"
#include "core/query.h"
#include "core/sysparam.h"
#include "core/upgrade.h"
#include "formtest.h"
#include "programtest.h"
#include "app/collectionpanel.h"
#include "app/mainwindow.h"
#include "terminals/collectionlock.h"
#include "terminals/jd.h"
#include "terminals/lscz.h"

inline QString Q(const char* text) { return QString::fromUtf8(text); }

inline constexpr std::uint8_t GetDownLoadCode = 0x28;
inline constexpr std::uint8_t ClrDataCode = 0x65;
// The slowest command of these tests: a download (N = 50) from a silent serial terminal.
inline constexpr int Timeout = HangGuardMs(SilentSerialCommand(50));

// Fixture of the batch download dialog tests: SetUp upgrades the database and builds the simulator
// rig, tests Open the dialog and Run one of its buttons, and the helpers then read the simulator's
// request log, the tables and the written files to check what happened.
class BatchDownload : public DbFormTest {
protected:
    void SetUp() override
    {
        DbFormTest::SetUp();
        // When the base fixture skipped or failed, no rig is made; rig.reset() in TearDown is then
        // a no-op on an empty pointer.
        if (IsSkipped() || HasFatalFailure()) return;
        RunStartupUpgrade(db());
        rig = std::make_unique<CollectionRig>(db());
    }
    void TearDown() override
    {
        // The dialog is closed and waited for before the rig is reset, so it is gone before the
        // simulated terminals are; FRmlscz is checked with isNull because it can become null while
        // the close is served.
        if (FRmlscz) {
            FRmlscz->close();
            WaitFor([] { return FRmlscz.isNull() || !FRmlscz->isVisible(); }, Timeout);
            delete FRmlscz.data();
        }
        rig.reset();
        ResetClock();
        DbFormTest::TearDown();
    }

    // Opens the dialog with the rig's link settings and chooses the terminals (all: empty).
    tFRmlscz* Open(const QStringList& chosen = {})
    {
        // The rig's baud and ports go into the program's settings before OpenBatchDownload; the
        // GPRS port only when the system parameters exist.
        const CollectionSettings settings = rig->Settings();
        FRMfuncpub().TerminalBaud = settings.link.terminalBaud;
        FRMfuncpub().TerminalPort = settings.link.terminalPort;
        if (GSysParam) GSysParam->SetGPRSPort(settings.link.gprsPort);
        OpenBatchDownload(nullptr);
        tFRmlscz* form = FRmlscz.data();
        // EXPECT rather than ASSERT because the method returns a value; a null return lets the
        // caller stop.
        EXPECT_NE(form, nullptr);
        if (!form) return nullptr;
        if (chosen.isEmpty()) {
            form->SpeedButton8->click();
        } else {
            // Each name must match exactly one list item; it is made current and SpeedButton6 is
            // clicked; a name not found is reported and skipped.
            for (const QString& item : chosen) {
                const QList<QListWidgetItem*> found = form->lbjh1->findItems(item, Qt::MatchExactly);
                EXPECT_EQ(found.size(), 1) << item.toStdString();
                if (found.isEmpty()) continue;
                form->lbjh1->setCurrentItem(found[0]);
                form->SpeedButton6->click();
            }
        }
        return form;
    }

    // Clicks `button` and serves the window until the run has ended.
    void Run(tFRmlscz* form, QPushButton* button)
    {
        button->click();
        // Ends the test when the run is still going after Timeout; afterwards the start button
        // must be enabled again, stop disabled and frm_jd closed.
        ASSERT_TRUE(WaitFor([form] { return !form->IsRunning(); }, Timeout));
        EXPECT_TRUE(form->btn1->isEnabled());
        EXPECT_FALSE(form->btnStop->isEnabled());
        EXPECT_TRUE(form->frm_jd.isNull());
    }

    // The offsets of the GetDownLoad requests a terminal heard.
    QList<int> Offsets(termsim::TerminalId terminal)
    {
        QList<int> offsets;
        // Only GetDownLoad requests with a 4-byte payload count, read big-endian: bytes 00 00 01
        // 2C give offset 300.
        for (const auto& request : rig->sim().requests(terminal))
            if (request.code == GetDownLoadCode && request.payload.size() == 4)
                offsets << int(request.payload[0] << 24 | request.payload[1] << 16 | request.payload[2] << 8 |
                               request.payload[3]);
        return offsets;
    }
    int Count(termsim::TerminalId terminal, std::uint8_t code)
    {
        int count = 0;
        for (const auto& request : rig->sim().requests(terminal))
            count += request.code == code ? 1 : 0;
        return count;
    }
    int Rows(const QString& table) { return QueryScalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }
    // xfjh is read as text and trimmed before toInt, so " 002 " counts for terminal 2; a value
    // that is no number counts as 0.
    int Rows(const QString& table, int terminal)
    {
        QSqlQuery query = NewDMQuery();
        RunSQL(query, QStringLiteral("SELECT xfjh FROM ") + table, true);
        int count = 0;
        while (query.next())
            count += query.value(0).toString().trimmed().toInt() == terminal ? 1 : 0;
        return count;
    }
    QStringList LogTexts()
    {
        QSqlQuery query = NewDMQuery();
        RunSQL(query, QStringLiteral("SELECT nr FROM log"), true);
        QStringList texts;
        while (query.next())
            texts << query.value(0).toString().trimmed();
        return texts;
    }
    static QStringList FileLines(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        // Lines end in CRLF; removeAll drops the empty string after the last CRLF. A file that
        // cannot be opened gives an empty list.
        QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
        lines.removeAll(QString());
        return lines;
    }
    // Fails every GetDownLoad of `terminal` after its first has been answered.
    void FailDownloadsAfterTheFirst(termsim::TerminalId terminal)
    {
        // The flag lives in a shared_ptr so every call of the copied listener sees the same one;
        // exchange(true) returns false only at the first logged GetDownLoad, which is when the
        // fault (1000 bad CRCs on GetDownLoad) is injected, once.
        auto armed = std::make_shared<std::atomic<bool>>(false);
        rig->sim().setLogListener([this, terminal, armed](const termsim::RequestLogEntry& entry) {
            if (entry.terminal == terminal && entry.code == GetDownLoadCode && !armed->exchange(true))
                rig->sim().injectFault(terminal, {.kind = termsim::FaultKind::BadCrc, .count = 1000, .command = GetDownLoadCode});
        });
    }

    std::unique_ptr<CollectionRig> rig;
};

