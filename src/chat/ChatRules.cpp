/*
 * Pure chat rules: a room id that is the same whichever user comes first, "label: text" lines for
 * a summary, and whether to summarize on its own. Summaries and the length test look only at the
 * last kSummaryWindow messages.
 */
#include "chat/ChatRules.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace quorvina::chat {

namespace {

// QString's own comparison is by UTF-16 unit, which puts U+E000..U+FFFF after the surrogates.
bool codePointLess(const QString &a, const QString &b)
{
    // Example: U+FF01 sorts before U+1F600 here, whereas by UTF-16 units the surrogate 0xD83D
    // comes first.
    const auto x = a.toUcs4();
    const auto y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

qsizetype windowStart(const QList<model::Message> &messages)
{
    // Fewer messages than the window gives 0, the whole list.
    return std::max<qsizetype>(0, messages.size() - kSummaryWindow);
}

qsizetype graphemeCount(const QString &text)
{
    // Counts user-perceived characters, so a flag of two code points counts once; empty text
    // counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

QString chatRoomId(const QString &uidA, const QString &uidB)
{
    // Equal ids keep uidA first; chatRoomId(a, b) equals chatRoomId(b, a).
    const bool aFirst = !codePointLess(uidB, uidA);
    return (aFirst ? uidA : uidB) + u'_' + (aFirst ? uidB : uidA);
}

QStringList summaryLines(const QList<model::Message> &messages, const QString &currentUid,
    const QString &me, const QString &otherLabel)
{
    return summaryLines(
        messages, currentUid, me, [&otherLabel](const QString &) { return otherLabel; });
}

QStringList summaryLines(const QList<model::Message> &messages, const QString &currentUid,
    const QString &me, const std::function<QString(const QString &senderId)> &labelOf)
{
    QStringList lines;
    for (qsizetype i = windowStart(messages); i < messages.size(); ++i) {
        const model::Message &m = messages[i];
        // Without a signed-in user no message is one's own, even one with an empty sender.
        const bool own = !currentUid.isEmpty() && m.senderId == currentUid;
        lines << (own ? me : labelOf(m.senderId)) + QStringLiteral(": ") + m.text;
    }
    return lines;
}

bool shouldAutoSummarize(
    const QList<model::Message> &messages, const QString &mode, bool hasAutoSummarized)
{
    if (hasAutoSummarized || messages.isEmpty())
        return false;
    // "all" summarizes any non-empty chat; only "long" measures length, and any other mode never
    // summarizes.
    if (mode == QLatin1String("all"))
        return true;
    if (mode != QLatin1String("long"))
        return false;
    QString joined;
    for (qsizetype i = windowStart(messages); i < messages.size(); ++i)
        joined += messages[i].text;
    // Texts are joined with no separator, so only the characters of the windowed messages count
    // toward the 150.
    return graphemeCount(joined) > 150;
}

} // namespace quorvina::chat
