// Tests reach a window's controls by their object names, as the player would name them.
#include "support/control.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Checks the two lookups the UI tests rely on, against small widget trees built with named().
// findControl is expected to return null when kind and name don't single out one widget; control
// is expected to record a failure at the caller's line and throw MissingControl. Widgets made by
// named() belong to their parent, so they go away with the window on the stack.
template <class W> W* named(QWidget* parent, const char* name)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

TEST(Control, FindsTheOneControlOfItsKindAndNameAtAnyDepth)
{
    QWidget window;
    auto* group = named<QGroupBox>(&window, "分组框_1");
    auto* button = named<QPushButton>(group, "按钮3");
    EXPECT_EQ(test::control<QGroupBox>(window, "分组框_1"), group);
    EXPECT_EQ(test::control<QPushButton>(window, "按钮3"), button);
    // A base class counts as a matching kind.
    EXPECT_EQ(test::control<QWidget>(window, "按钮3"), button);
    // The name alone is not enough: the kind must match too, and the name must be the only one.
    EXPECT_EQ(test::findControl<QLabel>(window, "按钮3"), nullptr);
    // The first 按钮3 sits inside the group and this one directly in the window; depth doesn't
    // settle the tie.
    named<QPushButton>(&window, "按钮3");
    EXPECT_EQ(test::findControl<QPushButton>(window, "按钮3"), nullptr);
}

TEST(Control, AMissingControlFailsTheTestAtTheCallersLineAndEndsIt)
{
    QWidget window;
    named<QLabel>(&window, "按钮3");
    ::testing::TestPartResultArray failures;
    int line = 0;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        bool ended = false;
        try {
            // Holds only while the lookup stays on the very next line.
            line = __LINE__ + 1;
            test::control<QPushButton>(window, "按钮3")->click();
        } catch (const test::MissingControl&) {
            ended = true;
        }
        EXPECT_TRUE(ended);
    }
    ASSERT_EQ(failures.size(), 1);
    const ::testing::TestPartResult& failure = failures.GetTestPartResult(0);
    // The recorded failure is nonfatal; the exception is what ends the test.
    EXPECT_TRUE(failure.nonfatally_failed());
    EXPECT_STREQ(failure.file_name(), __FILE__);
    EXPECT_EQ(failure.line_number(), line);
    EXPECT_THAT(failure.message(), ::testing::HasSubstr("\"按钮3\" of kind QPushButton"));
    EXPECT_THAT(failure.message(), ::testing::HasSubstr("so named: QLabel"));
}

} // namespace
} // namespace tavrel
