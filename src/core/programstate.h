#pragma once

#include "core/config.h"
#include "core/goalsview.h"
#include "core/observable.h"
#include "core/versionedtext.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// A species number padded to three digits ("007"); empty for 0, no pet.
std::string speciesText(std::uint16_t species);

struct PetSkill {
    std::optional<std::uint16_t> id; // none when the pet list ends before it
    std::uint8_t pp = 0;
    std::string name;

    bool operator==(const PetSkill&) const = default;
};

// One pet of the pet list. Numbers stay numbers; the texts the pages show are made from them.
struct PetSlot {
    std::uint16_t species = 0; // 0: no pet
    std::string name;
    std::uint8_t level = 0;
    std::uint32_t exp = 0;
    bool male = false;
    std::uint16_t stripMax = 0;
    std::uint16_t stripValue = 0;
    std::uint8_t skillCount = 0; // the record's digit; only 2, 3 and 4 lengthen the record
    std::array<PetSkill, 4> skills;
    std::int64_t nextLevelExp = 0; // 0: the level has no threshold (100, and the table's gaps)
    std::int64_t expToGo = 0;
    std::string icon; // JPEG bytes, empty when there is no picture

    std::string speciesText() const { return tavrel::speciesText(species); }
    // "♂公♂" or "♀母♀".
    std::string genderText() const;
    // expToGo "\" nextLevelExp, both empty without a threshold.
    std::string progressText() const;
    // expToGo "/" nextLevelExp, both empty without a threshold (宠物_经验).
    std::string experienceText() const;
    // level "|" stripValue "/" stripMax (宠物等级_1 … _6).
    std::string stripText() const;

    bool operator==(const PetSlot&) const = default;
};

// Picture-box border styles.
inline constexpr int kBorderFramed = 4;
inline constexpr int kBorderSingle = 5;

// What the player does in MainWindow, raised by the UI and handled by logic.
class ViewEvents : public QObject {
    Q_OBJECT
signals:
    void makeFirstClicked(); // 按钮5
    void storeClicked();     // 按钮6
    // Left button down on the picture of pet slot 1..6 (图片框2 … 图片框7).
    void petPicturePressed(int slot);
};

// Everything the windows show that logic writes: one member per control, named as the control.
// Texts are GBK. The UI renders these and forwards the player's input as calls.
struct ViewState {
    ViewState();

    // LoginWindow
    Value<std::string> 标签_版本1;
    Value<std::string> 标签_版本2;
    Value<bool> browserVisible{true};

    // MainWindow frame
    MenuState jlscd1;
    Value<bool> jlscd1Enabled{true};
    Value<int> currentPage{0};

    ViewEvents events;

    // Page 0

    // Page 2
    Value<std::string> 图片框; // picture of the selected pet (JPEG bytes)
    Value<std::string> 宠物_宠物名称;
    Value<std::string> 宠物_宠物性别;
    Value<std::string> 宠物_序号;
    Value<std::string> 宠物_等级;
    Value<std::string> 宠物_经验;
    std::array<Value<std::string>, 4> 宠物_技能_名称;
    std::array<Value<std::string>, 4> 宠物_技能_PP;
    std::array<Value<std::string>, 6> slotPicture; // 图片框2 … 图片框7
    std::array<Value<int>, 6> slotBorder;          // border style of 图片框2 … 图片框7
    std::array<Value<std::string>, 6> 宠物昵称;    // 宠物昵称_1 … _6
    std::array<Value<std::string>, 6> 宠物等级;    // 宠物等级_1 … _6
    Value<bool> 按钮5Enabled{false};

    // Page 3
    MenuState 组件_列表_学分;
    Value<std::string> 累计_奇林贝;
    Value<std::string> 累计_学分;
    Value<std::string> 累计_体能;
    Value<std::string> 累计_智慧;
    Value<std::string> 累计_魅力;
    Value<int> 进度条1Maximum{100};
    Value<int> 进度条1Position{0};

    // Page 4
    MenuState 组件_列表_野怪;
    MenuState 组件_列表_模式;
    MenuState 组件_列表_回血;
    MenuState 组件_列表_技能;

    // Page 5
    MenuState 组件_高速_代刷;

    // Page 9: the goals
    GoalsView goals;
};

// Every program-wide variable, created at start and handed to each subsystem. Plain values are
// written by one subsystem at a fixed point of the flow and read by others.
struct ProgramState {
    Config config;

    // Start-up and sign-in
    std::string currentVersion;
    std::string downloadAddress;

    // Protocol

    // Character, pets and the scene
    std::array<PetSlot, 6> petSlots;
    int selectedPetSlot = 0;

    ViewState view;
};

} // namespace tavrel
