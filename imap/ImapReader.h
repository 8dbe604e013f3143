#pragma once

#include "imap/ImapResponse.h"

#include <QString>
#include <deque>
#include <optional>

// Turns the byte stream from an IMAP server into responses; bytes can arrive
// in any pieces, literals ({n}) split anywhere. Memory stays bounded whatever
// the server sends: a literal is kept only up to MaxKeptLiteral (the rest is
// read and dropped), a response's literals together up to MaxResponseText,
// and its text outside them may not exceed MaxResponseText. Anything that
// does not parse leaves the reader failed: nothing after it can be matched to
// the commands.
class ImapReader
{
public:
    static constexpr qsizetype MaxKeptLiteral = 256 * 1024;
    static constexpr qsizetype MaxResponseText = 4 * 1024 * 1024;
    static constexpr int MaxDepth = 32;

    void feed(const char *data, qsizetype size);
    void feed(const QByteArray &data) { feed(data.constData(), data.size()); }

    bool hasResponse() const { return !m_done.empty(); }
    ImapResponse takeResponse();
    // Bytes of a response not yet complete.
    bool hasBufferedBytes() const { return !m_line.isEmpty() || m_literalLeft > 0 || !m_literals.isEmpty(); }

    bool failed() const { return !m_failure.isEmpty(); }
    // Why, in words for the person.
    QString failure() const { return m_failure; }

private:
    void endOfLine();
    void fail(const QString &why);

    std::deque<ImapResponse> m_done;
    QByteArray m_line;                 // the response's text so far, literals left out
    QList<QByteArray> m_literals;      // the response's literals so far
    QList<bool> m_literalCut;
    qint64 m_literalLeft = 0;          // bytes of the literal being read still to come
    qsizetype m_keptLiteralBytes = 0;  // of the response's literals
    qsizetype m_afterLiteral = 0;      // where the text after the last literal begins
    QString m_failure;
};

// Parses one response's text, each "{n}" standing for the next literal; for
// the reader, and tests. Nothing and *why when it does not parse.
std::optional<ImapResponse> parseImapResponse(const QByteArray &text, const QList<QByteArray> &literals,
                                              const QList<bool> &cut, QString *why);
