/*
 * Decodes a list of encoded pictures on a pool thread and paints the images over one another on
 * the GUI thread. showPictures starts the decoding, a future watcher brings the images back, and
 * paintEvent draws whatever m_objects then holds. showPictures and clear both raise m_generation,
 * which is how a late result is recognised and dropped.
 */
#include "ui/animationbox.h"

#include "ui/picturebox.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace tavrel {

AnimationBox::AnimationBox(QWidget* parent) : QWidget(parent)
{
}

void AnimationBox::addObject(const QImage& image)
{
    m_objects.push_back(image);
    update();
}

void AnimationBox::showPictures(std::vector<std::string> pictures)
{
    if (pictures.empty()) {
        clear();
        return;
    }
    // If calls 1 and 2 overlap, m_generation is 2 when call 1 ends; 1 != 2, so its images are
    // dropped whichever call finishes first.
    const unsigned generation = ++m_generation;
    using Images = std::vector<QImage>;
    auto promise = std::make_shared<QPromise<Images>>();
    auto* watcher = new QFutureWatcher<Images>(this);
    // Connected before setFuture, so the finished signal cannot be missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation || watcher->future().resultCount() == 0) {
            return; // superseded
        }
        m_objects = watcher->future().result();
        update();
    });
    watcher->setFuture(promise->future());
    promise->start();
    // The promise outlives the box if it must: a late result then goes nowhere.
    QThreadPool::globalInstance()->start([promise, pictures = std::move(pictures)] {
        Images images;
        images.reserve(pictures.size());
        for (const auto& picture : pictures) {
            images.push_back(pictureImage(picture));
        }
        promise->addResult(std::move(images));
        promise->finish();
    });
}

void AnimationBox::clear()
{
    ++m_generation;
    m_objects.clear();
    update();
}

void AnimationBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (const auto& image : m_objects) {
        if (!image.isNull()) {
            painter.drawImage(QPoint(0, 0), image);
        }
    }
}

} // namespace tavrel
