#include "ui/Artwork.h"

#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library: the linker keeps them only when asked.
static void InitArtResources() { Q_INIT_RESOURCE(velmora); }

namespace velmora {

QPixmap ArtPixmap(const QString& resource, QSize size, qreal devicePixelRatio)
{
    static const bool loaded = (InitArtResources(), true);
    (void)loaded;
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace velmora
