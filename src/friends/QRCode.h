#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quorvina::friends {

// The QR code of `text`'s UTF-8 bytes at error-correction level M, one pixel per module,
// black on white, without a quiet zone (the screen's white frame is one). A text that no QR
// code can hold gives the "xmark.circle" symbol instead; never a null image.
QImage generateQRCode(const QString &text);

// Draws generateQRCode(text) centred, as large as fits at whole device pixels a module, without
// smoothing: enlarged modules keep hard edges and one size.
class QRCodeImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit QRCodeImage(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    void paint(QPainter *painter) override;

signals:
    void textChanged();

private:
    QString m_text;
    QImage m_image;
    bool m_generated = false;
    bool m_isCode = false; // else the fallback symbol
};

} // namespace quorvina::friends
