#include "friends/QRCode.h"

#include "platform/SymbolCatalog.h"

#include <QFont>
#include <QPainter>
#include <QQuickWindow>

#include <qrencode.h>

#include <cmath>

namespace quorvina::friends {

namespace {

QImage fallbackImage()
{
    constexpr int size = 256;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QString symbol = QStringLiteral("xmark.circle");
    QFont font(SymbolCatalog::instance()->fontFamilyOf(symbol));
    font.setPixelSize(size);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, SymbolCatalog::instance()->glyph(symbol));
    return image;
}

// The modules, or a null image when no QR code holds the text.
QImage encode(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Byte mode for the whole text, as its UTF-8 bytes; version chosen by length.
    QRcode *code = QRcode_encodeData(int(bytes.size()),
        reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    const int width = code->width;
    QImage image(width, width, QImage::Format_Grayscale8);
    for (int y = 0; y < width; ++y) {
        uchar *line = image.scanLine(y);
        const unsigned char *modules = code->data + qsizetype(y) * width;
        // Bit 0 of each module is set for a dark one.
        for (int x = 0; x < width; ++x)
            line[x] = (modules[x] & 1) ? 0 : 255;
    }
    QRcode_free(code);
    return image;
}

} // namespace

QImage generateQRCode(const QString &text)
{
    QImage code = encode(text);
    return code.isNull() ? fallbackImage() : code;
}

QRCodeImage::QRCodeImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
    // Its texture is drawn without filtering too, wherever the item lands.
    setSmooth(false);
}

void QRCodeImage::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    m_image = {};
    m_generated = false;
    emit textChanged();
    update();
}

void QRCodeImage::paint(QPainter *painter)
{
    if (!m_generated) {
        m_generated = true;
        m_image = encode(m_text);
        m_isCode = !m_image.isNull();
        if (!m_isCode)
            m_image = generateQRCode(m_text);
    }
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1;
    qreal side = qMin(width(), height());
    if (m_isCode) {
        // Whole device pixels a module: at a fractional scale some modules come out a pixel
        // wider than others, which readers mistake for a skewed grid on large codes.
        const int modules = m_image.width();
        const int pixels = qMax(1, int(side * dpr) / modules);
        side = pixels * modules / dpr;
    }
    // Centred on a device pixel's edge.
    const QPointF at(std::round((width() - side) / 2 * dpr) / dpr,
        std::round((height() - side) / 2 * dpr) / dpr);
    const QRectF target(at, QSizeF(side, side));
    painter->setRenderHint(QPainter::SmoothPixmapTransform, !m_isCode);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->drawImage(target, m_image);
}

} // namespace quorvina::friends
