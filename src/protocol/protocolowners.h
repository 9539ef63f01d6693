#pragma once

#include "protocol/character.h"
#include "protocol/mapposition.h"
#include "protocol/nametables.h"
#include "protocol/petroster.h"
#include "protocol/scene.h"
#include "protocol/session.h"

namespace tavrel {

// The facts the game connection keeps, one owner each, made once by the composition root and
// handed out one by one to the subsystems that read or write them.
struct ProtocolOwners {
    Session session;
    NameTables names;
    Character character;
    PetRoster pets;
    MapPosition position;
    Scene scene;
};

} // namespace tavrel
