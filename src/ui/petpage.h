#pragma once

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QWidget;

namespace tavrel {

class PetRoster;
class PictureBox;

// Page 2 "宠物信息": the selected pet (图片框 and its details, 首选 and 入库) over the strip of six
// pets. Builds its controls on the tab's page, whose children they stay, and binds them.
class PetPage {
public:
    explicit PetPage(QWidget* page);

    void bindPets(PetRoster& roster, std::function<void()> makeFirst, std::function<void()> store);

private:
    PictureBox* m_图片框;
    QPushButton* m_按钮5;
    QPushButton* m_按钮6;
    QLabel* m_宠物_宠物名称;
    QLabel* m_宠物_宠物性别;
    QLabel* m_宠物_序号;
    QLabel* m_宠物_等级;
    QLabel* m_宠物_经验;
    std::array<QLabel*, 4> m_skillNames{}; // 宠物_技能_名称1 … 4
    std::array<QLabel*, 4> m_skillPP{};    // 宠物_技能_PP1 … 4
    // The strip, slot 1 first: 图片框2 … 图片框7, 宠物昵称_1 … 6, 宠物等级_1 … 6.
    std::array<PictureBox*, 6> m_slotPictures{};
    std::array<QLabel*, 6> m_slotNames{};
    std::array<QLabel*, 6> m_slotLevels{};
};

} // namespace tavrel
