/*
 * Holds the fixed tables of the built-in world and derives from them lookups by id, wild monsters,
 * avatars, starting teams and the published name texts. The tables are function-local statics,
 * filled on the first call and handed out by const reference, while lookups return copies or an
 * empty optional. Avatars and made teams are computed from the account number alone, so an account
 * gets the same result in each run with nothing stored. The tables depend on each other by number:
 * a species or skill used by monstersOf, madeTeam or startingPets needs its row in species() or
 * skills(), or the name texts lack it.
 */
#include "sandbox/gamedata.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace tavrel::sandbox::gamedata {

namespace {

// The pointers refer to string literals, which live as long as the program; maps() copies them
// into strings.
struct Region {
    const char* name;
    std::vector<std::pair<int, const char*>> maps;
};

// The travel menus' regions and maps, in menu order.
const std::vector<Region>& regions()
{
    // Row order carries through to maps() and mapNamesText(). A region without maps, like the
    // first one, leaves no trace in maps(). Id 148 stands under two regions and 172 twice under
    // one, so ids are not unique keys.
    static const std::vector<Region> table = {
        {"其他", {}},
        {"竞技场", {{190, "VIP广场"},        {94, "VIP俱乐部"},       {72, "竞技场大厅"},      {20101, "英雄神殿一层"},
                    {20102, "英雄神殿二层"}, {20103, "英雄神殿三层"}, {20104, "英雄神殿四层"}, {20105, "英雄神殿五层"},
                    {20201, "暗影神殿一层"}, {20202, "暗影神殿二层"}, {20203, "暗夜神殿三层"}, {20204, "暗夜神殿四层"},
                    {20205, "暗夜神殿五层"}, {20301, "土灵神殿一层"}, {20302, "土灵神殿二层"}, {20303, "土灵神殿三层"},
                    {20304, "土灵神殿四层"}, {20305, "土灵神殿五层"}, {20401, "自然神殿一层"}, {20402, "自然神殿二层"},
                    {20403, "自然神殿三层"}, {20404, "自然神殿四层"}, {20405, "自然神殿五层"}, {20501, "魔像神殿一层"},
                    {20502, "魔像神殿二层"}, {20503, "魔像神殿三层"}, {20504, "魔像神殿四层"}, {20505, "魔像神殿五层"},
                    {20601, "诙谐神殿一层"}, {20602, "诙谐神殿二层"}, {20603, "诙谐神殿三层"}, {20604, "诙谐神殿四层"},
                    {20605, "诙谐神殿五层"}, {20701, "机关神殿一层"}, {20702, "机关神殿二层"}, {20703, "机关神殿三层"},
                    {20704, "机关神殿四层"}, {20705, "机关神殿五层"}, {20801, "巨龙神殿一层"}, {20802, "巨龙神殿二层"},
                    {20803, "巨龙神殿三层"}, {20804, "巨龙神殿四层"}, {20805, "巨龙神殿五层"}, {20901, "万神殿一层"},
                    {20902, "万神殿二层"},   {20903, "万神殿三层"},   {20904, "万神殿四层"},   {20905, "万神殿五层"},
                    {20906, "万神殿六层"},   {20907, "万神殿七层"},   {20908, "万神殿八层"},   {20909, "万神殿九层"}}},
        {"玄玉岛",
         {{103, "云烟桃源"},
          {106, "云雾长城"},
          {107, "迷魂八卦"},
          {108, "云外孔桥"},
          {109, "九龙长廊"},
          {113, "墨圣殿"},
          {112, "玉和殿"},
          {114, "画中仙"}}},
        {"幻灵岛", {{298, "幻灵岛海岸"}, {299, "上古幻壁"}, {302, "骇浪谷"}, {303, "绿苔之森"}, {304, "落日崖"}}},
        {"天空城",
         {{20, "天空城"},
          {62, "光之藤1"},
          {140, "彩虹河流"},
          {64, "光之蔓2"},
          {65, "藤蔓之源2"},
          {305, "彩虹仙境"},
          {306, "光羽圣殿"},
          {66, "风铃岛"},
          {67, "漂浮宫殿"}}},
        {"弃之宝岛", {{83, "黑暗之岭"}, {84, "黑魔法教室"}, {85, "悬崖索桥"}, {86, "维修站"}, {87, "能源站"}}},
        {"龙之秘境",
         {{78, "龙守望"}, {82, "龙须小径"}, {79, "龙影密道"}, {265, "龙渊地脉"}, {80, "龙珠禁地"}, {81, "龙榻陋室"}}},
        {"帝达尔圣城",
         {{241, "帝达尔之环中区"},
          {240, "帝达尔之环西区"},
          {242, "帝达尔之环东区"},
          {244, "许愿台"},
          {245, "圣湖"},
          {148, "亚特兰蒂斯卫城"}}},
        {"亚特兰蒂斯",
         {{145, "亚特兰蒂斯广场"},
          {146, "凯旋门"},
          {148, "亚特兰蒂斯卫城"},
          {152, "倒影暗域"},
          {155, "倒影迷城"},
          {153, "天罩地牢"},
          {149, "太阳神庙"},
          {150, "角斗场"},
          {147, "亚特兰蒂斯古道"}}},
        {"人鱼湾",
         {{19, "人鱼湾"},
          {125, "海螺沙滩"},
          {137, "海螺洞穴"},
          {47, "海洋研究院"},
          {36, "杰诺斯浅海"},
          {37, "杰诺斯深海"},
          {38, "亚特兰蒂斯"}}},
        {"跳跳集市",
         {{27, "跳跳集市"}, {28, "创意园"}, {32, "下水道"}, {196, "梦想屋"}, {117, "奇林展馆"}, {76, "钻石港"}}},
        {"拉布朗矿山",
         {{40, "拉布朗矿山口"},
          {41, "拉布朗铜矿场"},
          {42, "拉布朗金矿场"},
          {43, "拉布朗水晶矿场"},
          {232, "潘多诺格峡谷"},
          {234, "潘多诺格小集市"},
          {236, "潘多诺格许愿壁"},
          {238, "潘多诺格源地"},
          {235, "潘多诺格广场"},
          {239, "潘多诺格禁地"}}},
        {"糖果迷城", {{26, "植物园"}, {214, "糖果纪念碑"}, {215, "糖果海隧道"}}},
        {"彼得大道",
         {{22, "彼得大道"},
          {29, "福尔摩斯事务所"},
          {57, "宠物医院"},
          {23, "爱心教堂"},
          {24, "智慧出版社"},
          {133, "睡美人之书"},
          {25, "奇林银行"},
          {73, "夜影回路"},
          {74, "黑光密道"},
          {75, "微光实验室"}}},
        {"皇家研究院",
         {{8, "皇家研究院"},
          {9, "实验工坊"},
          {172, "皇家发明仓库"},
          {10, "奇妙屋"},
          {172, "皇家发明仓库"},
          {56, "艾美特山岭"},
          {11, "占星台"}}},
        {"威廉古堡",
         {{88, "迷雾之森"},
          {279, "迷之沙漠"},
          {281, "法老王墓穴"},
          {280, "黄金墓室"},
          {89, "威廉古堡花园"},
          {92, "威廉古堡露台"},
          {90, "威廉古堡大厅"},
          {91, "威廉古堡内厅"},
          {93, "威廉古堡密室"},
          {167, "冷月仓库"},
          {169, "冷月武器库"},
          {168, "冷月岭"}}},
        {"雷霆峡谷",
         {{59, "雷霆入口"},
          {282, "青龙神殿"},
          {131, "雷霆禁地"},
          {60, "雷霆走廊"},
          {154, "雷电迷踪"},
          {61, "雷霆之渊"}}},
        {"远古之地",
         {{327, "荒之沼地"},
          {328, "真梦之园"},
          {329, "审判之庭"},
          {331, "黑河彼端"},
          {332, "遗忘深林"},
          {333, "暮光遗迹"},
          {334, "熔岩高地"}}},
        {"王国城堡",
         {{13, "王国城堡"}, {120, "外交使馆"}, {14, "城堡大厅"}, {99, "宴会厅"}, {101, "城堡露台"}, {194, "舞会厅"}}},
        {"活动街", {{119, "活动街"}, {128, "山姆大叔的农庄"}, {11000, "农场"}, {10000, "家园"}}},
        {"魔法学院", {{5, "魔法学院"}, {6, "教学楼"}, {134, "魔法密林"}, {156, "时之密道"}, {157, "禁忌的书房"}}},
        {"维苏威火山", {{52, "维苏威火山口"}, {53, "维苏威地壳"}, {54, "维苏威地幔"}, {55, "维苏威地心"}}},
        {"宠物园",
         {{18, "宠物园"},
          {97, "宠物农庄"},
          {130, "蛋内世界"},
          {33, "索米亚草原"},
          {34, "普拉塔草原"},
          {158, "巨石阵"},
          {200, "巨石水晶台"},
          {161, "巨石残垣"}}},
        {"商店街",
         {{1, "商店街"},
          {118, "月牙桥"},
          {50, "宠物道具店"},
          {135, "安妮的幻境"},
          {2, "皮卡服装店"},
          {171, "服装店二楼"},
          {4, "博得材料屋"}}},
        {"体育馆",
         {{12, "体育场"},
          {174, "奇林号甲板"},
          {173, "奇林号储物仓"},
          {176, "奇林号驾驶舱"},
          {16, "主题乐园"},
          {102, "绿野擂台"},
          {58, "特鲁米小径"},
          {325, "王者之地"}}},
        {"朗伊尔城", {{263, "梦想广场"}, {262, "星之泉"}, {249, "朗伊尔之门"}}},
        {"钛晶战舰",
         {{139, "钛晶魔法台"}, {268, "中央控制室"}, {269, "技术研究室"}, {271, "机械合体室"}, {270, "队员休息室"}}},
        {"雪人谷",
         {{17, "雪人谷"},
          {285, "圣诞小屋"},
          {44, "怀特冰川"},
          {45, "怀特冰山"},
          {126, "晶晶雪域"},
          {100, "白落落村"},
          {46, "怀特峰"}}},
        {"高黎贡山", {{179, "高黎贡门廊"}, {183, "高黎贡山道"}, {185, "同心山顶"}, {203, "同心树屋"}}},
        {"暗黑基地",
         {{141, "暗黑岭"}, {202, "暗黑溶洞"}, {132, "孵蛋基地"}, {143, "暗黑魔法学院"}, {142, "暗黑宠物基地"}}},
    };
    return table;
}

} // namespace

const std::vector<MapInfo>& maps()
{
    // The lambda flattens the regions once, on the first call; concurrent first callers wait until
    // it is done. The vector never changes afterwards, so references into it stay valid.
    static const std::vector<MapInfo> all = [] {
        std::vector<MapInfo> result;
        for (const auto& region : regions()) {
            for (const auto& [id, name] : region.maps) {
                result.push_back({id, name, region.name});
            }
        }
        return result;
    }();
    return all;
}

// The first match wins for an id listed twice: 148 is reported with region 帝达尔圣城, although 亚特兰蒂斯
// lists it as well. An unknown id gives nullopt.
std::optional<MapInfo> findMap(int id)
{
    for (const auto& map : maps()) {
        if (map.id == id) {
            return map;
        }
    }
    return std::nullopt;
}

bool isTempleFloor(int id)
{
    // The range alone is not enough, since it has gaps: 20106 lies inside it but is no map,
    // because that temple ends at floor 20105. The lookup sorts such ids out.
    return id >= 20101 && id <= 20909 && findMap(id).has_value();
}

// Looks in the fixed table first, then works out a guardian for temple floors; other maps, known
// or not, give an empty list. Each species number used here has a row in species().
std::vector<Monster> monstersOf(int mapId)
{
    static const std::map<int, std::vector<Monster>> table = {
        {13, {{12, 3}, {33, 5}, {48, 6}}},
        {18, {{12, 2}, {33, 4}}},
        {22, {{12, 4}, {61, 8}}},
        {33, {{61, 10}, {77, 12}, {161, 14}, {99, 15}}},
        {34, {{99, 18}, {118, 19}, {147, 21}, {161, 22}, {172, 24}}},
        {19, {{105, 11}, {118, 13}}},
        {17, {{203, 25}, {215, 27}}},
        {40, {{172, 20}, {48, 16}}},
        {52, {{229, 35}, {256, 38}}},
        {88, {{77, 20}, {147, 23}}},
    };
    if (auto it = table.find(mapId); it != table.end()) {
        return it->second;
    }
    if (isTempleFloor(mapId)) {
        // One guardian per temple, stronger floor by floor: 20101..20105 英雄神殿 … 20901..20909 万神殿.
        static const std::map<int, int> guardians = {{201, 240}, {202, 241}, {203, 242}, {204, 243}, {205, 244},
                                                     {206, 245}, {207, 246}, {208, 247}, {209, 238}};
        // The id splits into temple and floor: 20305 gives temple 203 and floor 5, so guardian 242
        // at level 40 + 5 * 5 = 65. The highest is 20909 with level 85. at() cannot throw here,
        // because the accepted ids cover temples 201 to 209 and each has an entry.
        const int temple = mapId / 100;
        const int floor = mapId % 100;
        return {{guardians.at(temple), 40 + 5 * floor}};
    }
    return {};
}

const std::vector<Species>& species()
{
    // Each number here is used in exactly one of three ways: as a temple guardian, in madeTeam's
    // `common` list or in its `strong` list. A new row joins the made teams only when it is added
    // to one of those lists.
    static const std::vector<Species> table = {
        {7, "小焰龙"},     {12, "绒绒兔"},    {25, "泡泡鱼"},    {33, "跳跳蛙"},    {48, "小蘑菇"},
        {61, "草原狼"},    {77, "迷雾蝶"},    {86, "冰晶狐"},    {99, "风铃鸟"},    {105, "珊瑚蟹"},
        {118, "贝壳精"},   {131, "叶叶草"},   {147, "影子猫"},   {161, "火尾鼠"},   {172, "矿石虫"},
        {188, "炎帝兽"},   {203, "雪绒熊"},   {215, "冰柱鸟"},   {229, "熔岩蜥"},   {238, "万神守卫"},
        {240, "英雄之魂"}, {241, "暗影骑士"}, {242, "土灵巨人"}, {243, "自然之灵"}, {244, "魔像战士"},
        {245, "诙谐小丑"}, {246, "机关傀儡"}, {247, "巨龙幼崽"}, {256, "火山龟"},   {302, "圣光麒麟"},
    };
    return table;
}

std::optional<Species> findSpecies(int number)
{
    for (const auto& entry : species()) {
        if (entry.number == number) {
            return entry;
        }
    }
    return std::nullopt;
}

const std::vector<Skill>& skills()
{
    // madePet draws from this table by index, so adding, removing or moving a row changes the
    // skills, and through the number of throws also later pets, of made teams. It needs at least
    // four different ids, or madePet's loop could not finish a pet with four skills.
    static const std::vector<Skill> table = {
        {0x0001, "撞击"},     {0x0005, "抓挠"},     {0x000C, "叫声"},     {0x0021, "火花"},
        {0x0028, "水枪"},     {0x0033, "藤鞭"},     {0x0046, "电击"},     {0x0063, "疾风斩"},
        {0x0088, "岩石封锁"}, {0x00A7, "冰冻光束"}, {0x00D2, "暗影球"},   {0x0101, "治愈之光"},
        {0x012E, "火焰喷发"}, {0x0130, "烈焰冲锋"}, {0x0145, "雷霆万钧"}, {0x0190, "龙之怒"},
    };
    return table;
}

std::optional<Skill> findSkill(int id)
{
    for (const auto& entry : skills()) {
        if (entry.id == id) {
            return entry;
        }
    }
    return std::nullopt;
}

// Levels outside 1 to 99 give 0, the same answer as a gap in the table, so a caller must treat 0
// as no value and not as a threshold already met.
int levelThreshold(int level)
{
    // Entry 0 belongs to level 1. The gaps are levels 63, 74, 84 and 85. The values do not rise
    // steadily: level 31 has 18270 and level 32 has 18241, so the table cannot be searched as if
    // it were sorted.
    static const int table[99] = {
        13,     56,     86,     171,    216,    344,    404,    575,    650,    864,    954,    1211,   1316,
        1616,   1736,   2079,   3006,   3530,   3730,   4323,   6180,   6912,   7684,   8949,   9820,   10731,
        12190,  13200,  14250,  17081,  18270,  18241,  22110,  28120,  25806,  29748,  31426,  33960,  33136,
        35760,  37556,  39438,  41323,  44235,  46276,  48316,  54600,  53650,  55845,  59254,  61560,  63910,
        66360,  70006,  72511,  81380,  78988,  81648,  84416,  88506,  91321,  94248,  0,      101601, 113334,
        107675, 119840, 124640, 127986, 133025, 126960, 130329, 133824, 0,      154286, 146114, 161774, 167424,
        171302, 164496, 168423, 172302, 176225, 0,      0,      221030, 196445, 216370, 204970, 211260, 215604,
        220099, 224532, 231110, 235764, 240352, 247152, 251965, 256708,
    };
    if (level < 1 || level > 99) {
        return 0;
    }
    return table[level - 1];
}

// Folder 3 gives 301, 302, 303 and 304; a folder outside 1 to 9 gives an empty list. avatarOf uses
// the same numbering, so its parts are found here.
std::vector<int> avatarParts(int folder)
{
    if (folder < 1 || folder > 9) {
        return {};
    }
    return {folder * 100 + 1, folder * 100 + 2, folder * 100 + 3, folder * 100 + 4};
}

std::array<int, 9> avatarOf(const std::string& accountNumber)
{
    // unsigned long differs in width between platforms and may wrap, but only the remainder by 4
    // is used, which wrapping leaves unchanged. The avatar is therefore the same everywhere.
    unsigned long seed = 0;
    for (char c : accountNumber) {
        seed = seed * 31 + static_cast<unsigned char>(c);
    }
    std::array<int, 9> parts{};
    for (int folder = 1; folder <= 9; ++folder) {
        // The remainder 0 to 3 picks one of the folder's four parts. For "10001" the seed leaves
        // remainder 2: folder 1 has (2 + 7) % 4 = 1 and wears 102, folder 2 has (2 + 14) % 4 = 0
        // and wears 201. The factor 7 makes the choice vary from folder to folder.
        parts[folder - 1] = folder * 100 + 1 + static_cast<int>((seed + static_cast<unsigned long>(folder) * 7) % 4);
    }
    return parts;
}

namespace {

// The same numbers for an account every run: splitmix64 from its number.
class TeamDice {
public:
    // Folds the digits into the start state; unsigned overflow simply wraps. The fixed 64-bit type
    // keeps teams equal on all platforms.
    explicit TeamDice(const std::string& accountNumber)
    {
        for (char c : accountNumber) {
            m_state = m_state * 31 + static_cast<unsigned char>(c);
        }
    }
    // A number in [low, high].
    int between(int low, int high)
    {
        // Needs low <= high. With high one below low the divisor would be 0, so callers must not
        // pass an empty range.
        return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
    }
    // The list must not be empty, as that would ask between() for the range 0 to -1.
    template <typename T> const T& pick(const std::vector<T>& from)
    {
        return from[static_cast<std::size_t>(between(0, static_cast<int>(from.size()) - 1))];
    }

private:
    std::uint64_t next();

    std::uint64_t m_state = 0;
};

// Each call moves the state on by a fixed odd step and returns a scrambled copy of it. A result
// thus depends on how many throws came before, and an added or dropped throw changes what follows.
std::uint64_t TeamDice::next()
{
    m_state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A pet of the level with `skills` first and more skills of the table up to 1 … 4 in all.
PetTemplate madePet(TeamDice& dice, int species, int level, std::vector<int> skills)
{
    // Skills passed in count towards the total and are all kept: two given skills lead to 2, 3 or
    // 4 in all. More than four would make an invalid range.
    const std::size_t count =
        static_cast<std::size_t>(dice.between(std::max<int>(1, static_cast<int>(skills.size())), 4));
    while (skills.size() < count) {
        const int skill = dice.pick(gamedata::skills()).id;
        // A skill the pet already has is thrown again, so the number of throws used here varies
        // from pet to pet.
        if (std::find(skills.begin(), skills.end(), skill) == skills.end()) {
            skills.push_back(skill);
        }
    }
    const int threshold = level < 100 ? levelThreshold(level) : 0;
    PetTemplate pet;
    pet.species = species;
    pet.level = level;
    // Keeps exp below what the level needs: a pet of level 41, with threshold 37556, gets 0 to
    // 37555. Level 100 and the gap levels have no threshold and get 0 without using a throw.
    pet.exp = threshold > 0 ? dice.between(0, threshold - 1) : 0;
    pet.gender = dice.between(1, 2);
    // Level 41 gives 450 plus 0 to 40, so between 450 and 490.
    pet.hpMax = 40 + 10 * level + dice.between(0, 40);
    pet.skills = std::move(skills);
    return pet;
}

// Throws for all six pets come from one TeamDice in a fixed sequence, so changing a list, a level
// range or the order of the pets gives existing accounts different teams.
std::vector<PetTemplate> madeTeam(const std::string& accountNumber)
{
    // Pets a player raises; the temple guardians are not among them.
    static const std::vector<int> common = {7, 12, 25, 33, 48, 61, 77, 86, 99, 105, 118, 131, 147, 161, 172, 203, 215};
    static const std::vector<int> strong = {188, 229, 256, 302};
    constexpr int kFlameBurst = 0x012E;  // 火焰喷发
    constexpr int kFlameCharge = 0x0130; // 烈焰冲锋
    TeamDice dice(accountNumber);
    // One throw after the other: the order of a call's arguments is the compiler's choice.
    const auto pet = [&dice](const std::vector<int>& kinds, int lowest, int highest, std::vector<int> skills) {
        const int species = dice.pick(kinds);
        const int level = dice.between(lowest, highest);
        return madePet(dice, species, level, std::move(skills));
    };
    std::vector<PetTemplate> team;
    // Levels 41 to 99 keep this pet above level 40 and still short of the top level.
    team.push_back(pet(common, 41, 99, {}));
    // The two skills are passed in, so they come first and survive whatever madePet adds. Four
    // unrestricted pets then fill the team up to six.
    team.push_back(pet(strong, 91, 100, {kFlameBurst, kFlameCharge}));
    while (team.size() < 6) {
        team.push_back(pet(common, 1, 100, {}));
    }
    return team;
}

// Compares the whole text, so a differently written number such as "010001" counts as a foreign
// account and gets a made team.
bool ownAccount(const std::string& accountNumber)
{
    return accountNumber == "10001" || accountNumber == "10002" || accountNumber == "10003" || accountNumber == "20001";
}

} // namespace

std::vector<PetTemplate> startingPets(const std::string& accountNumber)
{
    if (!ownAccount(accountNumber)) {
        return madeTeam(accountNumber);
    }
    // Skill counts 2, 4, 1, 3, 4, 1: the records are 88, 96, 84, 92, 96 and 84 bytes long.
    std::vector<PetTemplate> pets = {
        {7, 41, 1200, 1, 320, {0x0063, 0x0021}},
        {188, 92, 15000, 1, 980, {0x012E, 0x0130, 0x0145, 0x0190}},
        {25, 12, 300, 2, 110, {0x0028}},
        {86, 23, 2100, 2, 240, {0x00A7, 0x0028, 0x0005}},
        {131, 5, 100, 1, 60, {0x0033, 0x000C, 0x0001, 0x0101}},
        {302, 100, 0, 2, 1500, {0x00D2}},
    };
    // The vector is built anew on each call, so the swap touches this caller's copy only. It puts
    // the level 23 pet first and the level 41 pet fourth, and the record lengths begin 92, 96, 84,
    // 88 instead.
    if (accountNumber == "10002") {
        std::swap(pets[0], pets[3]);
    }
    return pets;
}

const std::vector<SimulatedPlayer>& simulatedPlayers()
{
    // The numbers 30001 to 30012 stay clear of the accounts that ownAccount lists.
    static const std::vector<SimulatedPlayer> table = {
        {30001, "星星点灯", 23}, {30002, "小鱼儿", 15},   {30003, "风之子", 41}, {30004, "糖果屋", 8},
        {30005, "月光宝盒", 56}, {30006, "奇林达人", 77}, {30007, "阿布", 12},   {30008, "蓝色天空", 33},
        {30009, "快乐小猪", 19}, {30010, "彩虹糖", 27},   {30011, "夜行侠", 64}, {30012, "梦想家", 5},
    };
    return table;
}

const std::vector<std::string>& chatterLines()
{
    static const std::vector<std::string> lines = {
        "大家好！",         "有人一起去万神殿吗？", "求带英雄神殿", "今天运气不错",
        "宠物医院怎么走？", "我的小焰龙升级了",     "收冰冻光束",   "晚上八点竞技场见",
    };
    return lines;
}

std::string mapNamesText()
{
    std::string text;
    for (const auto& map : maps()) {
        // The text begins "=190-VIP广场-=94-VIP俱乐部-". The leading "=" keeps a search for "=13-" from
        // hitting the end of "=113-". Maps listed twice appear twice, each time with the same
        // name.
        text += "=" + std::to_string(map.id) + "-" + map.name + "-";
    }
    return text;
}

std::string petNamesText()
{
    // Sorts a copy, since species() hands out the shared table. Order matters because one number
    // can begin another: a search for "[25" must meet "[25泡泡鱼]" before "[256火山龟]", whatever order
    // the table is in.
    std::vector<Species> sorted = species();
    std::sort(sorted.begin(), sorted.end(), [](const Species& a, const Species& b) { return a.number < b.number; });
    std::string text;
    for (const auto& entry : sorted) {
        text += "[" + std::to_string(entry.number) + entry.name + "]";
    }
    return text;
}

std::string skillNamesText()
{
    std::string text;
    for (const auto& skill : skills()) {
        char hex[8];
        // Pads to four digits, so 0x000C becomes "000C-叫声=". The buffer has room for seven digits
        // and the terminating zero, and the ids in the table need at most four.
        std::snprintf(hex, sizeof hex, "%04X", skill.id);
        text += std::string(hex) + "-" + skill.name + "=";
    }
    return text;
}

} // namespace tavrel::sandbox::gamedata
