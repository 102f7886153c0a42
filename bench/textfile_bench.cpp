// Reading an SQL script file as 打开SQL文件 reads it (DecodeTextFile), next to a plain UTF-8
// decoding of the same bytes (QString::fromUtf8), over scripts of some 4 MB of INSERT rows in
// batches:
//   ascii       names in Latin letters;
//   gbk         Chinese names saved as GBK ("ANSI"), with € as code page 936's byte 0x80;
//   utf8        Chinese names saved as UTF-8;
//   undecided   Cyrillic names saved as UTF-8, which read as GBK too: both readings are made
//               and the operator is asked.
// Before it is timed, each script's reading is checked against the text it was made from, and
// the baseline's against it where the bytes are UTF-8.
//
//   tessaly-bench-textfile [--benchmark_repetitions=N] [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

#include "core/gbktext.h"

namespace {

constexpr qsizetype kScriptBytes = qsizetype(4) << 20;
constexpr int kRowsPerBatch = 50;

enum class Kind { Ascii, Gbk, Utf8, Undecided };

struct Script {
    QByteArray bytes;
    QString text;  // what the bytes were made from
};

struct Names {
    QStringList people, departments, notes;
};

Names NamesOf(Kind kind)
{
    switch (kind) {
    case Kind::Ascii:
        return {{QStringLiteral("Zhang Wei"), QStringLiteral("Wang Fang"), QStringLiteral("Li Na"), QStringLiteral("Liu Yang")},
                {QStringLiteral("Canteen One"), QStringLiteral("Logistics"), QStringLiteral("Finance")},
                {QStringLiteral("card reissued"), QStringLiteral("deposit 50.00 EUR")}};
    case Kind::Gbk:
    case Kind::Utf8:
        return {{QStringLiteral("张伟"), QStringLiteral("王芳"), QStringLiteral("李娜"), QStringLiteral("刘洋")},
                {QStringLiteral("第一食堂"), QStringLiteral("后勤处"), QStringLiteral("财务科")},
                {QStringLiteral("补卡，押金已退"), QStringLiteral("充值50€")}};
    case Kind::Undecided:
        return {{QStringLiteral("Иван Петров"), QStringLiteral("Мария Смирнова"), QStringLiteral("Олег Иванов"),
                 QStringLiteral("Анна Кузнецова")},
                {QStringLiteral("Столовая"), QStringLiteral("Бухгалтерия"), QStringLiteral("Склад")},
                {QStringLiteral("новая карта"), QStringLiteral("пополнение 50")}};
    }
    return {};
}

QByteArray Encoded(Kind kind, const QString& text)
{
    if (kind == Kind::Gbk) return GbkBytes(text).value();
    return text.toUtf8();
}

// Rows of the staff table, a "GO" line after every kRowsPerBatch, to kScriptBytes.
Script MakeScript(Kind kind)
{
    const Names names = NamesOf(kind);
    std::map<QString, QByteArray> encoded;  // each name encoded once
    auto field = [&](const QString& value) -> const QByteArray& {
        auto [at, added] = encoded.try_emplace(value);
        if (added) at->second = Encoded(kind, value);
        return at->second;
    };
    Script script;
    for (int row = 0; script.bytes.size() < kScriptBytes; ++row) {
        const QString& person = names.people[row % names.people.size()];
        const QString& department = names.departments[row % names.departments.size()];
        const QString& note = names.notes[row % names.notes.size()];
        const QString id = QString::number(100000 + row);
        script.text += QStringLiteral("INSERT INTO ryxx (ryid, xm, bmmc, bz) VALUES (") + id + QStringLiteral(", '") +
                       person + QStringLiteral("', '") + department + QStringLiteral("', '") + note +
                       QStringLiteral("');\n");
        script.bytes += "INSERT INTO ryxx (ryid, xm, bmmc, bz) VALUES (" + id.toLatin1() + ", '" + field(person) +
                        "', '" + field(department) + "', '" + field(note) + "');\n";
        if ((row + 1) % kRowsPerBatch == 0) {
            script.text += QStringLiteral("GO\n");
            script.bytes += "GO\n";
        }
    }
    return script;
}

const Script& ScriptOf(Kind kind)
{
    static std::map<Kind, Script> scripts;
    auto [at, added] = scripts.try_emplace(kind);
    if (added) at->second = MakeScript(kind);
    return at->second;
}

// Whether DecodeTextFile reads the script as it was written (both readings, the UTF-8 one the
// text, where the bytes cannot decide).
bool ReadsAsWritten(Kind kind, const Script& script, const TextFileReadings& readings)
{
    switch (kind) {
    case Kind::Ascii:
    case Kind::Utf8: return !readings.gb18030 && readings.utf8 == script.text;
    case Kind::Gbk: return !readings.utf8 && readings.gb18030 == script.text;
    case Kind::Undecided: return readings.Undecided() && readings.utf8 == script.text;
    }
    return false;
}

void DecodeScript(benchmark::State& state, Kind kind)
{
    const Script& script = ScriptOf(kind);
    if (!ReadsAsWritten(kind, script, DecodeTextFile(script.bytes)))
        return state.SkipWithError("DecodeTextFile does not read the script as it was written");
    for (auto _ : state) benchmark::DoNotOptimize(DecodeTextFile(script.bytes));
    state.SetBytesProcessed(state.iterations() * script.bytes.size());
}

void PlainUtf8(benchmark::State& state, Kind kind)
{
    const Script& script = ScriptOf(kind);
    if (kind != Kind::Gbk && QString::fromUtf8(script.bytes) != script.text)
        return state.SkipWithError("fromUtf8 does not read the script as it was written");
    for (auto _ : state) benchmark::DoNotOptimize(QString::fromUtf8(script.bytes));
    state.SetBytesProcessed(state.iterations() * script.bytes.size());
}

}  // namespace

BENCHMARK_CAPTURE(DecodeScript, ascii, Kind::Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainUtf8, ascii, Kind::Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeScript, gbk, Kind::Gbk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainUtf8, gbk, Kind::Gbk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeScript, utf8, Kind::Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainUtf8, utf8, Kind::Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeScript, undecided, Kind::Undecided)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainUtf8, undecided, Kind::Undecided)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
