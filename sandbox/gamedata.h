#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The fixed data of the built-in world: maps, wild monsters, pet species, skills, avatar parts and
// the pets every demo account starts with. Both the zone side and the web side (name posts, picture
// server) read it, so a name the zone sends always has an entry in the posts. Texts are UTF-8.
namespace tavrel::sandbox::gamedata {

struct MapInfo {
    int id = 0;
    std::string name;
    std::string region;
};

struct Species {
    int number = 0;
    std::string name;
};

struct Skill {
    int id = 0;
    std::string name;
};

// A wild monster as the scene lists it.
struct Monster {
    int species = 0;
    int level = 0;
};

// A pet of the starting team.
struct PetTemplate {
    int species = 0;
    int level = 0;
    int exp = 0;
    int gender = 1; // 1 male, 2 female
    int hpMax = 0;
    std::vector<int> skills; // 1 to 4 skill ids
};

inline constexpr int kStartMap = 13;     // 王国城堡: the client enters this scene after the login
inline constexpr int kHospitalMap = 57;  // 宠物医院
inline constexpr int kArenaHallMap = 72; // 竞技场大厅: temples are entered from here
inline constexpr int kZoneNumber = 2238; // the zone number the login packet carries (0x08BE)

// Every map of the world, region by region, in the order of the travel menus (a few ids appear
// twice, as in the menus).
const std::vector<MapInfo>& maps();
std::optional<MapInfo> findMap(int id);
// Temple floors (英雄神殿一层 … 万神殿九层): entering one answers with the spell form.
bool isTempleFloor(int id);

// Wild monsters of a map; most maps have none.
std::vector<Monster> monstersOf(int mapId);

const std::vector<Species>& species();
std::optional<Species> findSpecies(int number);
const std::vector<Skill>& skills();
std::optional<Skill> findSkill(int id);

// Experience needed to pass a level (1..99), 0 where the table has no value.
int levelThreshold(int level);

// Avatar layers: folder 1..9 (9 is the body, drawn first), each with its part ids.
std::vector<int> avatarParts(int folder);
// The nine part ids a demo account wears, for folders 1..9.
std::array<int, 9> avatarOf(const std::string& accountNumber);

// The six pets an account starts with. The world's own accounts (10001, 10002, 10003, 20001) have
// the demo team (10002 with slots 1 and 4 swapped); any other account a team made from its number,
// of varied species, levels and skills, always fit for the jobs: its first pet above level 40
// and below 100 (so it still learns), its second above level 90 with 火焰喷发 and 烈焰冲锋.
std::vector<PetTemplate> startingPets(const std::string& accountNumber);

// Players the world simulates in the scenes.
struct SimulatedPlayer {
    std::uint32_t account = 0;
    std::string nickname; // at most 16 GBK bytes
    int level = 0;
};
const std::vector<SimulatedPlayer>& simulatedPlayers();
// What simulated players say now and then.
const std::vector<std::string>& chatterLines();

// The name tables as the blog posts publish them (UTF-8; the posts convert to GBK):
// maps "=" id "-" name "-" per map; pets "[" number name "]" in ascending number order, so the
// lookup "[" + number finds its own entry first; skills 4 upper-case hex digits "-" name "=".
std::string mapNamesText();
std::string petNamesText();
std::string skillNamesText();

} // namespace tavrel::sandbox::gamedata
