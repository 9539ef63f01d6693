/*
 * Builds a fixed-size window of nested group boxes, labels and a web view. A SignInView drives two
 * of the labels and the browser's visibility through bindings that show the current values at
 * once. Closing is accepted and passed on as a signal, so the owner decides what follows.
 */
#include "ui/browser/loginwindow.h"

#include "core/signinview.h"
#include "ui/bind.h"
#include "ui/theme.h"
#include "ui/windowsizes.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QWebEngineView>

namespace tavrel {

namespace {

template <class W> W* make(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* label(QWidget* parent, const char* name, QRect rect)
{
    auto* widget = make<QLabel>(parent, name, rect.x(), rect.y(), rect.width(), rect.height());
    // Plain text keeps Qt from taking a text with tags in it for rich text.
    widget->setTextFormat(Qt::PlainText);
    return widget;
}

} // namespace

LoginWindow::LoginWindow(SignInView& view, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setFixedSize(clientSize(kLoginWindowSize));

    分组框1 = make<QGroupBox>(this, "分组框1", 0, -6, 799, 382);
    分组框3 = make<QGroupBox>(分组框1, "分组框3", 1, 0, 792, 158);
    分组框4 = make<QGroupBox>(分组框3, "分组框4", -1, -1, 264, 159);
    标签1 = label(分组框4, "标签1", {3, 7, 85, 24});
    标签1->setText(QStringLiteral("版本"));
    标签1->setFont(songTi(16));
    标签_版本1 = label(分组框4, "标签_版本1", {80, 55, 112, 24});
    标签_版本2 = label(分组框4, "标签_版本2", {80, 80, 112, 24});
    分组框2 = make<QGroupBox>(分组框1, "分组框2", 0, 158, 793, 223);
    // The group clips the larger browser: from x -16 to 813 in a width of 793, it loses 16 pixels
    // on the left and 20 on the right.
    互联网浏览器1 = make<QWebEngineView>(分组框2, "互联网浏览器1", -16, -8, 829, 376);

    bindValue(view.currentVersionLine, 标签_版本1, renderText);
    bindValue(view.latestVersionLine, 标签_版本2, renderText);
    bindValue(view.browserVisible, static_cast<QWidget*>(互联网浏览器1), renderVisible);
}

void LoginWindow::closeEvent(QCloseEvent* event)
{
    // Accepting hides the window; it is deleted only if Qt::WA_DeleteOnClose is set.
    event->accept();
    emit closeRequested();
}

} // namespace tavrel
