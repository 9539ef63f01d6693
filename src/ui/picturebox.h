#pragma once

#include <QFrame>
#include <QImage>

#include <string_view>

namespace tavrel {

// Picture-box border styles.
inline constexpr int kBorderFramed = 4;
inline constexpr int kBorderSingle = 5;

// Shows one picture inside a border. Border styles: 0 none, 4 framed (sunken 3-D panel), 5 a single
// line; other values draw no border.
class PictureBox : public QFrame {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    int borderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);
    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);

signals:
    // Left mouse button down inside the box.
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_borderStyle = 0;
    QImage m_image;
};

// The image of a picture's bytes as the resource server sent them; a null image for anything that
// is no readable picture (an error page, a broken or truncated file).
QImage pictureImage(std::string_view bytes);

// Draws `image` into `area`: at its own size when it fits, else scaled down keeping its shape;
// centred either way.
void drawFitted(QPainter& painter, const QRect& area, const QImage& image);

} // namespace tavrel
