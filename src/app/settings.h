#pragma once

#include <QString>

#include <string>

namespace tavrel {

// The one setting, showPlayersSetting, kept as the whole content of PZ_wj.ini in the work
// directory: no sections, no keys, no line end. Only the exact text "1" means on.
QString settingsFilePath(const QString& workDir);

// Reads the whole file (missing or unreadable reads as nothing). An empty result becomes "1" and
// is written back; anything else is returned as it is and the file is left alone.
std::string loadSettings(const QString& workDir);
// Rewrites the whole file with "1" or "0". The old file is replaced only by a complete new one,
// so an interrupted write never leaves a truncated file. Returns false on failure.
bool saveShowPlayersSetting(const QString& workDir, bool checked);

inline bool showPlayersOn(const std::string& setting)
{
    return setting == "1";
}

} // namespace tavrel
