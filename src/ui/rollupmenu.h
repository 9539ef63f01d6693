#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

class QPushButton;

namespace tavrel {

// A vertical column of text buttons, one of which is the current selection and shown pressed.
// Clicking an entry makes it the selection and raises entryPicked; selectionChanged follows every
// move of the selection.
class RollUpMenu : public QWidget {
    Q_OBJECT
public:
    explicit RollUpMenu(QWidget* parent = nullptr);

    void setEntries(const QStringList& texts);
    int count() const { return static_cast<int>(m_entries.size()); }
    // The empty text for an index outside the entries.
    QString entryText(int index) const;
    // Does nothing for an index outside the entries.
    void setEntryText(int index, const QString& text);
    int selection() const { return m_selection; }
    void setSelection(int index);
    // What a click on entry `index` does.
    void pick(int index);

signals:
    void entryPicked(int index);
    void selectionChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeEntries();
    void markSelection();

    std::vector<QPushButton*> m_entries;
    int m_selection = -1;
};

} // namespace tavrel
