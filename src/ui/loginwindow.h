#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;

#ifdef TAVREL_HAS_WEBENGINE
#include <QWebEngineView>
#endif

namespace tavrel {

struct ViewState;

#ifdef TAVREL_HAS_WEBENGINE
using BrowserView = QWebEngineView;
#else
using BrowserView = QWidget; // builds without the web engine get an empty stand-in
#endif

// The start window: the sign-in page in the embedded browser and the two version labels.
class LoginWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoginWindow(ViewState& view, QWidget* parent = nullptr);

    QGroupBox* 分组框1;
    QGroupBox* 分组框3;
    QGroupBox* 分组框4;
    QLabel* 标签1;
    QLabel* 标签_版本1;
    QLabel* 标签_版本2;
    QGroupBox* 分组框2;
    // The sign-in page. Its page's profile holds the cookie store the sign-in leaves behind.
    BrowserView* 互联网浏览器1;

signals:
    // The player closes the window.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace tavrel
