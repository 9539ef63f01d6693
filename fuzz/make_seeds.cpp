// Writes the seed inputs of the fuzz targets (all but protocol_stream, whose seeds come from
// make_corpus.py) into DIR/<target>/: the built-in world's own replies, fetched the way the
// program fetches them, and the files the program itself writes.
//
// Usage: fuzz_seeds DIR

#include "app/settings.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/gbk.h"
#include "core/preferences.h"
#include "history/history.h"
#include "login/logincgi.h"
#include "login/remotedata.h"
#include "login/versioncheck.h"
#include "protocol/picture.h"
#include "sandbox/gamedata.h"
#include "sandbox/world.h"
#include "web/curlwebclient.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tavrel;
using namespace std::chrono_literals;

// Puts each seed at root/target/name. A failed write is reported and remembered rather than ending
// the run, so the remaining seeds are still written and main turns the failure into its exit code.
class SeedWriter {
public:
    explicit SeedWriter(QString root) : m_root(std::move(root)) {}

    // Empties the target's folder before its first seed: seeds of an earlier run do not linger.
    void write(const QString& target, const QString& name, const std::string& bytes)
    {
        QDir dir(m_root + QLatin1Char('/') + target);
        // m_started holds the targets already emptied in this run. The first write to login_cgi
        // clears that folder, and the later ones add to it, so one target must keep to one
        // SeedWriter.
        if (!m_started.contains(target)) {
            dir.removeRecursively();
            QDir().mkpath(dir.path());
            m_started.append(target);
        }
        QFile file(dir.filePath(name));
        // Empty bytes count as a failure and are tested first, so no empty file is created. This
        // also catches a fetch or a readWhole that brought nothing.
        if (bytes.empty() || !file.open(QIODevice::WriteOnly) ||
            file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
            std::fprintf(stderr, "cannot write the seed %s/%s\n", qPrintable(target), qPrintable(name));
            m_failed = true;
        }
    }
    bool failed() const { return m_failed; }

private:
    QString m_root;
    QStringList m_started;
    bool m_failed = false;
};

// A file that cannot be opened gives an empty string, which SeedWriter::write then reports under
// the seed's name.
std::string readWhole(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Two bytes per number, as the zone packets carry map numbers, species and skills.
std::string numbers(const std::vector<int>& values)
{
    // The high byte goes first: 258 is 0x0102 and becomes the bytes 01 02. Bits above the lower
    // sixteen are dropped, so a number must lie within 0 to 65535 to survive.
    std::string bytes;
    for (const int value : values) {
        bytes += static_cast<char>((value >> 8) & 0xFF);
        bytes += static_cast<char>(value & 0xFF);
    }
    return bytes;
}

// Collects the seeds group by group from one running world. The world and the writer are held by
// reference and must outlive this object, while the configuration is a copy. Changes made to the
// world's state in one group are still there for the next, so the order in run() matters.
class Seeds {
public:
    Seeds(sandbox::World& world, SeedWriter& out) : m_world(world), m_out(out), m_config(world.config()) {}

    void run()
    {
        loginCgiReplies();
        blogPosts();
        awardReplies();
        eventReplies();
        pictures();
        files();
    }

private:
    std::string get(CurlWebClient& web, const std::string& url)
    {
        HttpRequest request;
        request.url = url;
        // waitFor runs an event loop until the coroutine is done, so the calls here read as
        // blocking ones. It needs the application object that main creates first.
        return QCoro::waitFor(web.httpRequest(std::move(request)));
    }
    std::string read(CurlWebClient& web, const std::string& url) { return QCoro::waitFor(web.readUrl(url)); }
    std::string loginCgi(CurlWebClient& web)
    {
        return get(web, "http://" + m_config.loginCgiHost + "/fcgi-bin/login2?platfrom_src=2");
    }
    // A web client signed in as `account`, as the sign-in page leaves the program.
    std::unique_ptr<CurlWebClient> signedIn(const std::string& account, const std::string& password)
    {
        // A cookie jar of its own for each client keeps the accounts apart. The sign-in reply
        // itself is dropped; later requests through the same client rely on the cookies it left in
        // the jar.
        auto web = std::make_unique<CurlWebClient>(std::make_shared<CookieJar>());
        HttpRequest request;
        request.url = "http://" + m_config.signInHost + "/cgi-bin/login";
        request.method = "POST";
        request.postData = "u=" + account + "&p=" + password;
        QCoro::waitFor(web->httpRequest(std::move(request)));
        return web;
    }
    // The query fragment of a fresh game key.
    std::string accountQuery(CurlWebClient& web) { return parseLoginCgiReply(loginCgi(web)).accountQuery; }

    void loginCgiReplies()
    {
        // One seed for each account the world knows, named after its number, such as
        // account-10001.
        for (const auto& account : m_world.state().accounts()) {
            auto web = signedIn(account.number, account.password);
            m_out.write("login_cgi", QString::fromStdString("account-" + account.number), loginCgi(*web));
        }
        // The empty jar makes this request one without a sign-in.
        CurlWebClient stranger(std::make_shared<CookieJar>());
        m_out.write("login_cgi", "not-signed-in", loginCgi(stranger));
        auto web = signedIn("10001", "demo");
        // The client signs in before the scenario is changed, so the change is in force for the
        // login CGI request that follows.
        m_world.state().updateScenario([](sandbox::Scenario& s) { s.loginCgiFailures = 1; });
        m_out.write("login_cgi", "failing", loginCgi(*web));
    }

    std::string post(CurlWebClient& web, const BlogPost& which) { return get(web, blogPostAddress(m_config, which)); }

    // Takes the version post in three states, then the three name posts. Each scenario change
    // precedes the fetch that is to show it, and none is taken back here.
    void blogPosts()
    {
        CurlWebClient web(std::make_shared<CookieJar>());
        m_out.write("version_post", "current", post(web, m_config.versionPost));
        m_world.state().updateScenario([](sandbox::Scenario& s) { s.publishedVersion = "4.4"; });
        m_out.write("version_post", "newer", post(web, m_config.versionPost));
        m_world.state().updateScenario([](sandbox::Scenario& s) { s.dropVersionMarker = true; });
        m_out.write("version_post", "without-marker", post(web, m_config.versionPost));

        // Each post followed by the numbers the zone side looks up in it.
        std::vector<int> maps;
        for (const auto& map : sandbox::gamedata::maps()) {
            maps.push_back(map.id);
        }
        std::vector<int> species;
        for (const auto& entry : sandbox::gamedata::species()) {
            species.push_back(entry.number);
        }
        std::vector<int> skills;
        for (const auto& skill : sandbox::gamedata::skills()) {
            skills.push_back(skill.id);
        }
        // Built by count because a plain "\0" literal would convert to an empty string. The zero
        // byte separates the post from the numbers after it, which may hold zero bytes themselves,
        // so the first zero is the border.
        const std::string zero(1, '\0');
        m_out.write("name_tables", "maps", post(web, m_config.mapPost) + zero + numbers(maps));
        m_out.write("name_tables", "pets", post(web, m_config.petPost) + zero + numbers(species));
        m_out.write("name_tables", "skills", post(web, m_config.skillPost) + zero + numbers(skills));

        // The cache file the program writes from the pet post.
        QTemporaryDir workDir;
        // Only the copy gets the temporary work directory, so the cache file lands there and
        // m_config stays as the world gave it. The folder goes at the end of this function, after
        // the file has been read into the seed.
        Config config = m_config;
        config.workDir = workDir.path().toStdString();
        NameTables names;
        RealClock clock;
        RemoteData remoteData(config, names, clock, web, {});
        // The worker has to finish before the cache file is read on the next line.
        QCoro::waitFor(remoteData.remoteDataWorker());
        m_out.write("pet_name_cache", "xinxi_cw.dll", readWhole(QString::fromStdString(remoteData.petNameCachePath())));
    }

    // The query starts with its own '&', as parseLoginCgiReply leaves it, so it joins directly:
    // type=2&angel_uin=10001&angel_key=... A query without that sign would run into the value of
    // type.
    std::string claim(CurlWebClient& web, const std::string& gameId, const std::string& query)
    {
        return read(web, "http://" + m_config.gameWebHost + "/cgi-bin/hurdle_game_award?id=" + gameId +
                             "&score=10000&type=2" + query);
    }

    // Each claim is answered from the character's map and the farm start recorded just before it,
    // so the steps between two seeds belong to the second one. One query, fetched once, serves the
    // claims but for the last.
    void awardReplies()
    {
        auto web = signedIn("10001", "demo");
        const std::string query = accountQuery(*web);
        sandbox::WorldState& world = m_world.state();
        // Dates a farm start 40 seconds back, so that a claim finds a cycle of that age without
        // the run having to wait for it.
        const auto longAgo = std::chrono::steady_clock::now() - 40s;
        // A paid cycle of each project; the same cycle claimed again.
        const struct {
            const char* gameId;
            int map;
            const char* name;
        } projects[] = {{"2054", 50, "paid-wisdom"}, {"2058", 99, "paid-charm"}, {"2017", 16, "paid-stamina"}};
        for (const auto& project : projects) {
            world.setCharacterMap("10001", project.map);
            // The id is text in the address and a number in the world's state: "2054" is recorded
            // as 2054. Both must name the same project.
            world.recordFarmStart("10001", std::stoi(project.gameId), longAgo);
            m_out.write("award_reply", project.name, claim(*web, project.gameId, query));
            // Closes this farm before the next project starts its own.
            world.recordFarmEnd("10001");
        }
        world.recordFarmStart("10001", 2017, longAgo);
        // The first reply is dropped, since its kind is already among the paid seeds. The farm is
        // not ended or started again in between, so the second claim is for the same cycle. The
        // map is still 16, set by the last project of the loop.
        claim(*web, "2017", query);
        m_out.write("award_reply", "paid-twice", claim(*web, "2017", query));
        world.recordFarmEnd("10001");
        // Refusals.
        world.recordFarmStart("10001", 2017);
        // No start time is passed for this farm, unlike the paid ones, so the claim does not come
        // with the 40 seconds behind it.
        m_out.write("award_reply", "early", claim(*web, "2017", query));
        m_out.write("award_reply", "no-such-game", claim(*web, "1", query));
        // Project 2017 was claimed on map 16 above. Moving the character to 13 and dating the
        // start back leaves the map as the difference from the paid claim.
        world.setCharacterMap("10001", 13);
        world.recordFarmStart("10001", 2017, longAgo);
        m_out.write("award_reply", "wrong-map", claim(*web, "2017", query));
        // A query written by hand in the form of a real one, with a key the login CGI did not hand
        // out here.
        m_out.write("award_reply", "key-expired", claim(*web, "2017", "&angel_uin=10001&angel_key=old"));
    }

    std::string eventClaim(CurlWebClient& web, const std::string& query)
    {
        HttpRequest request;
        request.url = m_config.gameWebHost + "/cgi-bin/vip_summer?cmd=2" + query;
        return QCoro::waitFor(web.httpRequest(std::move(request)));
    }

    void eventReplies()
    {
        auto vip = signedIn("20001", "vip");
        const std::string vipQuery = accountQuery(*vip);
        // The order of these two matters: the same account claims twice with the same query, and
        // the second reply depends on the first claim having been made.
        m_out.write("event_reply", "vip-first", eventClaim(*vip, vipQuery));
        m_out.write("event_reply", "vip-again", eventClaim(*vip, vipQuery));
        auto player = signedIn("10001", "demo");
        m_out.write("event_reply", "not-vip", eventClaim(*player, accountQuery(*player)));
        m_out.write("event_reply", "key-expired", eventClaim(*player, "&angel_uin=10001&angel_key=old"));
    }

    // Fetches icons and avatar parts without a sign-in, and adds each icon in its re-encoded form,
    // so the target starts from both kinds of picture.
    void pictures()
    {
        CurlWebClient web(std::make_shared<CookieJar>());
        const std::string resources = "http://" + m_config.resourceHost;
        // The first three pets of a starting team.
        const auto team = sandbox::gamedata::startingPets("10001");
        // The second condition keeps the index inside a team of fewer than three pets.
        for (std::size_t i = 0; i < 3 && i < team.size(); ++i) {
            const int species = team[i].species;
            char path[64];
            // The number is padded to three digits in the address only: species 7 is fetched from
            // /res/combat/icons/007-.png and saved as icon-7.png. The longest int still fits the
            // 64 bytes.
            std::snprintf(path, sizeof path, "/res/combat/icons/%03d-.png", species);
            const std::string icon = read(web, resources + path);
            m_out.write("pictures", QStringLiteral("icon-%1.png").arg(species), icon);
            // What the pet boxes show: the icon as the program re-encodes it.
            m_out.write("pictures", QStringLiteral("icon-%1.jpg").arg(species), iconToPicture(icon));
        }
        const auto avatar = sandbox::gamedata::avatarOf("10001");
        for (const int folder : {9, 4, 6}) {
            // Folders count from one and the avatar's entries from zero, so folder 9 takes
            // avatar[8].
            const std::string path = "/res/avatar/" + std::to_string(folder) + "/" +
                                     std::to_string(avatar[static_cast<std::size_t>(folder - 1)]) + "_big.png";
            m_out.write("pictures", QStringLiteral("avatar-%1.png").arg(folder), read(web, resources + path));
        }
        // The reply to an address that names no icon, for the case where something other than a
        // picture arrives.
        m_out.write("pictures", "not-found", read(web, resources + "/res/combat/icons/none.png"));
    }

    // Lets the program's own code write its files into a temporary folder and copies each one
    // right after the change it is to show. The settings files are rewritten along the way, so a
    // copy taken later would hold a later state.
    void files()
    {
        m_out.write("config_file", "world.conf", m_world.configFileText());

        QTemporaryDir workDir;
        const QString dir = workDir.path();
        loadSettings(dir); // a first run writes the default
        m_out.write("settings_files", "PZ_wj.ini-on", readWhole(settingsFilePath(dir)));
        // Writes to the file already saved as the "on" seed, which gives the same file with the
        // setting turned off.
        saveShowPlayersSetting(dir, false);
        m_out.write("settings_files", "PZ_wj.ini-off", readWhole(settingsFilePath(dir)));
        {
            // The block ends this object before the file is read, and before a second Preferences
            // opens the same folder.
            Preferences preferences(dir);
            preferences.setNotificationsOn(false);
            preferences.setMinimizeToTray(true);
        }
        m_out.write("settings_files", "tavrel.ini", readWhole(Preferences::filePath(dir)));
        {
            // Opens the same file again, so the channels are added to the preferences set above.
            // The seed notifications.ini is a later state of the file saved as tavrel.ini; only
            // the seed's name differs.
            Preferences preferences(dir);
            NotificationSettings channels;
            channels.webhook.on = true;
            channels.webhook.channel.address = "https://hooks.example.com/hook/abc";
            channels.telegram.on = true;
            channels.telegram.channel.botToken = "123:token";
            channels.telegram.channel.chatId = "42";
            channels.telegram.events = {NoticeEvent::RuleStop, NoticeEvent::DailySummary};
            channels.mail.channel = {.server = "mail.example.com",
                                     .port = 465,
                                     .tls = MailChannel::Tls::Implicit,
                                     .user = "me",
                                     .password = "secret",
                                     .sender = "me@example.com",
                                     .recipients = {"a@example.com", "b@example.com"}};
            channels.connectionLostMinutes = 10;
            // Minutes since midnight: 21 * 60 + 30 is 1290, which stands for 21:30.
            channels.summaryMinute = 21 * 60 + 30;
            preferences.setNotificationChannels(channels);
        }
        m_out.write("settings_files", "notifications.ini", readWhole(Preferences::filePath(dir)));

        // A history with a short session of every kind of record, closed as the program closes it.
        const QString historyPath = history::History::pathIn(dir);
        {
            using namespace history;
            History history(historyPath);
            // An hour back in milliseconds. The last record is at start + 120'000, two minutes in,
            // so the whole session lies in the past.
            const EpochMs start = History::now() - 3'600'000;
            // Serves as the pet's state both before and after the battle, and again in the temple
            // record.
            const PetProgress lead{gbk("小焰龙"), 7, 41, 900, 1000, 42, 50};
            history.recordSession({"10001", start, SessionEventKind::SignIn, {}});
            history.recordJob({"10001", start + 1000, history::Job::Battle, JobAction::Start, JobReason::Click, {}});
            history.recordBattle({"10001", start + 2000, start + 22'000, "13", gbk("王国城堡"), "3", gbk("绒绒兔"),
                                  BattleMode::Proxy, Healing::Hospital, lead, lead, BattleEnd::Report});
            history.recordTemple({"10001", TempleVariant::Pantheon, start + 30'000, start + 90'000, lead});
            history.recordAward({"10001", start + 100'000, gbk("刷智慧"), gbk("成功获得奖励"), 30, 5, 0, 2, 0});
            history.recordJob(
                {"10001", start + 110'000, history::Job::Battle, JobAction::Stop, JobReason::Rule, gbk("经验满")});
            history.recordSession({"10001", start + 120'000, SessionEventKind::ProgramEnd, {}});
            // Waits up to ten seconds for the records to be written. The end of the block then
            // destroys the History, so the file is read only after its writer is gone.
            history.flush(10s);
        }
        m_out.write("history_file", "history.sqlite", readWhole(historyPath));
    }

    sandbox::World& m_world;
    SeedWriter& m_out;
    Config m_config;
};

} // namespace

// Returns 2 for a wrong call and 1 when the world does not start or a seed could not be written,
// so a script can tell a full set from a partial one.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    // Created after the application object and before Seeds, which keeps a reference to it while
    // it runs.
    sandbox::World world;
    if (!world.running()) {
        std::fprintf(stderr, "the built-in world did not start\n");
        return 1;
    }
    SeedWriter out(QString::fromLocal8Bit(argv[1]));
    Seeds(world, out).run();
    return out.failed() ? 1 : 0;
}
