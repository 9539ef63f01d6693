#include "fixture.h"

namespace tavrel::test {
namespace {

const std::string kPetList = "95270000000B0069";
const std::string kPetListBody = "000000000000000400000000";

class PetSlotActionsTest : public AutomationTest {
protected:
    std::vector<int> borders() const
    {
        std::vector<int> result;
        for (const auto& border : view.slotBorder) {
            result.push_back(border.get());
        }
        return result;
    }
};

TEST_F(PetSlotActionsTest, MakeFirstWithSlotFourSelected)
{
    state.selectedPetSlot = 4;
    view.slotBorder[3].set(kBorderFramed);
    emit view.events.makeFirstClicked();
    EXPECT_TRUE(shownPets.empty()); // not before the pet list request
    clock.runUntilIdle();
    EXPECT_EQ(
        link.timeline,
        Timeline().send("95270000000B000C", "00000000000000020401").pause(100).send(kPetList, kPetListBody).entries);
    EXPECT_EQ(shownPets, (std::vector<int>{1}));
    EXPECT_EQ(borders(), (std::vector<int>{4, 5, 5, 5, 5, 5}));
}

TEST_F(PetSlotActionsTest, MakeFirstWithTheFirstSlotOnlyRefreshes)
{
    state.selectedPetSlot = 1;
    emit view.events.makeFirstClicked();
    clock.runUntilIdle();
    EXPECT_EQ(link.timeline, Timeline().pause(100).send(kPetList, kPetListBody).entries);
    EXPECT_EQ(shownPets, (std::vector<int>{1}));
}

TEST_F(PetSlotActionsTest, StoreWithSlotSixSelectedAndBeforeAnySelection)
{
    state.selectedPetSlot = 6;
    view.slotBorder[5].set(kBorderFramed);
    emit view.events.storeClicked();
    clock.runUntilIdle();
    EXPECT_EQ(
        link.timeline,
        Timeline().send("95270000000B0014", "000000000000000106").pause(100).send(kPetList, kPetListBody).entries);
    EXPECT_EQ(state.selectedPetSlot, 6);
    EXPECT_EQ(borders(), (std::vector<int>{5, 5, 5, 5, 5, 4}));
    EXPECT_TRUE(shownPets.empty());

    link.timeline.clear();
    state.selectedPetSlot = 0;
    emit view.events.storeClicked();
    clock.runUntilIdle();
    EXPECT_EQ(link.timeline, Timeline().pause(100).send(kPetList, kPetListBody).entries);
}

} // namespace
} // namespace tavrel::test
