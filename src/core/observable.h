#pragma once

#include <QObject>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Change notification of a piece of state; the UI connects to it with a widget as context, so
// the connection ends with the widget.
class Notifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

// A value owned by the logic layer and rendered by the UI.
template <class T> class Value {
public:
    Value() : m_notifier(std::make_unique<Notifier>()) {}
    explicit Value(T initial) : m_value(std::move(initial)), m_notifier(std::make_unique<Notifier>()) {}

    const T& get() const { return m_value; }
    // Compared before anything is copied: most writes repeat the value there is.
    void set(const T& value)
    {
        if (value == m_value) {
            return;
        }
        m_value = value;
        emit m_notifier->changed();
    }
    void set(T&& value)
    {
        if (value == m_value) {
            return;
        }
        m_value = std::move(value);
        emit m_notifier->changed();
    }
    Notifier* notifier() const { return m_notifier.get(); }

private:
    T m_value{};
    std::unique_ptr<Notifier> m_notifier;
};

// State of a roll-up menu: its entries and the current selection. Writing an index outside the
// entries does nothing; reading one yields the empty text.
class MenuState : public QObject {
    Q_OBJECT
public:
    MenuState(std::vector<std::string> entries, int selection);

    // The entries of a fixed menu, given in UTF-8 and kept in GBK; `blankLast` adds the empty entry
    // that stands for no choice.
    static std::vector<std::string> entriesOf(std::initializer_list<std::string_view> utf8, bool blankLast);

    int count() const { return static_cast<int>(m_entries.size()); }
    std::string entry(int index) const;
    void setEntry(int index, std::string text);
    int selection() const { return m_selection; }
    void setSelection(int index);
    // The user picked an entry: it becomes the selection; entry-picked is always raised,
    // selection-changed only when the selection moved.
    void pick(int index);

signals:
    void entryChanged(int index);
    void selectionChanged();
    void picked(int index);

private:
    std::vector<std::string> m_entries;
    int m_selection;
};

} // namespace tavrel
