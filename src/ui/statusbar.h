#pragma once

#include <QWidget>

#include <array>

class QLabel;

namespace tavrel {

// A bar split into three sunken parts of fixed widths (60, 760, 60), each with its own text.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<int, 3> kPartWidths{60, 760, 60};

    explicit StatusBar(QWidget* parent = nullptr);

    int partCount() const { return static_cast<int>(m_parts.size()); }
    // The empty text for a part that does not exist.
    QString partText(int part) const;
    // Does nothing for a part that does not exist.
    void setPartText(int part, const QString& text);
    // The part's rectangle inside the bar.
    QRect partRect(int part) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeParts();

    std::array<QLabel*, 3> m_parts{};
};

} // namespace tavrel
