/*
 * Converts between colours and the six-digit hexadecimal colour strings the settings store.
 * toHex() scales each channel to a byte, and pickerColorFromHex() parses a trimmed string
 * leniently and falls back to orange when the length is wrong.
 */
#include "settings/ColorStrings.h"

#include <cmath>

namespace quorvina::settings {

QString toHex(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // Through single precision and rounded half away from zero: 0.5 gives 128.
    const auto byte = [](double component) {
        // For example, a component of 0.5 gives 127.5, which rounds to 128 and prints as "80".
        return static_cast<long>(std::lround(static_cast<float>(component * 255.0)));
    };
    return QString::asprintf(
        "%02lX%02lX%02lX", byte(rgb.redF()), byte(rgb.greenF()), byte(rgb.blueF()));
}

QColor pickerColorFromHex(const QString &hex)
{
    qsizetype begin = 0;
    qsizetype end = hex.size();
    while (begin < end && !hex.at(begin).isLetterOrNumber())
        ++begin;
    while (end > begin && !hex.at(end - 1).isLetterOrNumber())
        --end;
    const QStringView text = QStringView(hex).mid(begin, end - begin);
    // The length is checked after trimming, so "#FF7E5F" passes but "0xFF7E5F" (eight characters)
    // gives orange; a six-character "0x7E5F" reads as 0x007E5F.
    if (text.size() != 6)
        return QColor::fromRgb(255, 165, 0);
    qsizetype i = 0;
    if (text.size() > 2 && text.at(0) == u'0' && (text.at(1) == u'x' || text.at(1) == u'X'))
        i = 2;
    quint32 number = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Setting bit 0x20 lower-cases ASCII letters, so "A" to "F" and "a" to "f" share one
        // branch.
        const char16_t lower = c | 0x20;
        const int digit = c >= u'0' && c <= u'9' ? c - u'0'
            : lower >= u'a' && lower <= u'f'     ? lower - u'a' + 10
                                                 : -1;
        // Digits read so far are kept: "12ZZZZ" gives 0x12, which is red 0, green 0 and blue 18.
        if (digit < 0)
            break;
        number = number * 16 + quint32(digit);
    }
    return QColor::fromRgb(int(number >> 16) & 0xFF, int(number >> 8) & 0xFF, int(number & 0xFF));
}

} // namespace quorvina::settings
