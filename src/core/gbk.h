#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace tavrel {

// UTF-8 to GBK (code page 936). A character GBK cannot hold, and every malformed UTF-8 sequence,
// becomes the converter's default character "?".
std::string utf8ToGbk(std::string_view utf8);
// GBK to UTF-8 for display; malformed GBK bytes become U+FFFD.
std::string gbkToUtf8(std::string_view gbk);

// A source literal (UTF-8) as the GBK text the system works with.
inline std::string gbk(std::string_view utf8Literal)
{
    return utf8ToGbk(utf8Literal);
}

// The widget boundary.
QString toQString(std::string_view gbk);
std::string fromQString(const QString& text);

} // namespace tavrel
