/*
 * Turns the server's bytes into ImapResponse values in two stages: feed splits the stream into
 * text and literal bytes, endOfLine decides whether a finished line announces a literal or
 * completes a response, and the Parser reads the completed text with its literals. The reader's
 * shared state is the partial text, the literals so far, their cut flags and the bytes still owed
 * to the current literal; both fail and a completed response reset it. Once a failure is recorded,
 * feed reads nothing more, while responses already completed stay queued for takeResponse.
 */
#include "imap/ImapReader.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {
// The literal the line announces at its end ("{12}", "{12+}", "~{12}"), or -1.
qint64 announcedLiteral(const QByteArray &line)
{
    if (!line.endsWith('}'))
        return -1;
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0)
        return -1;
    // The bytes between the last '{' and the closing '}': for "* 1 FETCH (BODY[] {12+}" that is
    // "12+", and for "~{12}" the tilde lies before the brace and is left out.
    QByteArray digits = line.mid(open + 1, line.size() - open - 2);
    if (digits.endsWith('+'))
        digits.chop(1);
    // At most 18 digits, so toLongLong cannot overflow qint64.
    if (digits.isEmpty() || digits.size() > 18)
        return -1;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return -1;
    return digits.toLongLong();
}

// Reads one response's text, each literal marker standing for the next literal.
class Parser
{
public:
    Parser(const QByteArray &text, const QList<QByteArray> &literals, const QList<bool> &cut)
        : t(text), m_literals(literals), m_cut(cut)
    {
    }

    std::optional<ImapResponse> parse(QString *why)
    {
        ImapResponse r;
        // A continuation keeps the words after '+' in text and leaves data empty.
        if (t.startsWith('+')) {
            r.kind = ImapResponse::Kind::Continuation;
            r.text = t.mid(1).trimmed();
            return r;
        }
        if (t.startsWith("* ")) {
            i = 2;
            QByteArray first = word();
            // "* 12 EXISTS" gives number 12 and name EXISTS; in "* OK ..." the first word is no
            // number, so it stays the name.
            if (isNumber(first)) {
                r.number = first.toLongLong();
                skipSpaces();
                first = word();
            }
            r.name = first.toUpper();
        } else {
            r.kind = ImapResponse::Kind::Tagged;
            r.tag = word();
            skipSpaces();
            r.name = word().toUpper();
        }
        if (r.name.isEmpty())
            return fail(why, QStringLiteral("a response without a name"));
        if (r.isStatus()) {
            statusText(r);
        } else if (r.kind == ImapResponse::Kind::Tagged) {
            return fail(why, QStringLiteral("a tagged response that is neither OK, NO nor BAD"));
        } else {
            // Spaces are skipped before the end is tested, so trailing blanks end the loop rather
            // than ask for one more value.
            while (skipSpaces(), i < t.size()) {
                std::optional<ImapValue> v = value(0, false);
                if (!v)
                    return fail(why, m_error);
                r.data.append(std::move(*v));
            }
        }
        return r;
    }

private:
    static bool isNumber(const QByteArray &w)
    {
        if (w.isEmpty() || w.size() > 18)
            return false;
        for (const char c : w)
            if (c < '0' || c > '9')
                return false;
        return true;
    }

    std::optional<ImapResponse> fail(QString *why, const QString &what)
    {
        *why = what;
        return std::nullopt;
    }

    void skipSpaces()
    {
        while (i < t.size() && t[i] == ' ')
            ++i;
    }

    QByteArray word()
    {
        const qsizetype start = i;
        while (i < t.size() && t[i] != ' ')
            ++i;
        return t.mid(start, i - start);
    }

    // resp-text: an optional [code arguments], then words for people. What
    // does not read as a code stays text: the text is only ever shown.
    void statusText(ImapResponse &r)
    {
        skipSpaces();
        const qsizetype start = i;
        // "[UIDNEXT 4392] Predicted" gives code UIDNEXT, one atom argument 4392 and text
        // "Predicted"; the arguments are read with inCode set, so "4392" stops at the ']'.
        if (i < t.size() && t[i] == '[') {
            ++i;
            const qsizetype nameStart = i;
            while (i < t.size() && t[i] != ' ' && t[i] != ']')
                ++i;
            r.code = t.mid(nameStart, i - nameStart).toUpper();
            bool read = true;
            while (read && (skipSpaces(), i < t.size() && t[i] != ']')) {
                std::optional<ImapValue> v = value(0, true);
                if (v)
                    r.codeArguments.append(std::move(*v));
                read = v.has_value();
            }
            if (read && i < t.size() && t[i] == ']') {
                ++i;
                skipSpaces();
            } else {
                // When an argument does not parse or no ']' closes the code, the cursor goes back
                // before the '[' and the whole bracket stays part of the text; the parse error is
                // not reported.
                r.code.clear();
                r.codeArguments.clear();
                i = start;
            }
        }
        r.text = t.mid(i);
    }

    // depth counts list nesting; going past MaxDepth fails before the recursion can grow any
    // further.
    std::optional<ImapValue> value(int depth, bool inCode)
    {
        if (depth > ImapReader::MaxDepth)
            return error(QStringLiteral("lists nested too deep"));
        if (i >= t.size())
            return error(QStringLiteral("a value missing at the end"));
        ImapValue v;
        const char c = t[i];
        if (c == '(') {
            v.kind = ImapValue::Kind::List;
            ++i;
            for (;;) {
                skipSpaces();
                if (i >= t.size())
                    return error(QStringLiteral("a list without its end"));
                if (t[i] == ')') {
                    ++i;
                    return v;
                }
                std::optional<ImapValue> item = value(depth + 1, inCode);
                if (!item)
                    return std::nullopt;
                v.items.append(std::move(*item));
            }
        }
        if (c == '"') {
            v.kind = ImapValue::Kind::String;
            // Runs between escapes are taken whole.
            for (++i;;) {
                qsizetype stop = i;
                while (stop < t.size() && t[stop] != '"' && t[stop] != '\\')
                    ++stop;
                v.text.append(QByteArrayView(t).sliced(i, stop - i));
                if (stop >= t.size())
                    return error(QStringLiteral("a quoted string without its end"));
                if (t[stop] == '"') {
                    i = stop + 1;
                    return v;
                }
                if (stop + 1 < t.size())
                    v.text.append(t[stop + 1]);
                i = stop + 2;
            }
        }
        // A literal marker, plain or binary ("~{"), takes the next literal in order; the count
        // inside the braces is not compared with what was kept, and order alone matches them.
        if (c == '{' || (c == '~' && i + 1 < t.size() && t[i + 1] == '{')) {
            const qsizetype close = t.indexOf('}', i);
            if (close < 0 || m_next >= m_literals.size())
                return error(QStringLiteral("a literal that was not sent"));
            i = close + 1;
            v.kind = ImapValue::Kind::String;
            v.text = m_literals[m_next];
            v.truncated = m_cut[m_next];
            ++m_next;
            return v;
        }
        // An atom; a section in brackets belongs to it, blanks and lists included.
        const qsizetype start = i;
        while (i < t.size()) {
            const char a = t[i];
            if (a == '[') {
                const qsizetype close = t.indexOf(']', i);
                if (close < 0)
                    return error(QStringLiteral("a section without its end"));
                i = close + 1;
                continue;
            }
            // An atom ends at a blank, a parenthesis, a quote or a '{', and inside a response code
            // also at ']'; a ')' met outside any list leaves i at start and fails below.
            if (a == ' ' || a == '(' || a == ')' || a == '"' || a == '{' || (inCode && a == ']'))
                break;
            ++i;
        }
        if (i == start)
            return error(QStringLiteral("an unexpected \"%1\"").arg(QLatin1Char(c)));
        v.text = t.mid(start, i - start);
        // NIL in any letter case becomes a Nil value with empty text, so it is never taken for the
        // atom "NIL".
        if (v.text.compare("NIL", Qt::CaseInsensitive) == 0) {
            v.kind = ImapValue::Kind::Nil;
            v.text.clear();
        }
        return v;
    }

    std::optional<ImapValue> error(const QString &what)
    {
        m_error = what;
        return std::nullopt;
    }

    // References only: the Parser must not outlive the text and lists it was given, which
    // parseImapResponse ensures by using it as a temporary.
    const QByteArray &t;
    const QList<QByteArray> &m_literals;
    const QList<bool> &m_cut;
    // The read position in t, shared by every reading helper.
    qsizetype i = 0;
    // Index of the literal the next marker stands for.
    qsizetype m_next = 0;
    QString m_error;
};
} // namespace

// Only atoms match, so a quoted "OK" is not is("OK").
bool ImapValue::is(const char *name) const
{
    return kind == Kind::Atom && text.compare(name, Qt::CaseInsensitive) == 0;
}

qint64 ImapValue::number() const
{
    // "4392" gives 4392, while "+5", "-1", "12a" and anything longer than 18 characters give -1.
    if (kind != Kind::Atom || text.isEmpty() || text.size() > 18)
        return -1;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok && n >= 0 && text[0] != '+' ? n : -1;
}

bool ImapResponse::isStatus() const
{
    return name == "OK" || name == "NO" || name == "BAD" || name == "PREAUTH" || name == "BYE";
}

// FETCH data is a list of name/value pairs, walked two at a time; names match by prefix, letter
// case ignored, so "BODY[" finds "BODY[HEADER]". For (UID 7 RFC822.SIZE 120), fetchItem("UID")
// returns the atom 7.
const ImapValue *ImapResponse::fetchItem(const char *itemPrefix) const
{
    if (name != "FETCH" || data.isEmpty() || data[0].kind != ImapValue::Kind::List)
        return nullptr;
    const QList<ImapValue> &items = data[0].items;
    const qsizetype length = qsizetype(qstrlen(itemPrefix));
    for (qsizetype k = 0; k + 1 < items.size(); k += 2) {
        const QByteArray &item = items[k].text;
        if (items[k].kind == ImapValue::Kind::Atom && item.size() >= length &&
            qstrnicmp(item.constData(), length, itemPrefix, length) == 0)
            return &items[k + 1];
    }
    return nullptr;
}

std::optional<ImapResponse> parseImapResponse(const QByteArray &text, const QList<QByteArray> &literals,
                                              const QList<bool> &cut, QString *why)
{
    return Parser(text, literals, cut).parse(why);
}

// Only the first reason is kept; the half-read response is dropped, but m_done is not.
void ImapReader::fail(const QString &why)
{
    if (m_failure.isEmpty())
        m_failure = why;
    m_line.clear();
    m_literals.clear();
    m_literalCut.clear();
    m_literalLeft = 0;
    m_keptLiteralBytes = 0;
    m_afterLiteral = 0;
}

void ImapReader::feed(const char *data, qsizetype size)
{
    qsizetype at = 0;
    while (at < size && !failed()) {
        // Literal bytes are counted off in full, but only kept up to both limits: in a literal of
        // 300 KB, the first 256 KB are kept and the rest is read, dropped and marked in
        // m_literalCut.
        if (m_literalLeft > 0) {
            const qsizetype take = qsizetype(qMin<qint64>(m_literalLeft, size - at));
            QByteArray &literal = m_literals.last();
            // Kept up to the limit of a literal, and of all the response's literals together.
            const qsizetype keep = qMax<qsizetype>(0, std::min({take, MaxKeptLiteral - literal.size(), MaxResponseText - m_keptLiteralBytes}));
            if (keep > 0) {
                literal.append(data + at, keep);
                m_keptLiteralBytes += keep;
            }
            if (keep < take)
                m_literalCut.last() = true;
            m_literalLeft -= take;
            at += take;
            continue;
        }
        // Text is taken up to and including '\n'; without one, the piece is buffered until more
        // bytes arrive.
        const char *newline = static_cast<const char *>(memchr(data + at, '\n', size_t(size - at)));
        const qsizetype end = newline ? qsizetype(newline - data) + 1 : size;
        // m_line leaves literals out, so this limits only the text around them; MaxResponseText /
        // (1024 * 1024) gives the 4 in the message.
        if (m_line.size() + (end - at) > MaxResponseText) {
            fail(QStringLiteral("a response of more than %1 MB without its end").arg(MaxResponseText / (1024 * 1024)));
            return;
        }
        m_line.append(data + at, end - at);
        at = end;
        if (newline)
            endOfLine();
    }
}

void ImapReader::endOfLine()
{
    // Lines may end in CRLF or a bare LF.
    m_line.chop(m_line.endsWith("\r\n") ? 2 : 1);
    // Only text after the last literal can announce another.
    const qint64 literal = announcedLiteral(m_line.sliced(m_afterLiteral));
    if (literal >= 0) {
        // The marker stays in m_line for the Parser; only the text after it is looked at next
        // time.
        m_afterLiteral = m_line.size();
        // The response goes on after the literal's bytes.
        m_literals.append(QByteArray());
        m_literalCut.append(false);
        m_literalLeft = literal;
        return;
    }
    QString why;
    std::optional<ImapResponse> response = parseImapResponse(m_line, m_literals, m_literalCut, &why);
    if (!response) {
        // The failure shows at most the first 80 bytes of the text.
        fail(QStringLiteral("%1 in \"%2\"").arg(why, QString::fromLatin1(m_line.left(80))));
        return;
    }
    // Responses queue in arrival order, and the state is reset for the next one.
    m_done.push_back(std::move(*response));
    m_line.clear();
    m_literals.clear();
    m_literalCut.clear();
    m_keptLiteralBytes = 0;
    m_afterLiteral = 0;
}

// Call only when hasResponse() is true.
ImapResponse ImapReader::takeResponse()
{
    ImapResponse r = std::move(m_done.front());
    m_done.pop_front();
    return r;
}
