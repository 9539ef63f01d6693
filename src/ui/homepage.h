#pragma once

#include <QObject>

#include <functional>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavrel {

class MapPosition;
class RollUpMenu;
class Travel;
template <class T> class Value;

// Page 0 "首页": the scene box 编辑框4 with the chat line below it, the map panel 分组框4, the
// server, the current map, 按钮1 and 立即重连. Builds its controls on the tab's page, whose children
// they stay, and binds them; it is no widget itself.
class HomePage : public QObject {
    Q_OBJECT
public:
    explicit HomePage(QWidget* page);

    void bindMapPosition(const MapPosition& position);
    void bindChat(std::function<bool(const std::string& text)> say);
    void bindSceneClicks(std::function<void(int x, int y)> clicked);
    void bindReconnect(const Value<bool>& offered, std::function<void()> clicked);
    void bindMapPanel(Travel& travel);
    // The map panel is built beside the page and moved to its place as the window is laid out.
    void placeMapPanel();

    void clearScene();
    void appendToScene(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* m_编辑框4;
    QLineEdit* m_编辑框1;
    QPushButton* m_按钮2;
    QGroupBox* m_分组框4;
    RollUpMenu* m_jlscd2;
    RollUpMenu* m_jlscd3;
    RollUpMenu* m_jlscd4;
    QLabel* m_标签1;
    QPushButton* m_按钮1;
    QPushButton* m_reconnectButton; // "立即重连", while the connection is lost
    std::function<void(int x, int y)> m_sceneClicked;
};

} // namespace tavrel
