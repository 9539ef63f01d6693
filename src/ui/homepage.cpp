/*
 * Builds the home page and links its scene text, chat line, map panel and reconnect button to the
 * objects and callbacks handed in. The constructor only creates the controls; each bind method
 * then connects one source, and the scene's text arrives through clearScene and appendToScene.
 * Clicks on the scene take another way: an event filter catches them and passes their position to
 * the stored callback.
 */
#include "ui/homepage.h"

#include "automation/travel.h"
#include "core/gbk.h"
#include "core/observable.h"
#include "protocol/mapposition.h"
#include "ui/bind.h"
#include "ui/controlfactory.h"
#include "ui/rollupmenu.h"
#include "ui/runningtext.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tavrel {

HomePage::HomePage(QWidget* page)
{
    QGroupBox* 分组框7 = group(page, "分组框7", {5, -5, 544, 352});
    m_编辑框4 = make<QPlainTextEdit>(分组框7, "编辑框4", {36, 20, 480, 278});
    m_编辑框4->setReadOnly(true);
    m_编辑框4->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_编辑框4->setLineWidth(1);
    m_编辑框4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_编辑框4->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Read-only stops the player's typing, not the document's undo history, which would go on
    // recording appended text.
    m_编辑框4->document()->setUndoRedoEnabled(false);
    keepNewestLines(m_编辑框4, kKeptTextLines);
    // Mouse presses on the text are delivered to the viewport, not to the box around it, so the
    // filter has to sit there.
    m_编辑框4->viewport()->installEventFilter(this);
    QGroupBox* 分组框19 = group(分组框7, "分组框19", {24, 302, 516, 48});
    m_编辑框1 = make<QLineEdit>(分组框19, "编辑框1", {11, 15, 456, 24});
    m_按钮2 = button(分组框19, "按钮2", {472, 15, 24, 24}, "ok");

    m_分组框4 = group(page, "分组框4", {806, -3, 544, 352});
    m_分组框4->hide();
    m_分组框4->setAutoFillBackground(true); // covers the scene panel when shown
    m_jlscd2 = menu(m_分组框4, "jlscd2", {1, 6, 91, 300});
    m_jlscd3 = menu(m_分组框4, "jlscd3", {92, 6, 91, 300});
    m_jlscd4 = menu(m_分组框4, "jlscd4", {232, 6, 239, 300});
    // Sixteen blank entries, the last one chosen, until the map table is loaded.
    for (RollUpMenu* column : {m_jlscd2, m_jlscd3, m_jlscd4}) {
        column->setEntries(QStringList(16, QString()));
        column->setSelection(15);
    }
    label(m_分组框4, "标签6", {31, 310, 112, 32}, "世界地图");
    label(m_分组框4, "标签7", {296, 310, 112, 32}, "区域地图");

    QGroupBox* 分组框2 = group(page, "分组框2", {552, 298, 61, 48}, "服务器");
    label(分组框2, "标签5", {9, 19, 44, 24}, "2238");
    QGroupBox* 分组框3 = group(page, "分组框3", {553, 9, 236, 48}, "当前地图");
    m_标签1 = label(分组框3, "标签1", {8, 16, 208, 24}, "正在进入到游戏...");
    m_按钮1 = button(page, "按钮1", {717, 308, 70, 28}, "打开地图");
    m_reconnectButton = button(page, "reconnectButton", {617, 308, 96, 28}, "立即重连");
    m_reconnectButton->hide(); // shown while the connection is lost
}

void HomePage::placeMapPanel()
{
    // Only x changes, from 806 to 6; y stays at -3.
    m_分组框4->move(6, m_分组框4->y());
}

void HomePage::bindMapPosition(const MapPosition& position)
{
    // An unknown position changes nothing, so the label keeps its starting text or the last known
    // name.
    const auto render = [label = m_标签1, &position] {
        if (position.isKnown()) {
            renderText(label, position.name());
        }
    };
    // Rendered once by hand, as the signal reports only later changes.
    render();
    connect(&position, &MapPosition::changed, m_标签1, render);
}

void HomePage::bindChat(std::function<bool(const std::string& text)> say)
{
    // The line is cleared only if say returns true; otherwise the text stays for another try. An
    // empty line is passed on too. Each connection below holds its own copy of say, so state kept
    // by value inside it is not shared between Enter and the button.
    const auto submit = [line = m_编辑框1, say = std::move(say)] {
        if (say(fromQString(line->text()))) {
            line->clear();
        }
    };
    connect(m_编辑框1, &QLineEdit::returnPressed, m_编辑框1, submit);
    connect(m_按钮2, &QPushButton::clicked, m_编辑框1, submit);
}

void HomePage::bindSceneClicks(std::function<void(int x, int y)> clicked)
{
    // A second call replaces the callback, whereas a second bindChat or bindReconnect would add
    // another connection.
    m_sceneClicked = std::move(clicked);
}

void HomePage::bindReconnect(const Value<bool>& offered, std::function<void()> clicked)
{
    bindValue(offered, static_cast<QWidget*>(m_reconnectButton), renderVisible);
    connect(m_reconnectButton, &QPushButton::clicked, m_reconnectButton, [clicked = std::move(clicked)] { clicked(); });
}

void HomePage::bindMapPanel(Travel& travel)
{
    bindValue(travel.mapPanelOpen(), static_cast<QWidget*>(m_分组框4), renderVisible);
    bindValue(travel.mapPanelOpen(), static_cast<QAbstractButton*>(m_按钮1), [](QAbstractButton* button, bool open) {
        button->setText(open ? QStringLiteral("关闭地图") : QStringLiteral("打开地图"));
    });
    // The click only toggles the state in travel; the panel and the button's text follow from
    // mapPanelOpen(), so they also agree when something else changes it. travel is captured by
    // reference and must outlive the button.
    connect(m_按钮1, &QPushButton::clicked, m_按钮1, [&travel] { travel.toggleMapPanel(); });
    bindMenu(travel.regionColumn(0), m_jlscd2);
    bindMenu(travel.regionColumn(1), m_jlscd3);
    bindMenu(travel.mapList(), m_jlscd4);
}

void HomePage::clearScene()
{
    m_编辑框4->clear();
}

void HomePage::appendToScene(const QString& text)
{
    appendAtEnd(m_编辑框4, text);
}

bool HomePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_编辑框4->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            // The position is relative to the viewport, and mapTo adds the viewport's place inside
            // the box: with the one-pixel frame, (10, 20) becomes (11, 21).
            const QPoint offset = m_编辑框4->viewport()->mapTo(m_编辑框4, press->position().toPoint());
            // Calling an empty std::function throws, and a press can come before bindSceneClicks.
            if (m_sceneClicked) {
                m_sceneClicked(offset.x(), offset.y());
            }
        }
    }
    // The base returns false, so the press still reaches the text box after the callback.
    return QObject::eventFilter(watched, event);
}

} // namespace tavrel
