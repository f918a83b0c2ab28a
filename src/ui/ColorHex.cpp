/*
 * Turns a typed colour string into a QColor. Non-alphanumerics at both ends are trimmed by code
 * point, and the rest must be exactly six graphemes long. Its leading hexadecimal digits are then
 * read as 0xRRGGBB, while any other length gives opaque white.
 */
#include "ui/ColorHex.h"

#include <limits>
#include <QStringView>
#include <QTextBoundaryFinder>

namespace quorvina {

namespace {

// Letters, marks and digits of any script, by code point.
bool isAlphanumeric(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Walks inward from both ends, treating a valid surrogate pair as one code point so a character
// outside the basic plane is neither split nor dropped. Interior characters are left alone.
// Example: "#ff8800 " becomes "ff8800".
QStringView trimNonAlphanumerics(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        const bool pair
            = begin + 1 < end && text[begin].isHighSurrogate() && text[begin + 1].isLowSurrogate();
        const char32_t cp
            = pair ? QChar::surrogateToUcs4(text[begin], text[begin + 1]) : text[begin].unicode();
        if (isAlphanumeric(cp))
            break;
        begin += pair ? 2 : 1;
    }
    while (end > begin) {
        const bool pair
            = end - 2 >= begin && text[end - 1].isLowSurrogate() && text[end - 2].isHighSurrogate();
        const char32_t cp
            = pair ? QChar::surrogateToUcs4(text[end - 2], text[end - 1]) : text[end - 1].unicode();
        if (isAlphanumeric(cp))
            break;
        end -= pair ? 2 : 1;
    }
    return text.sliced(begin, end - begin);
}

// User-perceived characters, so a digit with a combining mark counts once.
qsizetype graphemeCount(QStringView text)
{
    // Each boundary after the start ends one grapheme, so counting them gives the grapheme count;
    // an empty view gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

int hexDigit(QChar c)
{
    // ASCII only: fullwidth or other-script digits give -1 and end the scan.
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// An unsigned hexadecimal number from the start, after an optional "0x"; stops at the first
// non-digit; 0 when there is none. Saturates instead of wrapping.
quint64 scanHex(QStringView text)
{
    qsizetype i = 0;
    // The prefix is skipped only when a hex digit follows it, so "0x" alone reads as 0 from its
    // leading zero.
    if (text.size() >= 3 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')
        && hexDigit(text[2]) >= 0)
        i = 2;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            break;
        // Any value above max >> 4 would lose its top digit on the next shift, so the result
        // clamps to the maximum instead.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            return std::numeric_limits<quint64>::max();
        value = (value << 4) | quint64(digit);
    }
    return value;
}

} // namespace

QColor colorFromHex(const QString &hex)
{
    const QStringView trimmed = trimNonAlphanumerics(hex);
    // Length is judged after trimming and in graphemes. "#1a2b3c" counts six and passes, while
    // "1a2b3" counts five and returns white.
    if (graphemeCount(trimmed) != 6)
        return QColor::fromRgb(255, 255, 255);
    const quint64 value = scanHex(trimmed);
    // Only the low 24 bits are used. Example: the six characters "0x12ab" skip the prefix and scan
    // as 0x12ab, giving red 0, green 18 and blue 171.
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

} // namespace quorvina
