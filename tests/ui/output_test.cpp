/*
 * Checks how text handed to WidgetOutput reaches the main window: log lines go to both the scene
 * box and the run log, status and duration go to parts of the status bar, and messages open a box
 * that a coroutine waits on. Calls made on the UI thread show at once, while calls from other
 * threads, or made before a window is attached, are held and applied later in order. The tests
 * therefore run the event loop before looking at the result of work done on another thread. Both
 * boxes keep a limited number of lines, which several of the expected texts depend on.
 */
#include "core/gbk.h"
#include "core/goalsview.h"
#include "core/jobscope.h"
#include "core/navigation.h"
#include "support/control.h"
#include "ui/mainwindow.h"
#include "ui/statusbar.h"
#include "ui/tabcontrol.h"
#include "ui/widgetoutput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace tavrel {
namespace {

class OutputTest : public ::testing::Test {
protected:
    // The time source reads now at each call, so a test changes the stamp of later lines by
    // assigning to now. The output is declared after the window it points to and is therefore
    // destroyed before it.
    OutputTest() : output([this] { return now; }) { output.setWindow(&window); }

    QString scene() { return sceneBox()->toPlainText(); }
    QString log() { return logBox()->toPlainText(); }
    QPlainTextEdit* sceneBox() { return test::control<QPlainTextEdit>(window, "编辑框4"); }
    QPlainTextEdit* logBox() { return test::control<QPlainTextEdit>(window, "编辑框3"); }
    StatusBar* statusBar() { return test::control<StatusBar>(window, "状态条1"); }
    void showLogPage() { test::control<TabControl>(window, "高级选择夹1")->setCurrentIndex(11); }

    QTime now{9, 5, 7};
    Navigation navigation;
    GoalsView goals;
    MainWindow window{navigation, goals};
    WidgetOutput output;
};

TEST(RunLogLine, TimeWithoutLeadingZerosAndFullWidthColons)
{
    // Hours, minutes and seconds are written without padding, so 09:05:07 becomes 9：5：7. The line
    // ends in \r\n, which the boxes show as a single line break in the tests below.
    EXPECT_EQ(runLogLine(QTime(9, 5, 7), gbk("已经停止")), gbk("9：5：7：已经停止") + "\r\n");
    EXPECT_EQ(runLogLine(QTime(0, 0, 0), ""), gbk("0：0：0：") + "\r\n");
    EXPECT_EQ(runLogTimeText(QTime(23, 59, 10)), gbk("23：59：10"));
}

TEST_F(OutputTest, AppendRunLogWritesSceneLineAndTimeStampedLogLine)
{
    output.appendRunLog(gbk("已经停止"));
    EXPECT_EQ(scene(), QStringLiteral("已经停止\n"));
    EXPECT_EQ(log(), QStringLiteral("9：5：7：已经停止\n"));

    now = QTime(14, 30, 0);
    output.appendRunLog("");
    EXPECT_EQ(scene(), QStringLiteral("已经停止\n\n"));
    EXPECT_EQ(log(), QStringLiteral("9：5：7：已经停止\n14：30：0：\n"));
}

TEST_F(OutputTest, SceneReplacementKeepsTheRunLog)
{
    output.appendRunLog("a");
    output.appendRunLog("b");
    // The replacement text brings its own line end; the next appended line starts on a new line
    // because of it.
    output.replaceSceneText(gbk("到达 新地图") + "\r\n");
    output.appendRunLog("c");
    EXPECT_EQ(scene(), QStringLiteral("到达 新地图\nc\n"));
    EXPECT_EQ(log(), QStringLiteral("9：5：7：a\n9：5：7：b\n9：5：7：c\n"));
}

TEST_F(OutputTest, StatusAndDurationGoToTheirParts)
{
    output.showStatus(gbk("正在战斗"));
    output.showDuration(gbk("1时5分"));
    EXPECT_EQ(statusBar()->partText(0), QStringLiteral("Tavrel："));
    EXPECT_EQ(statusBar()->partText(1), QStringLiteral("正在战斗"));
    EXPECT_EQ(statusBar()->partText(2), QStringLiteral("1时5分"));
    output.showStatus("");
    EXPECT_EQ(statusBar()->partText(1), QString());
}

TEST_F(OutputTest, NewestLineIsScrolledIntoView)
{
    showLogPage();
    window.show();
    // 200 lines are far more than the box can show, so it has to scroll for the newest one to be
    // seen.
    for (int i = 0; i < 200; ++i) {
        output.appendRunLog("line " + std::to_string(i));
    }
    QApplication::processEvents();
    auto* box = logBox();
    EXPECT_GT(box->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(box->textCursor().atEnd());
    // The caret, after the newest line, lies inside the visible part of the box.
    EXPECT_TRUE(box->viewport()->rect().contains(box->cursorRect()));
}

TEST_F(OutputTest, PlayersCaretOrSelectionDoesNotDisturbTheAppend)
{
    output.appendRunLog("first");
    output.appendRunLog("second");
    for (auto* box : {logBox(), sceneBox()}) {
        QTextCursor selection(box->document());
        // Two steps because the anchor stays where the first one ends: anchor at the end, caret at
        // the start. Text inserted at the box's own cursor would then replace everything, which is
        // what the append must avoid.
        selection.movePosition(QTextCursor::End);
        selection.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor); // everything, caret at start
        box->setTextCursor(selection);
    }
    output.appendRunLog("third");
    for (auto* box : {logBox(), sceneBox()}) {
        QTextCursor selection(box->document());
        // A new cursor starts at position 0, so one step gives the opposite case, with the anchor
        // at the start and the caret at the end.
        selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor); // everything, caret at end
        box->setTextCursor(selection);
    }
    output.appendRunLog("fourth");
    EXPECT_EQ(scene(), QStringLiteral("first\nsecond\nthird\nfourth\n"));
    EXPECT_EQ(log(), QStringLiteral("9：5：7：first\n9：5：7：second\n9：5：7：third\n9：5：7：fourth\n"));
}

TEST_F(OutputTest, BothBoxesKeepTheirNewestLinesOnly)
{
    constexpr int kKept = MainWindow::kKeptLines;
    const auto line = [](int i) { return "line " + std::to_string(i); };
    const auto newest = [&](int first, int last, const QString& prefix) {
        QStringList lines;
        for (int i = first; i <= last; ++i) {
            lines << prefix + QString::fromStdString(line(i));
        }
        return lines.join('\n') + '\n';
    };
    // One line at a time, as the UI thread logs.
    for (int i = 0; i < kKept + 37; ++i) {
        output.appendRunLog(line(i));
    }
    EXPECT_EQ(log(), newest(37, kKept + 36, QStringLiteral("9：5：7：")));
    EXPECT_EQ(scene(), newest(37, kKept + 36, QString()));
    for (auto* box : {logBox(), sceneBox()}) {
        EXPECT_TRUE(box->textCursor().atEnd());
    }

    // A whole batch from another thread lands in one insertion and is cut back the same way.
    std::thread([&] {
        for (int i = kKept + 37; i < 3 * kKept; ++i) {
            output.appendRunLog(line(i));
        }
    }).join();
    // The lines from the thread are put in here, on the UI thread. Of all lines up to 3 * kKept -
    // 1, the last kKept remain, so the first one kept is 2 * kKept.
    QApplication::processEvents();
    EXPECT_EQ(log(), newest(2 * kKept, 3 * kKept - 1, QStringLiteral("9：5：7：")));
    EXPECT_EQ(scene(), newest(2 * kKept, 3 * kKept - 1, QString()));
    // The newest line is in view of the full log.
    showLogPage();
    window.show();
    output.appendRunLog(line(3 * kKept));
    QApplication::processEvents();
    EXPECT_EQ(logBox()->verticalScrollBar()->value(), logBox()->verticalScrollBar()->maximum());
    EXPECT_TRUE(logBox()->viewport()->rect().contains(logBox()->cursorRect()));

    // A map change starts the full scene box over; the run log keeps its lines.
    output.replaceSceneText(gbk("到达 新地图") + "\r\n");
    output.appendRunLog("after");
    EXPECT_EQ(scene(), QStringLiteral("到达 新地图\nafter\n"));
    // The log has taken two more lines since the batch, number 3 * kKept and "after", so its two
    // oldest are gone and it now begins at 2 * kKept + 2.
    EXPECT_EQ(log(), newest(2 * kKept + 2, 3 * kKept, QStringLiteral("9：5：7：")) + "9：5：7：after\n");
}

TEST_F(OutputTest, ASelectionInAFullBoxIsNotTypedOver)
{
    for (int i = 0; i < MainWindow::kKeptLines; ++i) {
        output.appendRunLog("old " + std::to_string(i));
    }
    // The player selects the newest line; the oldest lines drop off while the selection stands.
    auto* box = logBox();
    QTextCursor selection(box->document());
    // The text ends with a line break, so End lies in an empty last block. The newest line is the
    // block before it, selected from its start to its end.
    selection.movePosition(QTextCursor::End);
    selection.movePosition(QTextCursor::PreviousBlock);
    selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    box->setTextCursor(selection);
    ASSERT_EQ(box->textCursor().selectedText(), QStringLiteral("9：5：7：old 4999"));
    output.appendRunLog("new 1");
    output.appendRunLog("new 2");
    // Two new lines push out exactly two old ones, 0 and 1. The selected line must still be there
    // in full, followed by the new ones.
    EXPECT_TRUE(log().startsWith(QStringLiteral("9：5：7：old 2\n")));
    EXPECT_TRUE(log().endsWith(QStringLiteral("9：5：7：old 4999\n9：5：7：new 1\n9：5：7：new 2\n")));
    EXPECT_TRUE(box->textCursor().atEnd());
}

TEST_F(OutputTest, WorkBeforeAWindowIsAttachedWaitsForIt)
{
    WidgetOutput early([this] { return now; });
    early.appendRunLog("x");
    early.showStatus("s");
    MainWindow other(navigation, goals);
    // Attaching the window applies the waiting calls straight away; the checks below run without
    // the event loop.
    early.setWindow(&other);
    EXPECT_EQ(test::control<QPlainTextEdit>(other, "编辑框3")->toPlainText(), QStringLiteral("9：5：7：x\n"));
    EXPECT_EQ(test::control<StatusBar>(other, "状态条1")->partText(1), QStringLiteral("s"));
}

TEST_F(OutputTest, CallsFromManyThreadsArriveWholeAndInEachThreadsOrder)
{
    // 6 * 400 = 2400 lines, which is under the number the boxes keep, so none may be missing at
    // the end.
    constexpr int kThreads = 6;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i) {
                // The long tail of x makes a line that was cut or mixed with another one show up
                // in the check for its ending.
                output.appendRunLog("t" + std::to_string(t) + "-" + std::to_string(i) + std::string(40, 'x'));
                output.showStatus("status " + std::to_string(t));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    QApplication::processEvents();

    const QStringList sceneLines = scene().split('\n', Qt::SkipEmptyParts);
    const QStringList logLines = log().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(sceneLines.size(), kThreads * kLines);
    ASSERT_EQ(logLines.size(), kThreads * kLines);
    std::map<int, int> nextScene;
    std::map<int, int> nextLog;
    const QString tail(40, 'x');
    for (int i = 0; i < sceneLines.size(); ++i) {
        // Scene and log receive the calls in the same order.
        EXPECT_EQ(logLines[i], QStringLiteral("9：5：7：") + sceneLines[i]);
        const QString& line = sceneLines[i];
        ASSERT_TRUE(line.startsWith('t') && line.endsWith(tail)) << qPrintable(line);
        const QStringList ids = line.chopped(tail.size()).mid(1).split('-');
        ASSERT_EQ(ids.size(), 2) << qPrintable(line);
        const int thread = ids[0].toInt();
        // The map starts each thread at 0 and counts up by one, so a lost, repeated or swapped
        // line fails here. The order between different threads is left open.
        EXPECT_EQ(ids[1].toInt(), nextScene[thread]++) << qPrintable(line);
    }
    // Any of the threads may have written last, so only the start of the text is certain.
    EXPECT_TRUE(statusBar()->partText(1).startsWith("status "));
}

TEST_F(OutputTest, MessageWaitsForOkAndUsesDefaultCaption)
{
    RealClock clock;
    JobScope jobs(clock);
    bool done = false;
    // The lambda is a coroutine that uses its captures after it resumes, so it is kept in a named
    // variable that outlives the wait. The strings are taken by value because they have to last
    // across the suspension.
    auto show = [&](std::string text, std::string caption) -> QCoro::Task<> {
        co_await output.message(std::move(text), std::move(caption));
        done = true;
    };
    for (const auto& [caption, expected] : std::vector<std::pair<std::string, QString>>{
             {"", QStringLiteral("信息：")}, {gbk("提示"), QStringLiteral("提示")}}) {
        done = false;
        jobs.run(show(gbk("当前时间奇林还未开启或您的网络不稳定,"), caption));
        QApplication::processEvents();
        // The box is open and the coroutine is suspended in message(), so the line after co_await
        // has not run.
        EXPECT_FALSE(done);
        QMessageBox* box = nullptr;
        // The box is not returned to the caller, so it is looked up among the top-level windows.
        // The visibility check passes over a closed box that may remain from the previous round.
        for (auto* w : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<QMessageBox*>(w); candidate && candidate->isVisible()) {
                box = candidate;
            }
        }
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), expected);
        EXPECT_EQ(box->text(), QStringLiteral("当前时间奇林还未开启或您的网络不稳定,"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButton(box->buttons()[0]), QMessageBox::Ok);
        box->buttons()[0]->click();
        QApplication::processEvents();
        EXPECT_TRUE(done);
    }
}

} // namespace
} // namespace tavrel
