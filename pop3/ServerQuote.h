#pragma once

#include "pop3/Pop3Failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the server said, fit to be shown. A server may echo what it was sent:
// a quote that holds a secret of the log-in is left out whole, since masking
// the secret inside it would show where it was. Only the quote is judged,
// never the program's own words around it.
class ServerQuote
{
public:
    // The secrets of this log-in (password, its AUTH PLAIN form, access token).
    void setSecrets(const QStringList &secrets);
    void addSecret(const QString &secret);

    QString clean(const QByteArray &text) const;

    struct Refusal
    {
        QString text;
        Pop3Failure kind;
    };
    // A "-ERR" status in plain words: its response code (RFC 2449/3206) when
    // it has one, else fallback, with the server's own words after it.
    Refusal explain(const QByteArray &status, const QString &fallback, Pop3Failure fallbackKind) const;

private:
    QStringList m_secrets;
};
