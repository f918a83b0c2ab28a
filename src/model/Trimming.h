#pragma once

#include <QStringView>

namespace quorvina {

// `text` without the horizontal white space at either end: spaces, tabs and the other Unicode
// space separators. Line breaks stay, unlike QString::trimmed.
QStringView trimHorizontalSpace(QStringView text);

} // namespace quorvina
