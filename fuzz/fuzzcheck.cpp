/*
 * Gives the fuzz targets a check that prints the broken rule and aborts, and plain searches to
 * hold the product's results against. liesBetween tries one start position after another and
 * leaves the comparison of the markers to sameAt. The scratch folder is made at the first request
 * and shared by later ones.
 */
#include "fuzzcheck.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace tavrel::fuzz {

namespace {

char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameAt(std::string_view text, std::size_t at, std::string_view sought, bool ignoreCase)
{
    // Leaving here when too few bytes remain keeps the loop below inside the text.
    if (at + sought.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < sought.size(); ++i) {
        const char a = text[at + i];
        const char b = sought[i];
        if (a != b && !(ignoreCase && lowered(a) == lowered(b))) {
            return false;
        }
    }
    return true;
}

} // namespace

void check(bool holds, const char* rule)
{
    if (!holds) {
        std::fprintf(stderr, "broken rule: %s\n", rule);
        std::abort();
    }
}

bool liesBetween(std::string_view text, std::string_view left, std::string_view value, std::string_view right,
                 bool ignoreCase)
{
    const std::size_t length = left.size() + value.size() + right.size();
    // Markers of 3 and 4 bytes around a 1-byte value need 8, so a 10-byte text is tried at 0, 1
    // and 2; a shorter text than 8 gives false.
    for (std::size_t at = 0; at + length <= text.size(); ++at) {
        if (sameAt(text, at, left, ignoreCase) && text.substr(at + left.size(), value.size()) == value &&
            sameAt(text, at + left.size() + value.size(), right, ignoreCase)) {
            return true;
        }
    }
    return false;
}

bool wholeCharacters(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
        } else if (at + 1 < text.size()) {
            // The second byte is taken whatever it is: after 0x81, a '&' belongs to the character.
            at += 2;
        } else {
            return false;
        }
    }
    return at == text.size();
}

bool hasZero(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

QString scratchFolder()
{
    static const QString base =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir folder(base + QStringLiteral("/tavrel-fuzz-XXXXXX"));
    return folder.path();
}

void silenceQt()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

} // namespace tavrel::fuzz
