/*
 * Trims tabs and Unicode space separators from both ends of a string view without copying it. Line
 * breaks and inner spaces stay in place, and all-space text gives an empty view.
 */
#include "model/Trimming.h"

namespace quorvina {

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QStringView trimHorizontalSpace(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace quorvina
