#pragma once

#include "core/programstate.h"
#include "core/webclient.h"
#include "protocol/picturecache.h"

#include <QCoroTask>

#include <array>
#include <memory>
#include <set>
#include <string>

namespace tavrel {

// The B.0069 pet list: decodes the six pet records into ProgramState::petSlots and shows them on
// page "宠物信息" (the strip of six pets and the detail view of the selected one).
class PetList {
public:
    PetList(ProgramState& state, WebClient& web);

    // The B.0069 reply, as hex text. The six pets are decoded and published at once; their icons
    // are fetched side by side and each is shown as it arrives, in the slots of the list shown
    // then, so one slow picture holds back no other.
    void onPetList(const std::string& packetHex);
    // Shows slot 1..6 in the detail view and marks its picture box.
    void showPet(int slot);

    // Decodes the six records of a pet list; false when the pet count is above 6.
    static bool decode(const std::string& packetHex, const std::string& petNames, const std::string& skillNames,
                       std::array<PetSlot, 6>& pets);
    static std::string iconPath(const std::string& speciesNo);

private:
    QCoro::Task<> fetchIcon(std::string path, std::weak_ptr<int> alive);
    void publishIcon(int index, const std::string& picture);

    ProgramState& m_state;
    ViewState& m_view;
    WebClient& m_web;
    PictureCache m_icons;
    std::set<std::string> m_iconsOnTheirWay; // paths
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavrel
