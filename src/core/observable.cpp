/*
 * Keeps the entries and selection of a menu and signals entryChanged and selectionChanged after
 * the stored value has been replaced, so a slot that reads back sees the new state. pick() goes
 * through setSelection(), so the selection is already in place when picked is emitted.
 */
#include "core/observable.h"

#include "core/gbk.h"

namespace tavrel {

MenuState::MenuState(std::vector<std::string> entries, int selection)
    : m_entries(std::move(entries)), m_selection(selection)
{
}

std::vector<std::string> MenuState::entriesOf(std::initializer_list<std::string_view> utf8, bool blankLast)
{
    std::vector<std::string> result;
    for (const std::string_view text : utf8) {
        result.push_back(gbk(text));
    }
    if (blankLast) {
        result.emplace_back();
    }
    return result;
}

std::string MenuState::entry(int index) const
{
    if (index < 0 || index >= count()) {
        return {};
    }
    return m_entries[static_cast<size_t>(index)];
}

void MenuState::setEntry(int index, std::string text)
{
    // The range test stands first because the comparison indexes the vector; an equal text ends
    // here without a signal.
    if (index < 0 || index >= count() || m_entries[static_cast<size_t>(index)] == text) {
        return;
    }
    m_entries[static_cast<size_t>(index)] = std::move(text);
    emit entryChanged(index);
}

void MenuState::setSelection(int index)
{
    if (index == m_selection) {
        return;
    }
    m_selection = index;
    emit selectionChanged();
}

void MenuState::pick(int index)
{
    if (index < 0 || index >= count()) {
        return;
    }
    setSelection(index);
    emit picked(index);
}

} // namespace tavrel
