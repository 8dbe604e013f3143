#pragma once

#include "imap/ImapResponse.h"
#include "pop3/Pop3Failure.h"
#include "pop3/ServerQuote.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A folder name as IMAP writes it on the wire: modified UTF-7 (RFC 3501
// 5.1.3), and back.
QByteArray folderOnWire(const QString &folder);
QString folderFromWire(const QByteArray &wire);

// A string as a command's argument: quoted when it can be, nothing when only
// a literal could carry it (a line break, a NUL, bytes beyond ASCII).
std::optional<QByteArray> quoted(const QByteArray &text);

// UIDs as a sequence set, "3:5,9", in ascending order.
QByteArray sequenceSet(QList<quint32> uids);
// A sequence set of UIDs ("3:5,9"), as COPYUID gives it; nothing when it is
// none, or names more than maxCount UIDs.
std::optional<QList<quint32>> uidsOfSet(const QByteArray &set, qsizetype maxCount = 1000000);

// A tagged "NO" or "BAD" in plain words: its response code (RFC 5530) when it
// has one, else fallback, with the server's own words after it.
ServerQuote::Refusal explainImapRefusal(const ServerQuote &quote, const ImapResponse &response, const QString &fallback,
                                        Pop3Failure fallbackKind);
