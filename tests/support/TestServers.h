#pragma once

#include "tests/support/QtPrinting.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The Dovecot instance started by the "dovecot_start" test; values come from
// the env file the fixture script writes.
struct DovecotFixture
{
    quint16 pop3Port = 0;
    quint16 pop3sPort = 0;
    quint16 imapPort = 0;
    quint16 imapsPort = 0;
    quint16 oauthPort = 0;     // the authorisation server whose tokens Dovecot accepts
    QString dir;
    QString password;
    // Where the log stood when each mailbox was made: its sessions come after.
    mutable QHash<QString, qsizetype> logFrom;

    // Loads the fixture and trusts its test CA for TLS. Fails the test when
    // the fixture is missing.
    static const DovecotFixture &get();
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(pop3Port); }
    // The IMAP server (STARTTLS), and with TLS from the first byte.
    QString imapHost() const { return QStringLiteral("imap://127.0.0.1:%1").arg(imapPort); }
    QString imapsHost() const { return QStringLiteral("imaps://localhost:%1").arg(imapsPort); }
    QString maildir(const QString &user) const { return dir + QStringLiteral("/home/") + user + QStringLiteral("/Maildir"); }
    // "From | Subject" of every message in an IMAP folder of the user's Maildir ("Trash", "Junk"), sorted.
    QStringList messagesInFolder(const QString &user, const QString &folder) const;
    QString log() const;
    QString oauthUrl(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(oauthPort).arg(path); }
    // A test control of the authorisation server ("issue?user=alice", ...):
    // its JSON answer, or {"text": ...} for a plain one.
    QJsonObject oauthAdmin(const QString &request) const;

    // A mailbox of its own for one test, filled with the given messages in
    // order (whole RFC 822 texts); returns the user name, made unique.
    QString addMailbox(const QString &namePrefix, const QList<QByteArray> &messages) const;
    // An IMAP folder of the user's, filled with the given messages.
    void addFolder(const QString &user, const QString &folder, const QList<QByteArray> &messages) const;
    // "From | Subject" of every message left in the user's Maildir, sorted.
    QStringList messagesInMaildir(const QString &user) const;
    // Dovecot's closing line of every session of the user (POP3: with its
    // counts of TOP, RETR and DELE; IMAP: of header and body bytes fetched),
    // waiting up to 5 s until there are at least atLeast.
    QStringList sessionEnds(const QString &user, int atLeast, const QString &protocol = QStringLiteral("pop3")) const;
};

// A small message with these header values as written.
QByteArray emlMessage(const QByteArray &from, const QByteArray &subject, int bodyLines = 3);

// The scripted POP3 (or IMAP) server, run with the given options for the life
// of the object.
class ScriptedServer
{
public:
    enum class Protocol { Pop3, Imap };
    explicit ScriptedServer(const QStringList &options, Protocol protocol = Protocol::Pop3);
    ~ScriptedServer();
    quint16 port() const { return m_port; }
    QString host() const
    {
        return (m_protocol == Protocol::Imap ? QStringLiteral("imap://") : QString()) + QStringLiteral("127.0.0.1:%1").arg(m_port);
    }
    QStringList commands() const; // every command line the server received
    // The same, once the last one received is `last` (a client that has no
    // reason to wait for the answer to QUIT may return before it arrives).
    QStringList commandsEndingWith(const QString &last) const;

private:
    QProcess m_process;
    QString m_logPath;
    quint16 m_port = 0;
    Protocol m_protocol;
};

// A link to a server on loopback that delays every byte by oneWayMs each way,
// as if the server were that far away, for the life of the object.
class DelayedLink
{
public:
    DelayedLink(quint16 targetPort, int oneWayMs);
    ~DelayedLink();
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};
