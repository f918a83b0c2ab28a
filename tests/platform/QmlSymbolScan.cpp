/*
 * Finds the string literals a QML source binds as symbol names, each with the line where the
 * literal starts. tokenize turns the text into identifiers, string and template literals, single
 * punctuation characters and explicit newline tokens, and drops spaces and comments.
 * symbolNamesInQml then walks those tokens while keeping a stack of brace scopes and a count of
 * open parentheses and brackets. It opens a binding at a qualifying "key:" and records each
 * non-empty plain string until a newline, comma, semicolon or a closing bracket or brace at or
 * below the binding's level ends it.
 */
#include "QmlSymbolScan.h"

#include <QStringList>

namespace quorvina::test {
namespace {

struct Token {
    // Newlines are kept as tokens because a line break can end a QML binding.
    enum Kind { Identifier, String, Template, Punctuation, Newline } kind;
    QString text; // an identifier, a string's value or one punctuation character
    int line;
};

bool isIdentifierStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'$';
}

QList<Token> tokenize(QStringView s)
{
    QList<Token> tokens;
    int line = 1;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (c == u'\n') {
            // The newline token carries the number of the line it ends, and then the count moves
            // on.
            tokens.append({Token::Newline, {}, line++});
            ++i;
        } else if (c.isSpace()) {
            ++i;
        } else if (s.mid(i, 2) == u"//") {
            while (i < s.size() && s[i] != u'\n')
                ++i;
        } else if (s.mid(i, 2) == u"/*") {
            // Newlines inside the comment still advance the count, so later tokens keep their true
            // line; a comment that is never closed runs to the end of the text.
            i += 2;
            while (i < s.size() && s.mid(i, 2) != u"*/") {
                if (s[i] == u'\n')
                    ++line;
                ++i;
            }
            i += 2;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            const int start = line;
            QString value;
            ++i;
            // A backslash is dropped and the character after it is kept as it is, so an escaped
            // quote stays in the value and an escaped n stays the letter n.
            while (i < s.size() && s[i] != c) {
                if (s[i] == u'\\' && i + 1 < s.size())
                    ++i;
                if (s[i] == u'\n')
                    ++line;
                value.append(s[i++]);
            }
            ++i;
            tokens.append({c == u'`' ? Token::Template : Token::String, value, start});
        } else if (isIdentifierStart(c)) {
            const qsizetype start = i;
            // Digits may follow the first character, so "icon2Symbol" is one identifier.
            while (i < s.size() && (isIdentifierStart(s[i]) || s[i].isDigit()))
                ++i;
            tokens.append({Token::Identifier, s.mid(start, i - start).toString(), line});
        } else {
            tokens.append({Token::Punctuation, QString(c), line});
            ++i;
        }
    }
    return tokens;
}

bool isPunctuation(const Token *t, QStringView chars)
{
    return t && t->kind == Token::Punctuation && chars.contains(t->text);
}

// A binding runs on past a line break that an operator leaves open on either side.
constexpr QStringView kContinuation = u"?:+-*/|&=.,([<>!";

} // namespace

QList<SymbolUse> symbolNamesInQml(QStringView source)
{
    const QList<Token> tokens = tokenize(source);
    // at yields null outside the token list, so looking behind the first token or past the last
    // one needs no bounds check.
    auto at = [&](qsizetype i) -> const Token * {
        return i >= 0 && i < tokens.size() ? &tokens[i] : nullptr;
    };
    // significant skips newline tokens in the direction of step (-1 back, 1 forward) and returns
    // the nearest other token, or null.
    auto significant = [&](qsizetype i, int step) {
        while (at(i) && at(i)->kind == Token::Newline)
            i += step;
        return at(i);
    };

    QList<SymbolUse> uses;
    // One entry per open brace: the QML object type it opens, or empty for a JavaScript block
    // or object literal.
    QStringList scopes;
    int nesting = 0; // open parentheses and brackets
    // These are the scope depth and bracket nesting at which the open binding began; only
    // separators at that same level end it.
    struct {
        bool open = false;
        qsizetype scopes = 0;
        int nesting = 0;
    } binding;
    auto atBindingLevel
        = [&] { return scopes.size() == binding.scopes && nesting == binding.nesting; };

    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        switch (t.kind) {
        case Token::Newline:
            // A line break ends the binding only when neither the token before it nor the token
            // after it is a continuation operator; for iconSymbol: ok ?\n "a" : "b" the "?" keeps
            // it open, so both "a" and "b" are recorded.
            if (binding.open && atBindingLevel()
                && !isPunctuation(significant(i - 1, -1), kContinuation)
                && !isPunctuation(significant(i + 1, 1), kContinuation))
                binding.open = false;
            break;
        case Token::String:
            if (binding.open && !t.text.isEmpty())
                uses.append({t.text, t.line});
            break;
        // Template literals are never recorded, even inside a binding.
        case Token::Template:
            break;
        case Token::Identifier: {
            const Token *next = at(i + 1);
            const Token *before = at(i - 1);
            // A key followed by ":" counts when it starts a line, follows another identifier (as
            // in property string iconSymbol:), or follows "{", ";", "," or ">"; this keeps the ":"
            // of "a ? b : c" inside an expression from looking like a key.
            const bool startsBinding = isPunctuation(next, u":")
                && (!before || before->kind == Token::Newline || before->kind == Token::Identifier
                    || isPunctuation(before, u"{;,>"));
            if (!startsBinding)
                break;
            const bool symbolName
                = (t.text == u"name" && !scopes.isEmpty() && scopes.last() == u"Symbol")
                || t.text.endsWith(u"symbol") || t.text.endsWith(u"Symbol");
            if (symbolName)
                binding = {true, scopes.size(), nesting};
            // Skipping the colon keeps it out of the punctuation case.
            ++i; // the colon
            break;
        }
        case Token::Punctuation:
            if (t.text == u"{") {
                const Token *before = significant(i - 1, -1);
                static const QStringList keywords {"else", "try", "finally", "do"};
                // A brace that follows an identifier other than these keywords names that object
                // type; a brace after ")", as in if (x) {, opens an anonymous block.
                const bool type = before && before->kind == Token::Identifier
                    && !keywords.contains(before->text);
                scopes.append(type ? before->text : QString());
            } else if (t.text == u"}") {
                if (!scopes.isEmpty())
                    scopes.removeLast();
                // Closing the brace that held the binding ends it; the "}" of Symbol { name: "x" }
                // drops the depth to 0, which is below 1.
                if (binding.open && scopes.size() < binding.scopes)
                    binding.open = false;
            } else if (t.text == u"(" || t.text == u"[") {
                ++nesting;
            } else if (t.text == u")" || t.text == u"]") {
                --nesting;
                if (binding.open && nesting < binding.nesting)
                    binding.open = false;
            } else if ((t.text == u";" || t.text == u",") && binding.open && atBindingLevel()) {
                binding.open = false;
            }
            break;
        }
    }
    return uses;
}

} // namespace quorvina::test
