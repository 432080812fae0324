#pragma once
// Our pictures are SVG files in the resources, drawn at the size and pixel ratio
// they are shown at.
#include <QPixmap>
#include <QString>

namespace velmora {

QPixmap ArtPixmap(const QString& resource, QSize size, qreal devicePixelRatio = 1.0);

} // namespace velmora
