/*
 * Checks the daily run log on disk and the output that feeds it. RunLogFile takes a folder, a
 * clock and limits; open must come before lines are kept, and write returns an empty text or a
 * note saying that the file cannot be written. RunLogOutput passes what it is given to the shown
 * output and adds run-log lines to the file, and two outputs may share one file for two accounts.
 * The fixture's clock reads a plain member, so a test changes the day by assigning now.
 */
#include "core/gbk.h"
#include "core/runlogfile.h"
#include "core/runlogoutput.h"
#include "support/fakeoutput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace tavrel {
namespace {

QDateTime at(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

class RunLogFileTest : public ::testing::Test {
protected:
    // The fixture does not make this folder, so opening the log has to create it unless touch did
    // so first.
    QString folder() const { return tmp.path() + "/logs"; }
    QString path(const char* day) const { return folder() + '/' + day + ".log"; }
    QByteArray read(const char* day) const
    {
        QFile file(path(day));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void touch(const QString& name)
    {
        QDir().mkpath(folder());
        QFile file(folder() + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A plain file where the folder should be.
    void blockFolder()
    {
        QFile blocker(folder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // The clock captures the fixture and reads now when it is called, so moving now also affects
    // log files made earlier in the test.
    RunLogFile make(RunLogLimits limits = {})
    {
        return RunLogFile(
            folder(), [this] { return now; }, limits);
    }

    QTemporaryDir tmp;
    QDateTime now = at(2026, 12, 13, 9, 5, 7);
};

TEST_F(RunLogFileTest, EachLineCarriesTheFullLocalTimeInUtf8AndIsOnDiskAtOnce)
{
    RunLogFile file = make();
    EXPECT_EQ(file.write("before opening"), ""); // not kept: no file yet
    ASSERT_EQ(file.open(), "");
    EXPECT_EQ(file.currentPath(), path("2026-12-13"));
    EXPECT_EQ(file.write(gbk("已经停止")), "");
    now = now.addSecs(1);
    EXPECT_EQ(file.write(""), "");
    // A line break inside a message cannot start a line of its own.
    EXPECT_EQ(file.write(gbk("说：a\r\n2026-12-13 00:00:00 假的\rb\nc")), "");
    // Read while the file is still open: every line has reached the disk.
    EXPECT_EQ(read("2026-12-13"), QByteArray("2026-12-13 09:05:07 已经停止\n"
                                             "2026-12-13 09:05:08 \n"
                                             "2026-12-13 09:05:08 说：a  2026-12-13 00:00:00 假的 b c\n"));
    // A second run of the same day goes on in the same file.
    RunLogFile again = make();
    ASSERT_EQ(again.open(), "");
    again.write("x");
    EXPECT_TRUE(read("2026-12-13").endsWith("\n2026-12-13 09:05:08 x\n"));
}

TEST_F(RunLogFileTest, ANewFileStartsAtLocalMidnightAndOldFilesGoAtOpeningAndAtEachNewDay)
{
    // 2026-02-30.log has the right shape but names no real day, so it is left alone like
    // notes.txt. 2026-11-30.log stays because it is exactly 14 days older than the last day used
    // here.
    for (const char* name : {"2026-11-28.log", "2026-11-29.log", "2026-11-30.log", "2026-12-20.log", "notes.txt",
                             "2026-02-30.log", "old-2026-01-01.log"}) {
        touch(QString::fromUtf8(name));
    }
    now = at(2026, 12, 13, 23, 59, 59);
    RunLogFile file = make();
    ASSERT_EQ(file.open(), "");
    file.write("late");
    now = at(2026, 12, 14, 0, 0, 0);
    // The first write after midnight switches files and clears out old ones; no second open is
    // needed.
    file.write("early");
    EXPECT_EQ(file.currentPath(), path("2026-12-14"));
    EXPECT_EQ(read("2026-12-13"), QByteArray("2026-12-13 23:59:59 late\n"));
    EXPECT_EQ(read("2026-12-14"), QByteArray("2026-12-14 00:00:00 early\n"));

    const QStringList left = QDir(folder()).entryList(QDir::Files, QDir::Name);
    // 11-28 went at opening (15 days before the 13th), 11-29 at midnight (15 days before the
    // 14th); a day in the future and files not named like a day's file stay.
    EXPECT_EQ(left, (QStringList{"2026-02-30.log", "2026-11-30.log", "2026-12-13.log", "2026-12-14.log",
                                 "2026-12-20.log", "notes.txt", "old-2026-01-01.log"}));
}

TEST_F(RunLogFileTest, AFullDayEndsWithOneNoteAndDropsItsFurtherLinesUntilTheNextDay)
{
    const QByteArray note = "2026-12-13 09:05:07 " + RunLogFile::fullNote() + '\n';
    const QByteArray line = "2026-12-13 09:05:07 0123456789\n"; // 31 bytes
    // Space for the note is held back, so a line goes in only if the note still fits behind it.
    // After three lines of 31 bytes only 10 bytes are left beside the note, too few for a fourth
    // line. The note then closes the day, and seven of the ten lines are lost.
    const RunLogLimits limits{.maxFileBytes = note.size() + 3 * line.size() + 10, .keepDays = 14};
    RunLogFile file = make(limits);
    ASSERT_EQ(file.open(), "");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(file.write("0123456789"), "");
    }
    const QByteArray full = line + line + line + note;
    EXPECT_EQ(read("2026-12-13"), full);
    EXPECT_LE(full.size(), limits.maxFileBytes);

    // A later run of the same day adds nothing, not even a second note.
    RunLogFile again = make(limits);
    // This object has no memory of the earlier run, so it has to tell from the file on disk that
    // the day is closed.
    ASSERT_EQ(again.open(), "");
    again.write("0123456789");
    EXPECT_EQ(read("2026-12-13"), full);

    now = at(2026, 12, 14, 8, 0, 0);
    file.write("next day");
    EXPECT_EQ(read("2026-12-14"), QByteArray("2026-12-14 08:00:00 next day\n"));
}

TEST_F(RunLogFileTest, AFileThatCannotBeMadeIsReportedOnceADayAndNothingElseHappens)
{
    blockFolder();
    RunLogFile file = make();
    const std::string note = file.open();
    EXPECT_EQ(note, gbk("纪录文件无法写入：") + fromQString(QDir::toNativeSeparators(path("2026-12-13"))));
    EXPECT_EQ(file.currentPath(), QString());
    // Further writes on the same day stay silent, because the problem was already reported at
    // opening.
    EXPECT_EQ(file.write("a"), "");
    EXPECT_EQ(file.write("b"), "");

    now = at(2026, 12, 14, 0, 0, 1);
    EXPECT_NE(file.write("c"), ""); // tried again on the new day, and reported again
    EXPECT_EQ(file.write("d"), "");
}

TEST_F(RunLogFileTest, NoFolderKeepsNoFiles)
{
    RunLogFile file(QString(), [this] { return now; });
    // An empty folder name turns the keeping of files off, which is not an error: there is no note
    // and no path.
    EXPECT_EQ(file.open(), "");
    EXPECT_EQ(file.write("a"), "");
    EXPECT_EQ(file.currentPath(), QString());
}

TEST_F(RunLogFileTest, OutputShowsEverythingAndWritesTheRunLogInTheSameOrderFromAnyThread)
{
    test::FakeOutput shown;
    RunLogFile file = make();
    RunLogOutput output(shown, file);
    output.openFile();
    output.showStatus("s");
    output.showDuration("d");
    output.replaceSceneText("scene");
    EXPECT_EQ(shown.statuses, std::vector<std::string>{"s"});
    EXPECT_EQ(shown.durations, std::vector<std::string>{"d"});
    EXPECT_EQ(shown.sceneTexts, std::vector<std::string>{"scene"});

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while earlier threads are running;
        // output is shared on purpose.
        threads.emplace_back([&output, t] {
            for (int i = 0; i < 200; ++i) {
                output.appendRunLog("t" + std::to_string(t) + "-" + std::to_string(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(shown.logLines.size(), 800u);
    // The threads interleave in no fixed order, so the order shown is taken as the reference. The
    // file can match it reliably only if showing a line and writing it happen as one step with
    // respect to other threads.
    QByteArray expected;
    for (const std::string& line : shown.logLines) {
        expected += "2026-12-13 09:05:07 " + QByteArray::fromStdString(line) + '\n';
    }
    EXPECT_EQ(read("2026-12-13"), expected);
}

TEST_F(RunLogFileTest, AccountsShareTheDayFileEachLineBehindItsAccountAndKeepTheirNewestLine)
{
    test::FakeOutput shownA;
    test::FakeOutput shownB;
    RunLogFile file = make();
    RunLogOutput a(shownA, file, "10001");
    RunLogOutput b(shownB, file, "10002");
    a.openFile();
    // Both outputs write through the one RunLogFile at the same time. Lines of the two accounts
    // may mix in any order, but none may be torn or lost. Only a opens the file; b writes into it
    // once it is open.
    std::thread other([&b] {
        for (int i = 0; i < 300; ++i) {
            b.appendRunLog("b" + std::to_string(i));
        }
    });
    for (int i = 0; i < 300; ++i) {
        a.appendRunLog("a" + std::to_string(i));
    }
    other.join();
    b.showStatus("in game");
    EXPECT_EQ(shownA.logLines.size(), 300u) << "each window shows its own account's lines";
    EXPECT_EQ(a.lastLine(), "a299");
    EXPECT_EQ(b.lastLine(), "b299");
    EXPECT_EQ(b.lastStatus(), "in game");
    const QList<QByteArray> lines = read("2026-12-13").split('\n');
    ASSERT_EQ(lines.size(), 601); // the last is empty, after the final line end
    int ofA = 0;
    for (int i = 0; i < 600; ++i) {
        const QByteArray& line = lines[i];
        ASSERT_TRUE(line.startsWith("2026-12-13 09:05:07 1000")) << line.toStdString();
        // The three bytes are the full-width colon in UTF-8. The literal is split because the
        // letter a directly after \x9A would be read as one more hex digit.
        ofA += line.startsWith("2026-12-13 09:05:07 10001\xEF\xBC\x9A"
                               "a");
    }
    EXPECT_EQ(ofA, 300);
}

TEST_F(RunLogFileTest, OutputReportsAFileProblemInTheRunLogShownOnly)
{
    blockFolder();
    test::FakeOutput shown;
    RunLogFile file = make();
    RunLogOutput output(shown, file);
    output.openFile();
    output.appendRunLog("a");
    output.appendRunLog("b");
    // Two appended lines make three shown ones: the note from openFile comes first, and the failed
    // writes after it add nothing more.
    ASSERT_EQ(shown.logLines.size(), 3u);
    EXPECT_EQ(shown.logLines[0].rfind(gbk("纪录文件无法写入："), 0), 0u);
    EXPECT_EQ(shown.logLines[1], "a");
    EXPECT_EQ(shown.logLines[2], "b");
}

} // namespace
} // namespace tavrel
