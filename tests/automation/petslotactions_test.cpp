/*
 * Checks what the pet slot actions send and how they leave the selection. makeFirst() and store()
 * send a command for the roster's selected slot, pause 100 ms and ask for the pet list again. The
 * command is left out when the slot is already first or, for store(), when none is selected, but
 * the pause and the request still follow.
 */
#include "fixture.h"

namespace tavrel::test {
namespace {

const std::string kPetList = "95270000000B0069";
const std::string kPetListBody = "000000000000000400000000";

class PetSlotActionsTest : public AutomationTest {
protected:
    PetSlotActionsTest() { listPets(); }

    std::vector<bool> frames() const
    {
        // Slots count from 1, the result from 0: slot 4 is element 3.
        std::vector<bool> result;
        for (int slot = 1; slot <= 6; ++slot) {
            result.push_back(roster.isFramed(slot));
        }
        return result;
    }

    PetSlotActions& actions = automation.petSlots();
};

TEST_F(PetSlotActionsTest, MakeFirstWithSlotFourSelected)
{
    roster.select(4);
    actions.makeFirst();
    // Slot 1 is framed beside the selected slot until the pet list is asked for again.
    EXPECT_EQ(frames(), (std::vector<bool>{true, false, false, true, false, false}));
    EXPECT_EQ(roster.selectedSlot(), 4);
    clock.runUntilIdle();
    EXPECT_EQ(
        link.timeline,
        Timeline().send("95270000000B000C", "00000000000000020401").pause(100).send(kPetList, kPetListBody).entries);
    // makeFirst() moves the selection along with the pet; store() leaves it where it was.
    EXPECT_EQ(roster.selectedSlot(), 1);
    EXPECT_EQ(frames(), (std::vector<bool>{true, false, false, false, false, false}));
}

TEST_F(PetSlotActionsTest, MakeFirstWithTheFirstSlotOnlyRefreshes)
{
    roster.select(1);
    actions.makeFirst();
    clock.runUntilIdle();
    EXPECT_EQ(link.timeline, Timeline().pause(100).send(kPetList, kPetListBody).entries);
    EXPECT_EQ(roster.selectedSlot(), 1);
}

TEST_F(PetSlotActionsTest, StoreWithSlotSixSelectedAndBeforeAnySelection)
{
    roster.select(6);
    actions.store();
    clock.runUntilIdle();
    EXPECT_EQ(
        link.timeline,
        Timeline().send("95270000000B0014", "000000000000000106").pause(100).send(kPetList, kPetListBody).entries);
    EXPECT_EQ(roster.selectedSlot(), 6);
    EXPECT_EQ(frames(), (std::vector<bool>{false, false, false, false, false, true}));

    // Before any selection only the list is asked for again.
    PetRoster fresh;
    PetSlotActions unselected(fresh, clock, sender);
    link.timeline.clear();
    unselected.store();
    clock.runUntilIdle();
    EXPECT_EQ(link.timeline, Timeline().pause(100).send(kPetList, kPetListBody).entries);
}

TEST_F(PetSlotActionsTest, AnOwnerGoneDuringThePauseSendsNothingMore)
{
    {
        // The command goes out at once, and the object is destroyed while its pause is still
        // pending. When the clock then runs, the continuation must not touch the dead object or
        // send the list request.
        PetSlotActions doomed(roster, clock, sender);
        roster.select(3);
        doomed.makeFirst();
    }
    clock.runUntilIdle();
    EXPECT_EQ(link.timeline, Timeline().send("95270000000B000C", "00000000000000020301").pause(100).entries);
}

} // namespace
} // namespace tavrel::test
