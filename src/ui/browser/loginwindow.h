#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QWebEngineView;

namespace tavrel {

struct SignInView;

// The start window: the sign-in page in the embedded browser and the two version labels.
class LoginWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoginWindow(SignInView& view, QWidget* parent = nullptr);

    QGroupBox* 分组框1;
    QGroupBox* 分组框3;
    QGroupBox* 分组框4;
    QLabel* 标签1;
    QLabel* 标签_版本1;
    QLabel* 标签_版本2;
    QGroupBox* 分组框2;
    // The sign-in page. Its page's profile holds the cookie store the sign-in leaves behind.
    QWebEngineView* 互联网浏览器1;

signals:
    // The player closes the window.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace tavrel
