/*
 * Paints the icon with QPainter in layers, back to front: tile, sheet, text lines, then the lens
 * over them. drawOrvexIcon renders one size from scratch, and orvexIcon collects a pixmap per
 * entry of kIconSizes.
 */
#include "qtwindow/icons/orvex_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orvex {

QImage drawOrvexIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 256-unit grid.
    p.scale(size / 256.0, size / 256.0);
    // Up to 24 pixels there are fewer, thicker strokes: at size 16 a 22-unit line is about 1.4
    // pixels wide, where 12 units would give only 0.75.
    const bool small = size <= 24;

    // The tile.
    QLinearGradient tile(0, 8, 0, 248);
    tile.setColorAt(0, QColor(0x2d, 0x6a, 0xa3));
    tile.setColorAt(1, QColor(0x16, 0x3a, 0x5f));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // The log sheet with its lines; the flagged line is red.
    p.setBrush(QColor(0xf5, 0xf7, 0xfa));
    p.drawRoundedRect(QRectF(40, 32, 132, 176), 14, 14);
    const qreal lineWidth = small ? 22 : 12;
    const int lines = small ? 3 : 6;
    const qreal step = small ? 42 : 24;
    const qreal lengths[] = {96, 72, 88, 60, 92, 70};
    for (int i = 0; i < lines; ++i) {
        const qreal y = (small ? 68 : 60) + i * step;
        const bool flagged = i == (small ? 1 : 2);
        p.setPen(QPen(flagged ? QColor(0xe0, 0x40, 0x3a) : QColor(0x8c, 0xa3, 0xba), lineWidth,
                      Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(62, y), QPointF(62 + lengths[i], y));
    }

    // The magnifying glass.
    const QPointF centre(168, 158);
    const qreal radius = small ? 46 : 44;
    p.setPen(QPen(QColor(0xf2, 0xa5, 0x2b), small ? 26 : 22, Qt::SolidLine, Qt::RoundCap));
    // The handle starts at the lens rim: 44 units along the diagonal from (168, 158) is about
    // (199, 189).
    p.drawLine(QPointF(200, 190), QPointF(230, 220));
    p.setPen(QPen(QColor(0xf2, 0xa5, 0x2b), small ? 22 : 16));
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawEllipse(centre, radius, radius);
    // Painting must finish before the image is handed out.
    p.end();
    return image;
}

QIcon orvexIcon() {
    QIcon icon;
    for (const int size : kIconSizes) {
        icon.addPixmap(QPixmap::fromImage(drawOrvexIcon(size)));
    }
    return icon;
}

}  // namespace orvex
