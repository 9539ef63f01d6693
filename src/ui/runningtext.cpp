#include "ui/runningtext.h"

#include <QPlainTextEdit>

namespace tavrel {

void keepNewestLines(QPlainTextEdit* box, int lines)
{
    // Every line ends with a line break, so the block after the newest line is an empty one.
    box->setMaximumBlockCount(lines + 1);
}

void appendAtEnd(QPlainTextEdit* box, const QString& text)
{
    // The box's own caret is used: it normally sits at the end already, and inserting through it
    // spares a caret replacement per line. A selection the player made must not be typed over.
    if (const QTextCursor caret = box->textCursor(); !caret.atEnd() || caret.hasSelection()) {
        box->moveCursor(QTextCursor::End);
    }
    box->insertPlainText(text);
    box->ensureCursorVisible();
}

} // namespace tavrel
