/*
 * Keeps a column of checkable buttons in step with one selected index. A click goes through
 * pick(), which moves the selection and then raises entryPicked. The index is the truth:
 * markSelection() sets the buttons' pressed look from it.
 */
#include "ui/rollupmenu.h"

#include <QPushButton>

namespace tavrel {

RollUpMenu::RollUpMenu(QWidget* parent) : QWidget(parent)
{
}

void RollUpMenu::setEntries(const QStringList& texts)
{
    for (auto* entry : m_entries) {
        delete entry;
    }
    m_entries.clear();
    for (int i = 0; i < texts.size(); ++i) {
        auto* entry = new QPushButton(texts[i], this);
        entry->setCheckable(true);
        entry->setAutoDefault(false);
        entry->setFocusPolicy(Qt::NoFocus);
        connect(entry, &QPushButton::clicked, this, [this, i] { pick(i); });
        entry->show();
        m_entries.push_back(entry);
    }
    // New buttons have no place yet, and the index survives the rebuild, so both are applied
    // afresh.
    placeEntries();
    markSelection();
}

QString RollUpMenu::entryText(int index) const
{
    if (index < 0 || index >= count()) {
        return {};
    }
    return m_entries[static_cast<size_t>(index)]->text();
}

void RollUpMenu::setEntryText(int index, const QString& text)
{
    if (index < 0 || index >= count()) {
        return;
    }
    m_entries[static_cast<size_t>(index)]->setText(text);
}

// An index outside the entries, such as the initial -1, leaves no button pressed.
void RollUpMenu::setSelection(int index)
{
    if (index == m_selection) {
        markSelection(); // a click may have toggled the pressed look of the current entry
        return;
    }
    m_selection = index;
    markSelection();
    emit selectionChanged();
}

void RollUpMenu::pick(int index)
{
    if (index < 0 || index >= count()) {
        return;
    }
    // The selection moves first, so receivers of entryPicked already read the new index.
    setSelection(index);
    emit entryPicked(index);
}

void RollUpMenu::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeEntries();
}

void RollUpMenu::placeEntries()
{
    if (m_entries.empty()) {
        return;
    }
    // Equal shares of the height; the first entries take the remainder pixels.
    const int n = count();
    // Height 100 with 3 entries gives share 33 and extra 1, so the heights are 34, 33 and 33.
    const int share = height() / n;
    const int extra = height() % n;
    int top = 0;
    for (int i = 0; i < n; ++i) {
        const int h = share + (i < extra ? 1 : 0);
        m_entries[static_cast<size_t>(i)]->setGeometry(0, top, width(), h);
        top += h;
    }
}

void RollUpMenu::markSelection()
{
    for (int i = 0; i < count(); ++i) {
        m_entries[static_cast<size_t>(i)]->setChecked(i == m_selection);
    }
}

} // namespace tavrel
