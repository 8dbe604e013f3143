/*
 * Converts message records to and from their one-line text form and builds the strings that
 * identify messages and mailboxes. toLine escapes each field and joins them with the separator,
 * and fromLine splits the line and unescapes each piece, so only the separator itself divides
 * fields. Mailbox names join host and user with a newline, which mailboxLabel and mailboxAddress
 * split apart again.
 */
#include "messages/MessageRecord.h"

QStringList splitRecordLine(const QString &line)
{
    return line.split(MessageRecord::Separator, Qt::KeepEmptyParts);
}

QString escapeRecordValue(const QString &value)
{
    // A value holding neither character is returned as is. Otherwise "50%#" becomes "50%25%23";
    // '%' is escaped too, so a value that already holds "%23" reads back as written.
    if (!value.contains(u'%') && !value.contains(u'#'))
        return value;
    QString out;
    out.reserve(value.size() + 8);
    for (QChar c : value) {
        if (c == u'%')
            out += u"%25";
        else if (c == u'#')
            out += u"%23";
        else
            out += c;
    }
    return out;
}

QString unescapeRecordValue(const QString &text)
{
    qsizetype percent = text.indexOf(u'%');
    if (percent < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    // Each pass searches again just past the code it consumed, so "%2523" decodes once, to "%23".
    // An unknown code such as a trailing "%" or "%41" leaves done unchanged, and that text is
    // copied verbatim.
    for (; percent >= 0; percent = text.indexOf(u'%', percent + 1)) {
        const QStringView code = QStringView(text).mid(percent + 1, 2);
        const QChar decoded = code == u"25" ? QChar(u'%') : code == u"23" ? QChar(u'#') : QChar();
        if (decoded.isNull())
            continue; // not one of ours: kept as written
        out += QStringView(text).mid(done, percent - done);
        out += decoded;
        done = percent + 3;
        percent += 2;
    }
    out += QStringView(text).mid(done);
    return out;
}

QString MessageRecord::toLine() const
{
    // The rule is appended only when set, so a record with no rule gives seven fields and fromLine
    // reads its rule back as empty.
    QStringList fields{uid, messageId, date, from, subject, size, mark};
    if (!rule.isEmpty())
        fields << rule;
    QStringList escaped;
    escaped.reserve(fields.size());
    for (const QString &f : fields)
        escaped << escapeRecordValue(f);
    return escaped.join(Separator);
}

MessageRecord MessageRecord::fromLine(const QString &line)
{
    const QStringList parts = splitRecordLine(line);
    // An index past the last piece reads as an empty string instead of failing.
    auto field = [&](int index) {
        return index < parts.size() ? unescapeRecordValue(parts[index]) : QString();
    };
    MessageRecord r;
    r.uid = field(Uid);
    r.messageId = field(MessageId);
    r.date = field(Date);
    r.from = field(From);
    r.subject = field(Subject);
    r.size = field(Size);
    r.mark = field(Mark);
    r.rule = field(Rule);
    return r;
}

QStringList MessageRecord::headerValues(const QString &name) const
{
    // These four names always answer with exactly one value, even an empty one. Any other name
    // collects the matching headers in stored order, or none.
    if (name == QLatin1String("from"))
        return {from};
    if (name == QLatin1String("subject"))
        return {subject};
    if (name == QLatin1String("date"))
        return {date};
    if (name == QLatin1String("message-id"))
        return {messageId};
    QStringList values;
    for (const auto &[headerName, value] : headers)
        if (headerName == name)
            values.append(value);
    return values;
}

QString messageIdentity(const QString &uid, const QString &messageId, const QString &date, const QString &size)
{
    // A unique-id holds no control characters, so the two kinds never meet.
    return uid.isEmpty() ? QStringLiteral("\n%1\n%2\n%3").arg(messageId, date, size) : uid;
}

QString mailboxName(const QString &host, const QString &user) { return host.trimmed() + u'\n' + user; }

QString mailboxLabel(const QString &mailbox)
{
    if (!mailbox.contains(u'\n'))
        return mailbox;
    const MailboxAddress address = mailboxAddress(mailbox);
    return address.user + u'@' + address.host;
}

MailboxAddress mailboxAddress(const QString &mailbox)
{
    const qsizetype cut = mailbox.indexOf(u'\n');
    return {mailbox.left(cut), mailbox.mid(cut + 1)};
}
