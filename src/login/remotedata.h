#pragma once

#include "core/clock.h"
#include "core/config.h"
#include "core/jobscope.h"
#include "core/webclient.h"
#include "protocol/nametables.h"

#include <QCoroTask>

#include <functional>
#include <string>
#include <string_view>

namespace tavrel {

// The name tables as their blog posts' bodies carry them: the map table between two "【地图】",
// the pet table between two "【宠】", the skill table as hex between "PFHWAPFHWAPFWHAFHAPFH" and
// "LKXYNBWDL". A table whose markers are missing is empty.
std::string mapNamesOfPost(std::string_view body);
std::string petNamesOfPost(std::string_view body);
std::string skillNamesOfPost(std::string_view body);
// The pet table as the cache file keeps it (upper-case hex), and back from the file's bytes.
std::string petNameCacheText(std::string_view petNames);
std::string petNamesOfCache(std::string_view fileBytes);

// Downloads the map, pet and skill name tables from their blog posts, once per landing. The pet
// names are cached in the work directory as upper-case hex. Each table is set whole, on the
// thread that runs the event loop, so a reader sees it empty or complete.
class RemoteData {
public:
    // `putOnClipboard` places a GBK text on the system clipboard as plain text, or does nothing
    // when there is no clipboard.
    RemoteData(const Config& config, NameTables& names, Clock& clock, WebClient& web,
               std::function<void(const std::string&)> putOnClipboard);
    ~RemoteData() = default;
    RemoteData(const RemoteData&) = delete;
    RemoteData& operator=(const RemoteData&) = delete;

    // Starts the worker in the downloads' scope and returns at once.
    void start() { m_jobs.run(remoteDataWorker()); }
    QCoro::Task<> remoteDataWorker();

    // The cache file's path; empty without a work directory.
    std::string petNameCachePath() const;

private:
    // The post's body as it came.
    QCoro::Task<std::string> fetchPost(const BlogPost& post);

    const Config& m_config;
    NameTables& m_names;
    WebClient& m_web;
    std::function<void(const std::string&)> m_putOnClipboard;
    // Last: the downloads end before the members they fill go.
    JobScope m_jobs;
};

} // namespace tavrel
