/*
 * Builds the pet tab's controls and keeps them in step with a PetRoster. The constructor only lays
 * out empty controls; bindPets() then ties them to the roster's signals, so it needs the controls
 * in place. Data flows one way, from the roster through a getter lambda into a render function.
 * Input goes back as select() for a press on a strip picture, or through the two callbacks for the
 * buttons. The details follow the selection, while the strip follows the list, its icons and its
 * frames.
 */
#include "ui/petpage.h"

#include "protocol/petroster.h"
#include "ui/bind.h"
#include "ui/controlfactory.h"
#include "ui/picturebox.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <string>
#include <utility>

namespace tavrel {

namespace {

// Left edges of the six strip slots inside 分组框21. Each slot is 88 pixels wide, so slot 1 covers 32
// to 119 and slot 2 starts at 162.
constexpr std::array<int, 6> kSlotLeft{32, 162, 296, 426, 560, 696};

// Bytes that are no readable picture give a null image, which leaves the box showing only its
// border.
void renderPicture(PictureBox* box, const std::string& bytes)
{
    box->setImage(pictureImage(bytes));
}

} // namespace

PetPage::PetPage(QWidget* page)
{
    QGroupBox* 分组框21 = group(page, "分组框21", {-8, 0, 794, 339});
    m_图片框 = make<PictureBox>(分组框21, "图片框", {32, 16, 160, 160});
    m_按钮5 = button(分组框21, "按钮5", {32, 177, 48, 24}, "首选");
    m_按钮5->setEnabled(false); // until a pet other than the first is selected
    m_按钮6 = button(分组框21, "按钮6", {79, 177, 48, 24}, "入库");

    QGroupBox* 分组框28 = group(分组框21, "分组框28", {200, 28, 184, 40}, "宠物");
    m_宠物_宠物名称 = label(分组框28, "宠物_宠物名称", {16, 19, 152, 16});
    QGroupBox* 分组框27 = group(分组框21, "分组框27", {384, 28, 96, 40}, "性别");
    m_宠物_宠物性别 = label(分组框27, "宠物_宠物性别", {20, 18, 56, 16});
    QGroupBox* 分组框31 = group(分组框21, "分组框31", {200, 72, 136, 40}, "序号");
    m_宠物_序号 = label(分组框31, "宠物_序号", {36, 16, 64, 16});
    QGroupBox* 分组框30 = group(分组框21, "分组框30", {344, 72, 136, 40}, "等级");
    m_宠物_等级 = label(分组框30, "宠物_等级", {40, 16, 56, 16});
    QGroupBox* 分组框29 = group(分组框21, "分组框29", {200, 116, 280, 60}, "Exp");
    m_宠物_经验 = label(分组框29, "宠物_经验", {64, 28, 152, 16});

    QGroupBox* 分组框26 = group(分组框21, "分组框26", {480, 28, 304, 148}, "宠物技能");
    QGroupBox* 分组框25 = group(分组框26, "分组框25", {10, 22, 132, 50});
    QGroupBox* 分组框24 = group(分组框26, "分组框24", {160, 22, 132, 50});
    QGroupBox* 分组框23 = group(分组框26, "分组框23", {10, 80, 132, 50});
    QGroupBox* 分组框22 = group(分组框26, "分组框22", {160, 80, 132, 50});
    // The four skills run left to right, then down: 0 and 1 in the upper row (分组框25, 分组框24), 2 and
    // 3 in the lower (分组框23, 分组框22). bindPets() fills index s from skills[s], so this order
    // decides where a skill appears.
    m_skillNames[0] = label(分组框25, "宠物_技能_名称1", {4, 12, 120, 16});
    m_skillPP[0] = label(分组框25, "宠物_技能_PP1", {4, 29, 120, 16});
    m_skillNames[1] = label(分组框24, "宠物_技能_名称2", {4, 12, 120, 16});
    m_skillPP[1] = label(分组框24, "宠物_技能_PP2", {4, 29, 120, 16});
    m_skillNames[2] = label(分组框23, "宠物_技能_名称3", {4, 12, 120, 16});
    m_skillPP[2] = label(分组框23, "宠物_技能_PP3", {4, 29, 120, 16});
    m_skillNames[3] = label(分组框22, "宠物_技能_名称4", {4, 12, 120, 16});
    m_skillPP[3] = label(分组框22, "宠物_技能_PP4", {4, 29, 120, 16});

    static constexpr std::array<const char*, 6> kPictureNames{"图片框2", "图片框3", "图片框4",
                                                              "图片框5", "图片框6", "图片框7"};
    static constexpr std::array<const char*, 6> kNickNames{"宠物昵称_1", "宠物昵称_2", "宠物昵称_3",
                                                           "宠物昵称_4", "宠物昵称_5", "宠物昵称_6"};
    static constexpr std::array<const char*, 6> kLevelNames{"宠物等级_1", "宠物等级_2", "宠物等级_3",
                                                            "宠物等级_4", "宠物等级_5", "宠物等级_6"};
    for (std::size_t i = 0; i < 6; ++i) {
        const int x = kSlotLeft[i];
        m_slotPictures[i] = make<PictureBox>(分组框21, kPictureNames[i], {x, 200, 88, 88});
        // The same style bindPets() gives a slot that is not framed, so the strip looks right
        // before it is bound.
        m_slotPictures[i]->setBorderStyle(kBorderSingle);
        m_slotNames[i] = label(分组框21, kNickNames[i], {x, 287, 88, 16});
        m_slotLevels[i] = label(分组框21, kLevelNames[i], {x, 302, 88, 16});
    }
}

// The roster is captured by address and must outlive the controls, since a press calls select() on
// it. Call this once: a second call would connect the buttons again and run each callback twice
// per click.
void PetPage::bindPets(PetRoster& roster, std::function<void()> makeFirst, std::function<void()> store)
{
    PetRoster* owner = &roster;
    for (std::size_t i = 0; i < 6; ++i) {
        // strip() is indexed from 0, but isFramed() and select() take slots from 1: strip()[0] is
        // slot 1.
        const int slot = static_cast<int>(i) + 1;
        PictureBox* picture = m_slotPictures[i];
        const auto icon = [owner, i] { return owner->strip()[i].icon; };
        // Both signals re-read the same icon, so the picture follows whichever of them is raised.
        bindDerived(owner, &PetRoster::stripChanged, picture, icon, renderPicture);
        bindDerived(owner, &PetRoster::iconChanged, picture, icon, renderPicture);
        bindDerived(
            owner, &PetRoster::framesChanged, picture,
            [owner, slot] { return owner->isFramed(slot) ? kBorderFramed : kBorderSingle; },
            [](PictureBox* box, int style) { box->setBorderStyle(style); });
        bindDerived(
            owner, &PetRoster::stripChanged, m_slotNames[i], [owner, i] { return owner->strip()[i].name; }, renderText);
        bindDerived(
            owner, &PetRoster::stripChanged, m_slotLevels[i],
            [owner, i] { return owner->hasList() ? owner->strip()[i].stripText() : std::string(); }, renderText);
        QObject::connect(picture, &PictureBox::pressed, picture, [owner, slot] { owner->select(slot); });
    }

    // The details show nothing before the first selection.
    using Text = std::string (*)(const PetSlot&);
    // Wraps a getter so that it is not asked while the selected slot is 0. Without this the level
    // label would show a number even with no pet selected, as to_string() never gives empty text.
    const auto detail = [owner](Text text) {
        return [owner, text] { return owner->selectedSlot() == 0 ? std::string() : text(owner->selectedPet()); };
    };
    // No guard for slot 0 here, so selectedPet() must be callable with nothing selected.
    bindDerived(
        owner, &PetRoster::selectionChanged, m_图片框, [owner] { return owner->selectedPet().icon; }, renderPicture);
    // The lambdas capture nothing, which lets them convert to the plain function pointer Text and
    // share one array.
    const std::array<std::pair<QLabel*, Text>, 5> labels{{
        {m_宠物_宠物名称, [](const PetSlot& pet) { return pet.name; }},
        {m_宠物_宠物性别, [](const PetSlot& pet) { return pet.genderText(); }},
        {m_宠物_序号, [](const PetSlot& pet) { return pet.speciesText(); }},
        {m_宠物_等级, [](const PetSlot& pet) { return std::to_string(pet.level); }},
        {m_宠物_经验, [](const PetSlot& pet) { return pet.experienceText(); }},
    }};
    for (const auto& [label, text] : labels) {
        bindDerived(owner, &PetRoster::selectionChanged, label, detail(text), renderText);
    }
    for (std::size_t s = 0; s < 4; ++s) {
        const auto skill = [owner, s](auto field) {
            return [owner, s, field] {
                return owner->selectedSlot() == 0 ? std::string() : field(owner->selectedPet().skills[s]);
            };
        };
        bindDerived(owner, &PetRoster::selectionChanged, m_skillNames[s],
                    skill([](const PetSkill& skill) { return skill.name; }), renderText);
        bindDerived(owner, &PetRoster::selectionChanged, m_skillPP[s],
                    skill([](const PetSkill& skill) { return std::to_string(skill.pp); }), renderText);
    }
    // Slot 0 is no selection and slot 1 is already first, so only slots from 2 up enable the
    // button.
    bindDerived(
        owner, &PetRoster::selectionChanged, static_cast<QWidget*>(m_按钮5),
        [owner] { return owner->selectedSlot() >= 2; }, renderEnabled);
    // Both callbacks must hold a function, as calling an empty std::function throws. 按钮6 is not
    // disabled here, so store() can run with nothing selected.
    QObject::connect(m_按钮5, &QPushButton::clicked, m_按钮5, [makeFirst = std::move(makeFirst)] { makeFirst(); });
    QObject::connect(m_按钮6, &QPushButton::clicked, m_按钮6, [store = std::move(store)] { store(); });
}

} // namespace tavrel
