/*
 * Fills the shared NameTables from three blog posts, one after another: maps, then pets, then
 * skills. Each post is awaited before the next is asked for, so a slow one delays those behind it.
 * The pet table comes from the cache file when that has content, otherwise from its post, and is
 * then written to the cache. The finished skill table also goes to the clipboard callback.
 */
#include "login/remotedata.h"

#include "core/gbk.h"
#include "core/text.h"
#include "login/versioncheck.h"
#include "protocol/codec.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace tavrel {

namespace {

// A file that is missing or can't be opened reads as empty, just like an empty one, so the caller
// needs only one test.
std::string readWholeFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Written whole: a crash mid-write leaves the old file, never a half-written one.
void writeWholeFile(const std::string& path, const std::string& bytes)
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Only commit() puts the new bytes in the old file's place; a QSaveFile destroyed without it
    // discards them.
    file.commit();
}

} // namespace

std::string mapNamesOfPost(std::string_view body)
{
    return codec::textBetweenFrom(text::textOfBytes(body), gbk("【地图】"), gbk("【地图】"));
}

std::string petNamesOfPost(std::string_view body)
{
    return codec::textBetweenFrom(text::textOfBytes(body), gbk("【宠】"), gbk("【宠】"));
}

std::string skillNamesOfPost(std::string_view body)
{
    // The markers hold letters that are not hex digits, so they are cut away before the decoding.
    return text::textOfBytes(
        codec::hexToBytes(codec::textBetweenFrom(text::textOfBytes(body), "PFHWAPFHWAPFWHAFHAPFH", "LKXYNBWDL")));
}

std::string petNameCacheText(std::string_view petNames)
{
    return codec::bytesToHex(petNames);
}

std::string petNamesOfCache(std::string_view fileBytes)
{
    return text::textOfBytes(codec::hexToBytes(text::textOfBytes(fileBytes)));
}

RemoteData::RemoteData(const Config& config, NameTables& names, Clock& clock, WebClient& web,
                       std::function<void(const std::string&)> putOnClipboard)
    : m_config(config), m_names(names), m_web(web), m_putOnClipboard(std::move(putOnClipboard)), m_jobs(clock)
{
}

std::string RemoteData::petNameCachePath() const
{
    // The empty path makes the worker skip both reading and writing the cache.
    if (m_config.workDir.empty()) {
        return {};
    }
    return QDir(QString::fromStdString(m_config.workDir)).filePath(QStringLiteral("xinxi_cw.dll")).toStdString();
}

QCoro::Task<std::string> RemoteData::fetchPost(const BlogPost& post)
{
    HttpRequest request;
    request.url = blogPostAddress(m_config, post);
    co_return co_await m_web.httpRequest(std::move(request), m_jobs.token());
}

QCoro::Task<> RemoteData::remoteDataWorker()
{
    const std::string mapPost = co_await fetchPost(m_config.mapPost);
    m_names.setMapNames(mapNamesOfPost(mapPost));

    const std::string cachePath = petNameCachePath();
    // No work directory, no file and an empty file all end as an empty text here, and each leads
    // to the download.
    const std::string cached = cachePath.empty() ? std::string() : text::textOfBytes(readWholeFile(cachePath));
    if (!cached.empty()) {
        // The cache has no expiry: while the file has content the pet post is not requested, so
        // newly posted names arrive only once the file is gone.
        m_names.setPetNames(petNamesOfCache(cached));
    } else {
        const std::string petPost = co_await fetchPost(m_config.petPost);
        m_names.setPetNames(petNamesOfPost(petPost));
        if (!cachePath.empty()) {
            writeWholeFile(cachePath, petNameCacheText(m_names.petNames()));
        }
    }

    const std::string skillPost = co_await fetchPost(m_config.skillPost);
    m_names.setSkillNames(skillNamesOfPost(skillPost));

    if (m_putOnClipboard) {
        m_putOnClipboard(m_names.skillNames());
    }
}

} // namespace tavrel
