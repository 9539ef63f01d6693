/*
 * Pure checks of the two start decisions, with no clock, link or job involved. The battle check
 * gets the player's four list positions, the pets, the scene and the VIP flag, and answers with
 * either a refusal text or the complete start. The temple check does the same for a single menu.
 * Both answers are variants compared whole, so a wrong text and a wrong start fail alike.
 */
#include "automation/battlejob.h"
#include "automation/templejob.h"
#include "core/gbk.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <variant>
#include <vector>

namespace tavrel {
namespace {

// Rows are mode, monster, skill and heal as the player picks them; the last entry of each list is
// the blank one.
TEST(BattleStartCheck, RefusesTheFirstChoiceMissingOrGivesTheStart)
{
    std::array<PetSlot, 6> pets;
    // Slot 1 has three skills and a blank fourth, so skill row 3 is a refusal in solo mode but a
    // real skill (0x0122) in proxy mode, which reads slot 2.
    pets[0].skills = {PetSkill{0x0063, 30, gbk("火花")}, PetSkill{0x0064, 20, gbk("撞击")},
                      PetSkill{0x0065, 10, gbk("咆哮")}, PetSkill{}};
    pets[1].skills = {PetSkill{0x0120, 5, gbk("火焰喷发")}, PetSkill{0x012E, 5, gbk("烈焰冲锋")},
                      PetSkill{0x0121, 5, gbk("守护")}, PetSkill{0x0122, 5, gbk("怒吼")}};
    const WildMonster tree{0x00A1, gbk("树精")};
    const WildMonster rock{0x00A2, gbk("石怪")};
    Scene scene; // places 1 and 2
    scene.reportWildMonsters({tree, rock}, 2);
    Scene crowded; // and a fifth, which stands in the blank row of the monster list
    crowded.reportWildMonsters({tree, rock, {}, {}, {0x00A5, gbk("多余")}}, 5);

    struct Row {
        const char* what;
        int mode, monster, skill, heal;
        bool vip;
        std::variant<Refusal, BattleStart> expected;
        const Scene* in = nullptr; // the scene above unless given
    };
    const Refusal noMode{gbk("必须选择战斗模式")};
    const Refusal noMonster{gbk("必须选择个战斗对象")};
    const Refusal noSkill{gbk("必须选择一个技能")};
    const Refusal noHealing{gbk("必须选择战斗的回血")};
    // The rows fix the order of the checks: mode, monster, skill, healing. With nothing chosen the
    // mode is named, though all four are missing. The expected start holds translated values: list
    // positions 1, 1, 1, 1 give mode 2, the second monster, skill 0x012E of the second pet and
    // healing 2. For a VIP the healing is 0 and its choice is not examined.
    const std::vector<Row> rows = {
        {"nothing chosen", 2, 4, 4, 2, false, noMode},
        {"nothing chosen, VIP", 2, 4, 4, 2, true, noMode},
        {"mode only", 0, 4, 4, 2, false, noMonster},
        {"blank monster row with a fifth monster written into it", 0, 4, 0, 0, false, noMonster, &crowded},
        {"monster row without a monster", 0, 2, 0, 0, false, noMonster},
        {"mode and monster only", 0, 0, 4, 2, false, noSkill},
        {"skill row the pet has no skill in", 0, 0, 3, 0, false, noSkill},
        {"no healing", 1, 0, 0, 2, false, noHealing},
        {"solo with coins", 0, 0, 0, 0, false, BattleStart{1, tree, 0x0063, gbk("火花"), 1}},
        {"proxy at the hospital: the second pet's skill", 1, 1, 1, 1, false,
         BattleStart{2, rock, 0x012E, gbk("烈焰冲锋"), 2}},
        {"proxy's fourth skill", 1, 0, 3, 0, false, BattleStart{2, tree, 0x0122, gbk("怒吼"), 1}},
        {"VIP without a healing choice heals in place", 0, 1, 2, 2, true, BattleStart{1, rock, 0x0065, gbk("咆哮"), 0}},
        {"VIP heals in place whatever the choice", 0, 0, 0, 1, true, BattleStart{1, tree, 0x0063, gbk("火花"), 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Built anew for each row, so no selection carries over from the row before.
        BattleChoices choices;
        choices.mode.setSelection(row.mode);
        choices.monster.setSelection(row.monster);
        choices.skill.setSelection(row.skill);
        choices.heal.setSelection(row.heal);
        EXPECT_EQ(checkBattleStart(choices, pets, row.in != nullptr ? *row.in : scene, row.vip), row.expected);
    }
}

TEST(TempleStartCheck, GivesTheChosenTempleOrRefusesTheBlankEntry)
{
    // Two temples plus the blank entry, which is position 2 and the initial selection.
    MenuState choice(MenuState::entriesOf({"英雄神殿", "万神殿"}, true), 2);
    EXPECT_EQ(checkTempleStart(choice), (std::variant<Refusal, TempleStart>{Refusal{gbk("请选择代刷对象哟")}}));
    choice.setSelection(0);
    EXPECT_EQ(checkTempleStart(choice), (std::variant<Refusal, TempleStart>{TempleStart{&heroTemple()}}));
    choice.setSelection(1);
    EXPECT_EQ(checkTempleStart(choice), (std::variant<Refusal, TempleStart>{TempleStart{&pantheon()}}));
}

} // namespace
} // namespace tavrel
