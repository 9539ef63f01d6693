#pragma once

class QPlainTextEdit;
class QString;

namespace tavrel {

// The scene box and the run log keep this many of their newest lines.
inline constexpr int kKeptTextLines = 5000;

// A box of running text keeps its newest `lines` lines only.
void keepNewestLines(QPlainTextEdit* box, int lines);
// Puts the caret after the last character, inserts the text there and keeps it in view.
void appendAtEnd(QPlainTextEdit* box, const QString& text);

} // namespace tavrel
