#pragma once

#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

namespace tavrel {

// A stack of pictures drawn one over the other: every object sits at (0, 0), later objects on top.
class AnimationBox : public QWidget {
    Q_OBJECT
public:
    explicit AnimationBox(QWidget* parent = nullptr);

    // Adds an object on top of the others; a null image is an object that shows nothing.
    void addObject(const QImage& image);
    // Replaces every object with these encoded pictures (PNG, JPEG ...), bottom first. They are
    // decoded on a worker thread, so a large stack never holds up the event loop, and shown
    // together once all are decoded; until then the old objects stay. A later call or clear()
    // supersedes a decoding still under way. A picture that does not decode is a null object.
    void showPictures(std::vector<std::string> pictures);
    void clear();
    int objectCount() const { return static_cast<int>(m_objects.size()); }
    const QImage& object(int index) const { return m_objects.at(static_cast<size_t>(index)); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QImage> m_objects;
    unsigned m_generation = 0;
};

} // namespace tavrel
