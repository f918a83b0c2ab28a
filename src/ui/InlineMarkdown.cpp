#include "ui/InlineMarkdown.h"

#include <vector>

namespace quorvina {

namespace {

// Readable on the light and the dark window colours alike.
const QColor defaultCodeColor(0xc7, 0x25, 0x4e);

bool isAsciiPunct(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '!' && u <= '/') || (u >= ':' && u <= '@') || (u >= '[' && u <= '`')
        || (u >= '{' && u <= '~');
}

void appendEscaped(QString &out, QChar c)
{
    switch (c.unicode()) {
    case '&':
        out += QLatin1String("&amp;");
        break;
    case '<':
        out += QLatin1String("&lt;");
        break;
    case '>':
        out += QLatin1String("&gt;");
        break;
    case '"':
        out += QLatin1String("&quot;");
        break;
    case '\'':
        out += QLatin1String("&#39;");
        break;
    default:
        out += c;
    }
}

void appendEscaped(QString &out, QStringView text)
{
    for (QChar c : text)
        appendEscaped(out, c);
}

// StyledText ends an attribute value at either quote and never decodes entities in it, so
// the characters that could end or bend the value are percent-encoded instead.
QString hrefValue(QStringView url)
{
    QString out;
    for (QChar c : url) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\'' || u == '<' || u == '>' || u == '\\' || u == '`')
            out += QLatin1Char('%') + QString::number(u, 16).toUpper();
        else
            out += c;
    }
    return out;
}

bool isAllowedLink(QStringView url)
{
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    const QStringView scheme = url.left(colon);
    for (QChar c : scheme) {
        if (c.unicode() > 127 || !(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.'))
            return false;
    }
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
}

// The code point before `i` / at `i`, or 0 at the edges (which count as white space).
char32_t codePointBefore(QStringView s, qsizetype i)
{
    if (i <= 0)
        return 0;
    if (s[i - 1].isLowSurrogate() && i >= 2 && s[i - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(s[i - 2], s[i - 1]);
    return s[i - 1].unicode();
}

char32_t codePointAt(QStringView s, qsizetype i)
{
    if (i >= s.size())
        return 0;
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    return s[i].unicode();
}

bool isSpaceOrEdge(char32_t c)
{
    return c == 0 || QChar::isSpace(c);
}
bool isPunctuation(char32_t c)
{
    return c != 0 && (QChar::isPunct(c) || QChar::isSymbol(c));
}

// A run of `count` backticks at `open` closes at the next run of exactly as many.
// Returns the index of that closing run, or -1.
qsizetype codeSpanClose(QStringView s, qsizetype open, qsizetype count)
{
    qsizetype i = open + count;
    while (i < s.size()) {
        if (s[i] != u'`') {
            ++i;
            continue;
        }
        qsizetype run = 0;
        while (i + run < s.size() && s[i + run] == u'`')
            ++run;
        if (run == count)
            return i;
        i += run;
    }
    return -1;
}

qsizetype backtickRun(QStringView s, qsizetype i)
{
    qsizetype run = 0;
    while (i + run < s.size() && s[i + run] == u'`')
        ++run;
    return run;
}

struct LinkSyntax {
    qsizetype end = -1; // one past the closing parenthesis; -1 when there is no link here
    QStringView label;
    QStringView destination;
};

// Bounds the look-ahead from each '[' so that long hostile texts stay cheap to render.
constexpr qsizetype maxLinkLength = 4096;

// "[label](destination)" starting at the '[' at `open`. The label may hold balanced brackets
// and code spans; the destination balanced parentheses and no white space (no titles).
LinkSyntax parseLink(QStringView text, qsizetype open)
{
    const QStringView s = text.first(qMin(text.size(), open + maxLinkLength));
    LinkSyntax link;
    int depth = 0;
    qsizetype i = open;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\\' && i + 1 < s.size()) {
            ++i;
        } else if (c == u'`') {
            const qsizetype run = backtickRun(s, i);
            const qsizetype close = codeSpanClose(s, i, run);
            i = close < 0 ? i + run - 1 : close + run - 1;
        } else if (c == u'[') {
            ++depth;
        } else if (c == u']' && --depth == 0) {
            break;
        }
    }
    if (i + 1 >= s.size() || s[i + 1] != u'(')
        return link;
    const qsizetype labelEnd = i;
    int parens = 0;
    qsizetype j = i + 2;
    for (; j < s.size(); ++j) {
        const QChar c = s[j];
        if (c.isSpace() || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format)
            return link;
        if (c == u'(') {
            ++parens;
        } else if (c == u')') {
            if (parens == 0)
                break;
            --parens;
        }
    }
    if (j >= s.size())
        return link;
    link.end = j + 1;
    link.label = s.sliced(open + 1, labelEnd - open - 1);
    link.destination = s.sliced(labelEnd + 2, j - labelEnd - 2);
    return link;
}

struct Token {
    bool delimiter = false;
    QString html; // finished markup of a text token
    // A run of '*' or '_': how many of its characters are still unmatched, and the tags that
    // matching gave it, emitted around those that are left.
    QChar marker;
    qsizetype length = 0;
    qsizetype remaining = 0;
    bool canOpen = false;
    bool canClose = false;
    QString closeTags;
    QString openTags;
};

class Renderer {
public:
    Renderer(QStringView source, const QString &codeOpenTag, bool allowLinks)
        : s(source), codeOpen(codeOpenTag), links(allowLinks)
    { }

    QString run()
    {
        scan();
        matchEmphasis();
        QString out;
        for (const Token &t : tokens) {
            if (t.delimiter)
                out += t.closeTags + QString(t.remaining, t.marker) + t.openTags;
            else
                out += t.html;
        }
        return out;
    }

private:
    void scan()
    {
        qsizetype i = 0;
        while (i < s.size()) {
            const QChar c = s[i];
            if (c == u'\\' && i + 1 < s.size() && isAsciiPunct(s[i + 1])) {
                appendEscaped(text, s[i + 1]);
                i += 2;
            } else if (c == u'\r' || c == u'\n') {
                text += QLatin1String("<br>");
                i += (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ? 2 : 1;
            } else if (c == u' ' || c == u'\t') {
                // StyledText folds white space runs and drops it at the start of a line.
                const char32_t before = codePointBefore(s, i);
                text += isSpaceOrEdge(before) ? QLatin1String("&nbsp;") : QLatin1String(" ");
                ++i;
            } else if (c == u'`') {
                const qsizetype count = backtickRun(s, i);
                const qsizetype close = codeSpanClose(s, i, count);
                if (close < 0) {
                    text += QString(count, u'`');
                    i += count;
                } else {
                    text += codeOpen;
                    appendEscaped(text, s.sliced(i + count, close - i - count));
                    text += QLatin1String("</font>");
                    i = close + count;
                }
            } else if (c == u'!' && i + 1 < s.size() && s[i + 1] == u'[') {
                // Images are never fetched: the whole construct stays text.
                const LinkSyntax link = parseLink(s, i + 1);
                const qsizetype end = link.end < 0 ? i + 2 : link.end;
                appendEscaped(text, s.sliced(i, end - i));
                i = end;
            } else if (c == u'[' && links) {
                const LinkSyntax link = parseLink(s, i);
                if (link.end < 0) {
                    text += c;
                    ++i;
                } else if (isAllowedLink(link.destination)) {
                    text += QLatin1String("<a href=\"") + hrefValue(link.destination)
                        + QLatin1String("\">") + Renderer(link.label, codeOpen, false).run()
                        + QLatin1String("</a>");
                    i = link.end;
                } else {
                    appendEscaped(text, s.sliced(i, link.end - i));
                    i = link.end;
                }
            } else if (c == u'*' || c == u'_') {
                i = scanDelimiterRun(i);
            } else {
                appendEscaped(text, c);
                ++i;
            }
        }
        flushText();
    }

    // The flanking rules of CommonMark decide whether a run may open or close emphasis.
    qsizetype scanDelimiterRun(qsizetype i)
    {
        const QChar marker = s[i];
        qsizetype length = 0;
        while (i + length < s.size() && s[i + length] == marker)
            ++length;
        const char32_t before = codePointBefore(s, i);
        const char32_t after = codePointAt(s, i + length);
        const bool leftFlanking = !isSpaceOrEdge(after)
            && (!isPunctuation(after) || isSpaceOrEdge(before) || isPunctuation(before));
        const bool rightFlanking = !isSpaceOrEdge(before)
            && (!isPunctuation(before) || isSpaceOrEdge(after) || isPunctuation(after));

        Token t;
        t.delimiter = true;
        t.marker = marker;
        t.length = t.remaining = length;
        if (marker == u'*') {
            t.canOpen = leftFlanking;
            t.canClose = rightFlanking;
        } else {
            // An underscore inside a word (snake_case) is a letter.
            t.canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            t.canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        }
        flushText();
        tokens.push_back(t);
        return i + length;
    }

    void flushText()
    {
        if (text.isEmpty())
            return;
        Token t;
        t.html = text;
        tokens.push_back(t);
        text.clear();
    }

    // Each closer takes the nearest opener of its marker; openers skipped over can no longer
    // close, so the tags always nest.
    void matchEmphasis()
    {
        std::vector<size_t> openers;
        for (size_t k = 0; k < tokens.size(); ++k) {
            Token &closer = tokens[k];
            if (!closer.delimiter)
                continue;
            while (closer.canClose && closer.remaining > 0) {
                const auto found = findOpener(openers, closer);
                if (found < 0)
                    break;
                Token &opener = tokens[openers[size_t(found)]];
                const bool strong = opener.remaining >= 2 && closer.remaining >= 2;
                const qsizetype used = strong ? 2 : 1;
                opener.remaining -= used;
                closer.remaining -= used;
                opener.openTags.prepend(strong ? QLatin1String("<b>") : QLatin1String("<i>"));
                closer.closeTags += strong ? QLatin1String("</b>") : QLatin1String("</i>");
                openers.resize(size_t(found) + (opener.remaining > 0 ? 1 : 0));
            }
            if (closer.canOpen && closer.remaining > 0)
                openers.push_back(k);
        }
    }

    qsizetype findOpener(const std::vector<size_t> &openers, const Token &closer) const
    {
        for (qsizetype p = qsizetype(openers.size()) - 1; p >= 0; --p) {
            const Token &opener = tokens[openers[size_t(p)]];
            if (opener.marker != closer.marker)
                continue;
            // CommonMark's rule of three: "*a**b*" is not "<i>a</i>*b*".
            const bool ambiguous = opener.canClose || closer.canOpen;
            if (ambiguous && (opener.length + closer.length) % 3 == 0
                && !(opener.length % 3 == 0 && closer.length % 3 == 0))
                continue;
            return p;
        }
        return -1;
    }

    QStringView s;
    const QString &codeOpen;
    const bool links;
    std::vector<Token> tokens;
    QString text;
};

} // namespace

QString renderInlineMarkdown(const QString &markdown)
{
    return renderInlineMarkdown(markdown, defaultCodeColor);
}

QString renderInlineMarkdown(const QString &markdown, const QColor &codeColor)
{
    const QColor color = codeColor.isValid() ? codeColor : defaultCodeColor;
    const QString codeOpen = QLatin1String("<font color=\"") + color.name() + QLatin1String("\">");
    return Renderer(markdown, codeOpen, true).run();
}

QString InlineMarkdown::render(const QString &markdown) const
{
    return renderInlineMarkdown(markdown);
}

QString InlineMarkdown::render(const QString &markdown, const QColor &codeColor) const
{
    return renderInlineMarkdown(markdown, codeColor);
}

} // namespace quorvina
