/*
 * Turns the bundled licence text into typed lines for the licence page. licenseLines decodes
 * strict UTF-8, splits the text at each newline character and classifies each line by its Markdown
 * heading prefix. bundledLines reads the resource and turns each line into a map of text and int
 * kind.
 */
#include "app/LicenseLines.h"

#include <QFile>
#include <QStringDecoder>
#include <QVariantMap>

namespace quorvina {

namespace {

bool isNewline(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isBlank(QStringView line)
{
    for (QChar c : line)
        if (c != u' ' && c != u'\t' && !isNewline(c))
            return false;
    return true;
}

LicenseLineKind kindOf(const QString &line)
{
    if (isBlank(line))
        return LicenseLineKind::Spacer;
    // "### x" does not start with "# ", so the check order is safe. "## x" matches neither check
    // and becomes Body.
    if (line.startsWith(QLatin1String("# ")))
        return LicenseLineKind::Title;
    if (line.startsWith(QLatin1String("### ")))
        return LicenseLineKind::Title3;
    return LicenseLineKind::Body;
}

} // namespace

std::vector<LicenseLine> licenseLines(QByteArrayView bytes)
{
    // Stateless, so a sequence cut off at the end counts as invalid too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    std::vector<LicenseLine> lines;
    qsizetype start = 0;
    // The extra pass at i == size emits the last line. "a\n" gives "a" and then an empty Spacer,
    // and empty input gives a single empty Spacer.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isNewline(text[i]))
            continue;
        const QString line = text.mid(start, i - start);
        lines.push_back({line, kindOf(line)});
        start = i + 1;
    }
    return lines;
}

QString LicenseLines::bundledPath()
{
    return QStringLiteral(":/resources/LICENSE.md");
}

QVariantList LicenseLines::bundledLines() const
{
    QFile file(bundledPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QVariantList result;
    for (const LicenseLine &line : licenseLines(file.readAll()))
        result.append(QVariantMap {
            {QStringLiteral("text"), line.text}, {QStringLiteral("kind"), int(line.kind)}});
    return result;
}

} // namespace quorvina
