/*
 * Drives four widgets with simulated mouse events, direct calls and grabs of what they paint, then
 * compares signals, geometry and pixels. The buttons inside RollUpMenu are reached through
 * entries(), whose list the tests index by entry number. filled() makes one-colour pictures, so
 * one pixel tells which picture is visible. encodedPng() turns them into bytes for showPictures(),
 * whose result appears only after the event loop has run.
 */
#include "ui/animationbox.h"
#include "ui/picturebox.h"
#include "ui/rollupmenu.h"
#include "ui/statusbar.h"
#include "ui/tabcontrol.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

QImage filled(QSize size, QColor color)
{
    // The alpha channel lets a fill with Qt::transparent stay see-through, which the stacking test
    // needs.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Indexing by entry number holds only while the menu creates its buttons in entry order and has no
// other buttons among its descendants.
QList<QAbstractButton*> entries(RollUpMenu& menu)
{
    return menu.findChildren<QAbstractButton*>();
}

TEST(RollUpMenu, PickRaisesEntryPickedAndSelectionChangedOnlyWhenItMoves)
{
    RollUpMenu menu;
    menu.resize(90, 90);
    menu.setEntries({"a", "b", ""});
    // Set before the spies exist, so it is not counted and the click on entry 1 is a real move
    // from 2 to 1.
    menu.setSelection(2);
    QSignalSpy picked(&menu, &RollUpMenu::entryPicked);
    QSignalSpy changed(&menu, &RollUpMenu::selectionChanged);

    QTest::mouseClick(entries(menu)[1], Qt::LeftButton);
    EXPECT_EQ(menu.selection(), 1);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].toInt(), 1);
    EXPECT_EQ(changed.size(), 1);

    QTest::mouseClick(entries(menu)[1], Qt::LeftButton); // the same entry again
    EXPECT_EQ(picked.size(), 2);
    EXPECT_EQ(changed.size(), 1);
    // Exactly the selected entry looks pressed, also after clicking it twice.
    EXPECT_TRUE(entries(menu)[1]->isChecked());
    EXPECT_FALSE(entries(menu)[0]->isChecked());
    EXPECT_FALSE(entries(menu)[2]->isChecked());
}

TEST(RollUpMenu, EntryTextOutsideTheEntriesIsEmptyAndNotWritten)
{
    RollUpMenu menu;
    menu.setEntries({"a", "b"});
    menu.setEntryText(1, "B");
    // Two entries have the indexes 0 and 1. Writing to 2 or -1 must neither grow the list nor
    // touch another entry.
    menu.setEntryText(2, "C");
    menu.setEntryText(-1, "D");
    EXPECT_EQ(menu.entryText(1), "B");
    EXPECT_EQ(menu.entryText(2), "");
    EXPECT_EQ(menu.entryText(-1), "");
    EXPECT_EQ(menu.count(), 2);
}

TEST(RollUpMenu, EntriesShareTheHeightInOneColumn)
{
    RollUpMenu menu;
    menu.setEntries(QStringList(12, "x"));
    menu.resize(88, 358);
    // Qt holds back the resize event of a hidden widget until it is shown, so positions are read
    // only after this.
    menu.show();
    int top = 0;
    for (auto* entry : entries(menu)) {
        EXPECT_EQ(entry->x(), 0);
        EXPECT_EQ(entry->width(), 88);
        EXPECT_EQ(entry->y(), top);
        // 358 / 12 is 29 with 10 pixels left over, which must be spread among the entries. The
        // running top rules out gaps and overlaps.
        EXPECT_GE(entry->height(), 29);
        top += entry->height();
    }
    EXPECT_EQ(top, 358);
}

TEST(PictureBox, FramedAndSingleLineBordersLookDifferent)
{
    PictureBox box;
    box.resize(88, 88);
    box.setBorderStyle(4);
    const QImage framed = box.grab().toImage();
    box.setBorderStyle(5);
    const QImage single = box.grab().toImage();
    EXPECT_NE(framed, single);
    EXPECT_GT(box.contentsRect().width(), 0);
    // The framed border is thicker than the single line.
    box.setBorderStyle(4);
    // The contents begin where the border ends, so a larger left edge means a thicker border.
    const int framedInset = box.contentsRect().left();
    box.setBorderStyle(5);
    EXPECT_GT(framedInset, box.contentsRect().left());
}

TEST(PictureBox, LeftPressRaisesPressed)
{
    PictureBox box;
    box.resize(88, 88);
    QSignalSpy pressed(&box, &PictureBox::pressed);
    QTest::mousePress(&box, Qt::RightButton);
    EXPECT_EQ(pressed.size(), 0);
    QTest::mousePress(&box, Qt::LeftButton);
    EXPECT_EQ(pressed.size(), 1);
}

TEST(AnimationBox, LaterObjectsLieOnTopAndClearRemovesAll)
{
    AnimationBox box;
    box.resize(40, 40);
    box.addObject(filled({40, 40}, Qt::red));
    // Blue covers only the corner: (5, 5) shows the order, while (20, 20) shows red through the
    // transparent part.
    QImage top = filled({40, 40}, Qt::transparent);
    // The temporary painter ends with this statement, before the image is handed over.
    QPainter(&top).fillRect(0, 0, 10, 10, Qt::blue);
    box.addObject(top);
    EXPECT_EQ(box.objectCount(), 2);
    const QImage shot = box.grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(20, 20), QColor(Qt::red));
    box.clear();
    EXPECT_EQ(box.objectCount(), 0);
}

std::string encodedPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to derive it from.
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

TEST(AnimationBox, PicturesAreDecodedAsideAndShownTogetherAndTheLatestCallWins)
{
    AnimationBox box;
    box.resize(40, 40);
    box.addObject(filled({40, 40}, Qt::green));
    // The item that cannot be decoded keeps its place as a null picture, so the others keep their
    // indexes.
    box.showPictures({encodedPng(filled({40, 40}, Qt::red)), "not a picture", encodedPng(filled({8, 8}, Qt::blue))});
    // The old stack stays until the new one is complete.
    EXPECT_EQ(box.objectCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.objectCount() == 3; }, 5000));
    EXPECT_EQ(box.object(0).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(box.object(1).isNull());
    EXPECT_EQ(box.object(2).size(), QSize(8, 8));

    // Two calls in a row: only the second shows, whatever finishes first.
    box.showPictures({encodedPng(filled({40, 40}, Qt::yellow))});
    box.showPictures({encodedPng(filled({40, 40}, Qt::cyan)), encodedPng(filled({4, 4}, Qt::black))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.objectCount() == 2; }, 5000));
    // Gives a late result of the first call time to replace the stack wrongly.
    QTest::qWait(50);
    ASSERT_EQ(box.objectCount(), 2);
    EXPECT_EQ(box.object(0).pixelColor(0, 0), QColor(Qt::cyan));

    // A clear drops a decoding still under way.
    box.showPictures({encodedPng(filled({40, 40}, Qt::magenta))});
    box.clear();
    QTest::qWait(100);
    EXPECT_EQ(box.objectCount(), 0);
    box.showPictures({});
    EXPECT_EQ(box.objectCount(), 0);
}

TEST(StatusBar, ThreePartsOfFixedWidths)
{
    StatusBar bar;
    bar.resize(879, 20);
    bar.show();
    EXPECT_EQ(bar.partCount(), 3);
    EXPECT_EQ(bar.partRect(0), QRect(0, 0, 60, 20));
    // Each part starts where the previous one ends: 60, then 60 + 760 = 820. The last ends at 880,
    // past the bar's 879, so widths are not fitted to the bar.
    EXPECT_EQ(bar.partRect(1), QRect(60, 0, 760, 20));
    EXPECT_EQ(bar.partRect(2), QRect(820, 0, 60, 20));
    bar.setPartText(3, "ignored");
    EXPECT_EQ(bar.partText(3), "");
}

} // namespace
} // namespace tavrel
