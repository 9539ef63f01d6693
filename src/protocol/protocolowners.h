#pragma once

#include "protocol/character.h"
#include "protocol/mapposition.h"
#include "protocol/petroster.h"
#include "protocol/scene.h"
#include "protocol/session.h"

namespace tavrel {

// The facts one account's game connection keeps, one owner each, made by the account and handed
// out one by one to the subsystems that read or write them. The name tables, which every account
// reads, are the process's.
struct ProtocolOwners {
    Session session;
    Character character;
    PetRoster pets;
    MapPosition position;
    Scene scene;
};

} // namespace tavrel
