#pragma once

#include <QColor>
#include <QString>

namespace quorvina {

// Parses a colour string of six hexadecimal digits (red, green, blue; either case). Never
// fails: surrounding non-alphanumerics ("#", spaces) are trimmed; any length but six gives
// white; six characters that are not all hexadecimal give the value of their leading digits.
QColor colorFromHex(const QString &hex);

} // namespace quorvina
