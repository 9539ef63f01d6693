// The CSV export of a time range.
#include "historyfixture.h"

#include <QFile>

namespace tavrel::history::test {
namespace {

using namespace std::chrono_literals;

// Runs the export, then reads the written file back as bytes and returns its lines, header first,
// without the byte order mark and line ends. `out` is filled before the file is opened, so a
// caller still sees the export's own result when the returned list is empty because the file could
// not be read. Lines are split at every line feed, so a record whose text holds a line break would
// come back as several lines.
QList<QByteArray> exportedLines(History& history, const ExportRequest& request, ExportResult* out = nullptr)
{
    const ExportResult exported = result(history.exportCsv(request));
    if (out != nullptr) {
        *out = exported;
    }
    QFile file(request.path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray content = file.readAll();
    EXPECT_TRUE(content.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(content.endsWith("\r\n"));
    // The last CRLF goes before the split, otherwise the list would end with an empty line and the
    // callers' line counts would be one too high. The 3 skipped below are the bytes of the UTF-8
    // mark.
    content.chop(2);
    return content.mid(3).replace("\r\n", "\n").split('\n');
}

TEST_F(HistoryTest, TheExportHasAHeaderAndOneRowPerRecordOfTheRange)
{
    auto history = open();
    // A comma and double quotes in the message force the export to quote the field.
    AwardRecord quoted = award(at(12, 10, 0), 120, 3);
    quoted.message = gbk("过关, 得到 \"大奖\"");
    const Record records[] = {
        session(at(11, 23, 0), SessionEventKind::SignIn), // before the range
        battle(at(12, 9, 0), pet("小焰龙", 41, 900, 42, 50)),      quoted,
        battle(at(12, 9, 30), pet("大嘴鸭", 5, 0, 5, 9), "20002"), jobStop(at(12, 11, 0), JobReason::ConnectionGivenUp),
        session(at(13, 0, 0), SessionEventKind::ProgramEnd), // the range's end is not in it
    };
    for (const Record& r : records) {
        record(*history, r);
    }
    ASSERT_TRUE(history->flush(10s));

    ExportResult exported;
    const QList<QByteArray> lines = exportedLines(
        *history, {QDir(dir()).filePath(QStringLiteral("out.csv")), kAccount, at(12, 0, 0), at(13, 0, 0)}, &exported);
    ASSERT_TRUE(exported.ok) << shown(exported.error);
    // Of the six records the sign-in lies before the range, the program end falls exactly on its
    // exclusive end and one battle belongs to 20002. The battle, the award and the job stop
    // remain, and the header makes four lines.
    EXPECT_EQ(exported.rows, 3);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("类型,开始时间,结束时间,账号,地图编号,地图,怪物编号,怪物,模式,回血,出战宠物,"));
    const QList<QByteArray> battleCells = lines[1].split(',');
    // A plain split at commas is enough here because no field of this battle's row holds one; the
    // award's row below is compared as text instead.
    ASSERT_EQ(battleCells.size(), lines[0].split(',').size());
    EXPECT_EQ(battleCells[0], "战斗");
    // The time given to battle() is its end; the start comes out 20 seconds earlier.
    EXPECT_EQ(battleCells[1], "2024-06-12 08:59:40");
    EXPECT_EQ(battleCells[2], "2024-06-12 09:00:00");
    EXPECT_EQ(battleCells[3], "10001");
    EXPECT_EQ(battleCells[5], "王国城堡");
    EXPECT_EQ(battleCells[8], "代刷");
    EXPECT_EQ(battleCells[9], "宠物医院回血");
    EXPECT_EQ(battleCells[16], "小焰龙");
    EXPECT_EQ(battleCells[18], "41");
    EXPECT_EQ(battleCells[20], "42");
    EXPECT_EQ(battleCells[22], "150"); // 100 to finish level 41, 50 into 42
    EXPECT_EQ(battleCells[23], "战斗结束");
    EXPECT_TRUE(lines[2].startsWith("奖励,2024-06-12 10:00:00,,10001,"));
    // The field is wrapped in quotes and each quote inside it is doubled, while its comma stays as
    // it is.
    EXPECT_TRUE(lines[2].contains(",刷智慧,\"过关, 得到 \"\"大奖\"\"\",120,3,1,2,3,"));
    EXPECT_TRUE(lines[3].startsWith("任务,2024-06-12 11:00:00,,10001,"));
    EXPECT_TRUE(lines[3].endsWith(",自定义单刷,停止,断线放弃,,,,,"));

    // Every account when none is named.
    ExportResult everyone;
    // The end is a day later than before, so the program end at midnight of the 13th now counts
    // too. The returned lines are not needed, but the checks inside the helper still run.
    exportedLines(*history, {QDir(dir()).filePath(QStringLiteral("all.csv")), {}, 0, at(14, 0, 0)}, &everyone);
    EXPECT_EQ(everyone.rows, 6);
}

TEST_F(HistoryTest, EachRunOfTheExportSaysWhetherTheReportConfirmedIt)
{
    BattleRecord unreportedBattle = battle(at(12, 9, 10), pet("小焰龙", 41, 400, 41, 500));
    unreportedBattle.endedBy = BattleEnd::Unconfirmed;
    TempleRecord unreportedRun = temple(at(12, 9, 30), pet("小焰龙", 41, 600, 41, 700));
    unreportedRun.endedBy = BattleEnd::Unconfirmed;
    // The runs are listed in time order, so run i is expected on line i + 1, after the header.
    // Each text is the row's type and its way of ending, joined by a comma.
    const std::pair<Record, const char*> runs[] = {
        {battle(at(12, 9, 0), pet("小焰龙", 41, 100, 41, 400)), "战斗,战斗结束"},
        {unreportedBattle, "战斗,未确认"},
        {temple(at(12, 9, 20), pet("小焰龙", 41, 500, 41, 600)), "神殿,战斗结束"},
        {unreportedRun, "神殿,未确认"},
    };
    auto history = open();
    for (const auto& run : runs) {
        record(*history, run.first);
    }
    ASSERT_TRUE(history->flush(10s));

    ExportResult exported;
    const QList<QByteArray> lines = exportedLines(
        *history, {QDir(dir()).filePath(QStringLiteral("runs.csv")), kAccount, at(12, 0, 0), at(13, 0, 0)}, &exported);
    ASSERT_TRUE(exported.ok) << shown(exported.error);
    ASSERT_EQ(lines.size(), 1 + 4);
    // Looking the column up by its title keeps the test independent of its position; a missing
    // title gives -1, which the next line stops on.
    const qsizetype endedBy = lines[0].split(',').indexOf("结束方式");
    ASSERT_GE(endedBy, 0);
    for (std::size_t i = 0; i < std::size(runs); ++i) {
        const QList<QByteArray> cells = lines[static_cast<qsizetype>(i) + 1].split(',');
        EXPECT_EQ(cells[0] + ',' + cells.value(endedBy), runs[i].second) << i;
    }
}

TEST_F(HistoryTest, ARoutineEventOfTheExportNamesItsRunAndStep)
{
    // The run is named by its start time, which both events carry.
    const EpochMs run = at(12, 9, 0);
    auto history = open();
    history->recordRoutine(routine(run, run, RoutineAction::Start));
    history->recordRoutine(routine(at(12, 9, 40), run, RoutineAction::StepEnd, 1, 3, "停止：连接断开"));
    ASSERT_TRUE(history->flush(10s));

    ExportResult exported;
    const QList<QByteArray> lines = exportedLines(
        *history, {QDir(dir()).filePath(QStringLiteral("routine.csv")), kAccount, at(12, 0, 0), at(13, 0, 0)},
        &exported);
    ASSERT_TRUE(exported.ok) << shown(exported.error);
    ASSERT_EQ(lines.size(), 3);
    const QList<QByteArray> header = lines[0].split(',');
    // Picks cells by column title and joins them with bars. A title missing from the header, or a
    // row too short, shows as "?", while an empty cell stays empty.
    const auto cells = [&](int line, std::initializer_list<const char*> columns) {
        const QList<QByteArray> row = lines[line].split(',');
        QByteArrayList picked;
        for (const char* column : columns) {
            picked << row.value(header.indexOf(column), "?");
        }
        return picked.join('|');
    };
    const std::initializer_list<const char*> columns = {"类型",     "开始时间", "事件", "原因", "说明",
                                                        "流程开始", "步骤序号", "步骤", "次数"};
    EXPECT_EQ(cells(1, columns), "流程|2024-06-12 09:00:00|开始|定时||2024-06-12 09:00:00|||");
    // Step index 1 is exported as 2, counting from one; the start event above has no step, so its
    // last three cells are empty.
    EXPECT_EQ(cells(2, columns),
              "流程|2024-06-12 09:40:00|步骤结束|定时|停止：连接断开|2024-06-12 09:00:00|2|高速代刷 英雄神殿|3");
}

TEST_F(HistoryTest, AnExportThatCannotBeWrittenSaysSo)
{
    auto history = open();
    // The folders in the path do not exist, so the file cannot be created, and the failure has to
    // come back in the result.
    const ExportResult exported =
        result(history->exportCsv({QDir(dir()).filePath(QStringLiteral("no/such/dir/out.csv")), {}, 0, 1}));
    EXPECT_FALSE(exported.ok);
    EXPECT_NE(exported.error.find(gbk("无法写入文件")), std::string::npos);
}

} // namespace
} // namespace tavrel::history::test
