/*
 * Lays out a character sheet and keeps it in step with a Character. The constructor builds the
 * controls, and bindCharacter then connects them. Texts are computed from the character's details
 * and avatar pictures from its layers; both pass through bindDerived, which renders a control
 * again only when its own result differs from the one shown.
 */
#include "ui/characterpage.h"

#include "core/gbk.h"
#include "protocol/character.h"
#include "ui/animationbox.h"
#include "ui/bind.h"
#include "ui/controlfactory.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {

namespace {

void renderLayers(AnimationBox* box, const std::vector<std::string>& layers)
{
    // Nine large layers take longer to decode than one frame lasts: the box decodes them aside.
    box->showPictures(layers);
}

void renderLine(QLineEdit* line, const std::string& text)
{
    line->setText(toQString(text));
}

} // namespace

CharacterPage::CharacterPage(QWidget* page)
{
    QGroupBox* 分组框8 = group(page, "分组框8", {5, -5, 792, 352});
    m_组件_动画框 = make<AnimationBox>(分组框8, "组件_动画框", {24, 64, 260, 270});
    m_标签_人物_名称 = label(分组框8, "标签_人物_名称", {288, 16, 488, 96});
    // Changes a copy of the label's font, so everything but the size is kept. A pixel size does
    // not depend on the screen's resolution.
    QFont heading = m_标签_人物_名称->font();
    heading.setPixelSize(64);
    m_标签_人物_名称->setFont(heading);

    // Positions are relative to the parent: the line at (8, 16) in 分组框11, itself at (336, 128),
    // lies at (344, 144) in 分组框8.
    QGroupBox* 分组框11 = group(分组框8, "分组框11", {336, 128, 192, 48}, "姓名");
    QGroupBox* 分组框12 = group(分组框8, "分组框12", {336, 184, 192, 48}, "号码");
    QGroupBox* 分组框14 = group(分组框8, "分组框14", {336, 232, 192, 48}, "等级");
    QGroupBox* 分组框13 = group(分组框8, "分组框13", {336, 280, 192, 48}, "学分");
    QGroupBox* 分组框15 = group(分组框8, "分组框15", {536, 128, 192, 48}, "体能");
    QGroupBox* 分组框16 = group(分组框8, "分组框16", {536, 184, 192, 48}, "智慧");
    QGroupBox* 分组框17 = group(分组框8, "分组框17", {536, 232, 192, 48}, "魅力");
    QGroupBox* 分组框18 = group(分组框8, "分组框18", {536, 280, 192, 48}, "奇林贝");

    m_标签_人物_姓名 = make<QLineEdit>(分组框11, "标签_人物_姓名", {8, 16, 176, 24});
    m_标签_人物_姓名->setAlignment(Qt::AlignCenter);
    m_标签_人物_姓名->setFrame(false);
    m_标签_人物_号码 = label(分组框12, "标签_人物_号码", {8, 16, 168, 24});
    m_标签_人物_等级 = label(分组框14, "标签_人物_等级", {8, 16, 168, 24});
    m_标签_人物_学分 = label(分组框13, "标签_人物_学分", {8, 16, 168, 24});
    m_标签_人物_体能 = label(分组框15, "标签_人物_体能", {16, 16, 168, 24});
    m_标签_人物_智慧 = label(分组框16, "标签_人物_智慧", {8, 16, 168, 24});
    m_标签_人物_魅力 = label(分组框17, "标签_人物_魅力", {8, 16, 168, 24});
    m_标签_人物_奇林贝 = label(分组框18, "标签_人物_奇林贝", {8, 16, 168, 24});
}

void CharacterPage::bindCharacter(const Character& character)
{
    using Text = std::string (*)(const CharacterDetails&);
    const Character* owner = &character;
    // Makes the compute function for one control. It captures the pointer and the text function by
    // value, because the connection keeps it after bindCharacter returns. While the character has
    // no details every text is empty, so the labels are blank and do not show zeros.
    const auto detailText = [owner](Text text) {
        return [owner, text] { return owner->details() ? text(*owner->details()) : std::string(); };
    };
    // Lambdas without captures convert to the plain function pointer Text, which lets them share
    // one array. Credits of 30 and 100 are shown as "30/100".
    const std::array<std::pair<QLabel*, Text>, 8> labels{{
        {m_标签_人物_名称, [](const CharacterDetails& d) { return d.name; }},
        {m_标签_人物_号码, [](const CharacterDetails& d) { return std::to_string(d.account); }},
        {m_标签_人物_等级, [](const CharacterDetails& d) { return std::to_string(d.level); }},
        {m_标签_人物_学分,
         [](const CharacterDetails& d) { return std::to_string(d.credits[0]) + "/" + std::to_string(d.credits[1]); }},
        {m_标签_人物_体能, [](const CharacterDetails& d) { return std::to_string(d.stamina); }},
        {m_标签_人物_智慧, [](const CharacterDetails& d) { return std::to_string(d.wisdom); }},
        {m_标签_人物_魅力, [](const CharacterDetails& d) { return std::to_string(d.charm); }},
        {m_标签_人物_奇林贝, [](const CharacterDetails& d) { return std::to_string(d.coins); }},
    }};
    // Each label compares its own text: when the coins alone go from 10 to 12, detailsChanged runs
    // all eight computations but sets one label.
    for (const auto& [label, text] : labels) {
        bindDerived(owner, &Character::detailsChanged, label, detailText(text), renderText);
    }
    // The name line may be edited by the player; it shows the name again only when it changes.
    bindDerived(owner, &Character::detailsChanged, m_标签_人物_姓名,
                detailText([](const CharacterDetails& d) { return d.name; }), renderLine);
    // The encoded layers themselves are compared, so a signal that leaves them equal starts no new
    // decoding.
    bindDerived(
        owner, &Character::avatarLayersChanged, m_组件_动画框, [owner] { return owner->avatarLayers(); }, renderLayers);
}

} // namespace tavrel
