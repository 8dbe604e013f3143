/*
 * An IMAP client behind the mail session interface: it logs in, opens one folder and lists its
 * messages' headers, with a header cache keyed by account, folder, UIDVALIDITY and UID. logIn()
 * runs startOver(), then connectWithTries(), which runs logInOnce() through ImapLogIn and then
 * openFolder(). For a listing, EXAMINE and UID FETCH are sent right behind the log-in, and
 * untagged responses flow into takeUntagged(), which fills m_session. readMessage() serves each
 * message from the cache or waits on the connection until its headers arrive. succeed() and
 * failWith() set m_failure and m_error together; m_status is set on its own.
 */
#include "imap/ImapClient.h"

#include "imap/ImapLogIn.h"
#include "imap/ImapText.h"

#include <algorithm>
#include <utility>

ImapClient::ImapClient() = default;

ImapClient::~ImapClient() = default;

bool ImapClient::succeed()
{
    // Clears the error of an earlier call, so a success never carries a stale message.
    m_failure = Pop3Failure::None;
    m_error.clear();
    return true;
}

bool ImapClient::failWith(const QString &text, Pop3Failure kind)
{
    m_failure = kind;
    m_error = text;
    return false;
}

bool ImapClient::failLost(const QString &lead)
{
    // A connection that reports no failure kind is still reported as Lost, so a broken connection
    // never reads as no failure.
    const Pop3Failure kind = m_connection.failure();
    QString text = lead + m_connection.lastError();
    if (!m_connection.farewell().isEmpty())
        text += QStringLiteral(" (server said: %1)").arg(m_quote.clean(m_connection.farewell()));
    return failWith(text, kind == Pop3Failure::None ? Pop3Failure::Lost : kind);
}

bool ImapClient::refused(const ImapResponse &response, const QString &fallback, Pop3Failure kind)
{
    // explainImapRefusal() builds the text and kind from the server's reply, given fallback and
    // kind.
    const ServerQuote::Refusal why = explainImapRefusal(m_quote, response, fallback, kind);
    return failWith(why.text, why.kind);
}

void ImapClient::setTokenLogIn(std::function<AccessTokenAnswer(bool)> accessToken, std::optional<TokenMechanism> mechanism)
{
    m_accessToken = std::move(accessToken);
    m_mechanismWanted = mechanism;
}

void ImapClient::stopLogIn()
{
    // Set before the abort, so connectWithTries() sees it and makes no further try.
    m_attempt.stopped = true;
    m_connection.abort(QStringLiteral("The log-in was stopped."), Pop3Failure::Stopped);
}

QString ImapClient::cacheKey(quint32 uid) const
{
    // UIDVALIDITY 1234 and UID 56 give "1234.56"; a new UIDVALIDITY gives new keys, so no old
    // entry matches.
    return m_session.uidPrefix + QString::number(uid);
}

QString ImapClient::uniqueIdOf(qsizetype n) const
{
    // A UID of 0 means the server sent none for that message: it gets no id.
    if (n < 1 || n > messageCount() || m_session.listing.at(n).uid == 0)
        return QString();
    return cacheKey(m_session.listing.at(n).uid);
}

std::optional<HostAddress> ImapClient::startOver(const QString &host, const QString &user, const QString &password)
{
    m_connection.abort(QString());
    m_session = Session();
    m_attempt = Attempt();
    // Timeout is in seconds; 0 or less still gives 1000 ms.
    m_connection.setTimeout(qMax(1, Timeout) * 1000);
    QString why;
    // Port 143 unless the address names one; a POP3 address is refused here.
    const std::optional<HostAddress> target = parseHostAddress(host, 143, &why);
    if (!target || target->protocol != MailProtocol::Imap) {
        failWith(target ? QStringLiteral("%1 is a POP3 address, not an IMAP one.").arg(host.trimmed()) : why, Pop3Failure::BadAddress);
        m_status = QStringLiteral("Not connected: the server address is not valid");
        return std::nullopt;
    }
    m_attempt.user = user;
    m_attempt.password = password;
    return target;
}

void ImapClient::logIn(const QString &host, const QString &user, const QString &password)
{
    const std::optional<HostAddress> target = startOver(host, user, password);
    if (!target)
        return;
    // Names the cache's mailbox per host, port, user and folder, one per line.
    m_attempt.mailbox = QStringLiteral("imap %1:%2\n%3\n%4").arg(target->host).arg(target->port).arg(user, target->folder);
    m_status = QStringLiteral("Connecting to %1 ...").arg(target->host);
    if (!connectWithTries(*target, [this] { return openFolder(); }))
        return;
    succeed();
    // INBOX goes unnamed in the status.
    const QString folder = target->folder == QLatin1String("INBOX") ? QString() : QStringLiteral(", folder %1").arg(target->folder);
    m_status = m_connection.isEncrypted()
        ? QStringLiteral("Connected to %1 as %2 (TLS, %3)%4").arg(target->host, user, m_attempt.mechanism, folder)
        : QStringLiteral("Connected to %1 as %2 with %3 without TLS: the password was sent unencrypted%4")
              .arg(target->host, user, m_attempt.mechanism, folder);
    // With nothing to read, the connection is closed right after the log-in.
    if (messageCount() == 0) {
        logOut();
        m_status += QStringLiteral("; the folder is empty");
    }
}

bool ImapClient::connectWithTries(const HostAddress &target, const std::function<bool()> &afterLogIn)
{
    m_attempt.target = target;
    // Accepts a certificate that failed verification only when m_trust knows its SHA-256
    // fingerprint for this host and port.
    m_connection.setUnverifiedCertificateCheck([this, server = serverKey(target.host, target.port)](const QSslCertificate &c) {
        return m_trust.accepts(server, sha256Fingerprint(c));
    });
    const auto once = [&] { return logInOnce(target) && afterLogIn(); };
    // Each further try is made only when the person has not stopped the log-in.
    const auto again = [&] {
        // Drops the connection and the session state but keeps m_attempt, so the certificate
        // decision and tokenRefused carry into the new try.
        m_connection.abort(QString());
        m_session = Session();
        return once();
    };
    bool done = once();
    // Checked again after the question, as the person may stop the log-in while it is asked.
    if (!done && !m_attempt.stopped && askAboutRefusedCertificate(target) && !m_attempt.stopped)
        done = again();
    // The access token may have expired early or been withdrawn: once more
    // with a fresh one, and no more than once.
    if (!done && !m_attempt.stopped && m_attempt.tokenRefused)
        done = again();
    // A stop that came after a successful try still ends the log-in as failed.
    if (!done || m_attempt.stopped) {
        endFailedLogIn();
        return false;
    }
    return true;
}

bool ImapClient::logInOnce(const HostAddress &target)
{
    const LogInAccount account{m_attempt.user, m_attempt.password,
                               method(), m_accessToken, m_mechanismWanted};
    ImapLogIn logIn(m_connection, account, m_quote, [this](const QString &step) { announce(step); });
    // A listing's commands go out right behind the log-in: one round trip
    // for the log-in, the folder and its messages.
    m_session.deleting = !m_reading.fromCache;
    // Pipelined EXAMINE and FETCH answers can arrive during the log-in, so its untagged responses
    // also go to takeUntagged().
    logIn.others = [this](const ImapResponse &r) { takeUntagged(r); };
    const bool loggedIn = logIn.run(target, m_attempt.tokenRefused, [this, &target] {
        if (!m_session.deleting && !target.folder.isEmpty())
            sendListingStart(target.folder);
    });
    m_attempt.mechanism = logIn.mechanism();
    // Carried over so that connectWithTries() tries once more with a fresh token.
    m_attempt.tokenRefused = logIn.tokenRefused();
    if (!loggedIn)
        return failWith(logIn.error(), logIn.failure());
    m_session.capabilities = logIn.capabilities();
    // From here on every untagged response reaches takeUntagged() through the connection.
    m_connection.setUntaggedHandler([this](const ImapResponse &r) { takeUntagged(r); });
    return true;
}

void ImapClient::sendListingStart(const QString &folder)
{
    // A folder name quoted() cannot write falls back to INBOX; EXAMINE opens it read-only.
    m_session.open = m_connection.send("EXAMINE " + quoted(folderOnWire(folder)).value_or(QByteArray("INBOX")));
    // Nothing known of the folder: its sizes and headers in one command;
    // else the UIDs first, as which headers are needed is known from them.
    m_session.uids = m_cache.holds(m_attempt.mailbox) ? m_connection.send("UID FETCH 1:* (UID RFC822.SIZE)")
                                                      : m_connection.send("UID FETCH 1:* (" + headerFetchItems() + ')');
    // Without a cache, the single fetch's tag becomes headerFetch and uids is left empty, so
    // openFolder() skips the UID step and readMessage() waits on this fetch.
    if (!m_cache.holds(m_attempt.mailbox))
        m_session.headerFetch = std::exchange(m_session.uids, std::nullopt);
}

bool ImapClient::askAboutRefusedCertificate(const HostAddress &target)
{
    const CertificateDecision decision =
        m_trust.askAboutRefused(target.host, target.port, m_connection.refusedCertificate(), m_connection.refusedCertificateErrors(),
                                certificateJudge, secretName(method()));
    // Kept so endFailedLogIn() can word the failure.
    m_attempt.certificateDeclined = decision.declined;
    m_attempt.certificateWarning = decision.changedWarning;
    return decision.tryAgain;
}

void ImapClient::endFailedLogIn()
{
    // A stopped log-in is cut off at once; otherwise LOGOUT is sent first.
    if (m_attempt.stopped)
        m_connection.abort(QString());
    else
        logOut();
    m_session = Session();
    const FailedLogIn failed = failedLogIn(m_attempt.target.host, m_attempt.stopped, m_attempt.certificateDeclined,
                                           m_attempt.certificateWarning, method());
    // When failedLogIn() gives no kind, the error of the last try stands.
    if (failed.kind)
        failWith(failed.error, *failed.kind);
    m_status = failed.status;
}

void ImapClient::logOut()
{
    if (m_connection.isOpen())
        m_connection.endWith("LOGOUT");
    m_connection.abort(QString());
}

void ImapClient::takeUntagged(const ImapResponse &response)
{
    // What opening the folder says: how many messages it holds, and its UIDVALIDITY.
    if (!m_session.opened && response.name == "EXISTS") {
        // Only the first EXISTS sizes the listing; later ones reach listing.take() below.
        m_session.listing.open(response.number, 0);
        m_session.opened = true;
    } else if (response.code == "UIDVALIDITY" && !response.codeArguments.isEmpty() && m_session.uidPrefix.isEmpty()) {
        m_session.uidValidity = quint32(std::clamp<qint64>(response.codeArguments[0].number(), 0, 0xffffffff));
        m_session.uidPrefix = QString::number(m_session.uidValidity) + u'.';
    }
    if (response.name == "LIST") {
        if (const std::optional<ImapFolder> folder = folderOfList(response))
            m_session.folders << *folder;
    } else if (response.code == "COPYUID") {
        m_session.copyUid = response;
    }
    // Every response also reaches the listing, which reads its headers and further fetch data.
    m_session.listing.take(response, m_reading.furtherHeaders);
}

bool ImapClient::findPlaceForDeletedMail()
{
    m_session.folders.clear();
    const bool specialUse = m_session.capabilities.contains(QStringLiteral("SPECIAL-USE"));
    // run() waits for the tagged reply; the LIST lines reach takeUntagged() meanwhile, which is
    // why folders was cleared first.
    const std::optional<ImapResponse> reply = m_connection.run(specialUse ? "LIST (SPECIAL-USE) \"\" \"*\"" : "LIST \"\" \"*\"");
    if (!reply)
        return failLost();
    if (!reply->ok())
        return refused(*reply, QStringLiteral("The server would not list its folders."), Pop3Failure::NoTrash);
    m_session.place = placeForDeletedMail(m_session.folders, m_deletedMail);
    if (m_session.place)
        return true;
    return failWith(QStringLiteral("The server names no %1 folder to move deleted mail to, so nothing was deleted. Choose "
                                   "\"Delete at once\" for this account to delete without one.")
                        .arg(m_deletedMail == DeletedMail::ToJunk ? QStringLiteral("Junk") : QStringLiteral("Trash")),
                    Pop3Failure::NoTrash);
}

QByteArray ImapClient::headerFetchItems() const
{
    QByteArray fields = "FROM SUBJECT DATE MESSAGE-ID";
    for (const QString &name : m_reading.furtherHeaders) {
        const QByteArray bytes = name.toLatin1();
        // A name with a space, bracket, quote, backslash or brace is sent quoted; one quoted()
        // cannot write is left out.
        const bool atom = !bytes.isEmpty() && bytes.indexOf(' ') < 0 && bytes.indexOf('(') < 0 && bytes.indexOf(')') < 0 &&
                          bytes.indexOf('"') < 0 && bytes.indexOf('\\') < 0 && bytes.indexOf(']') < 0 && bytes.indexOf('{') < 0;
        if (atom)
            fields += ' ' + bytes;
        else if (const std::optional<QByteArray> q = quoted(bytes))
            fields += ' ' + *q;
    }
    // BODY.PEEK reads the headers without setting the \Seen flag.
    return "UID RFC822.SIZE BODY.PEEK[HEADER.FIELDS (" + fields + ")]";
}

bool ImapClient::openFolder()
{
    const HostAddress &target = m_attempt.target;
    announce(QStringLiteral("Logged in to %1; reading the list of messages ...").arg(target.host));
    // Moving deleted mail needs its folder known before the folder is opened.
    if (m_session.deleting && m_deletedMail != DeletedMail::AtOnce && !findPlaceForDeletedMail())
        return false;
    // A deletion opens the folder read-write and asks only UIDs and sizes; a listing sent its
    // commands during the log-in.
    if (m_session.deleting) {
        m_session.open = m_connection.send("SELECT " + quoted(folderOnWire(target.folder)).value_or(QByteArray("INBOX")));
        m_session.uids = m_connection.send("UID FETCH 1:* (UID RFC822.SIZE)");
    }
    const std::optional<ImapResponse> reply = m_connection.wait(*m_session.open);
    if (!reply)
        return failLost();
    if (!reply->ok())
        return refused(*reply, QStringLiteral("The folder %1 could not be opened.").arg(target.folder), Pop3Failure::NoFolder);
    // Without EXISTS there is no count, and without UIDVALIDITY no cache key.
    if (!m_session.opened || m_session.uidPrefix.isEmpty())
        return failWith(QStringLiteral("The server did not say how many messages the folder %1 holds, or how it numbers them.")
                            .arg(target.folder),
                        Pop3Failure::BadListing);
    // uids is empty when the headers came in the one command.
    if (!m_session.uids || messageCount() == 0)
        return true;
    const std::optional<ImapResponse> uids = m_connection.wait(*m_session.uids);
    if (!uids)
        return failLost();
    if (!uids->ok())
        return refused(*uids, QStringLiteral("The server did not list the messages of the folder."), Pop3Failure::BadListing);
    if (m_session.deleting)
        return true;  // the headers of the messages that may go are read when the walk begins
    // Positions whose UID is 0 or whose cached entry does not match size and header names;
    // fetchHeaders() drops those without a UID.
    QList<qsizetype> unknown;
    for (qsizetype n = 1; n <= messageCount(); ++n) {
        const ImapListing::Message &m = m_session.listing.at(n);
        if (m.uid == 0 || !m_cache.find(m_attempt.mailbox, cacheKey(m.uid), m.size, m_reading.furtherHeaders))
            unknown << n;
    }
    return fetchHeaders(unknown);
}

bool ImapClient::fetchHeaders(const QList<qsizetype> &positions)
{
    QList<quint32> uids;
    for (const qsizetype n : positions)
        if (const quint32 uid = m_session.listing.at(n).uid)
            uids << uid;
    // With no UIDs, headerFetch stays as it was, and readMessage() does not wait on a fetch.
    if (!uids.isEmpty())
        m_session.headerFetch = m_connection.send("UID FETCH " + sequenceSet(uids) + " (" + headerFetchItems() + ')');
    return true;
}

bool ImapClient::readMessage(qsizetype n, Message *message)
{
    const auto gone = [&] {
        return failWith(QStringLiteral("There is no message %1 in the folder (it holds %2); another program may have deleted it.")
                            .arg(n).arg(messageCount()),
                        Pop3Failure::NoSuchMessage);
    };
    if (n < 1 || n > messageCount())
        return gone();
    // A deletion asks for headers at the first read, for the positions m_reading.wanted accepts,
    // or all when it is unset.
    if (m_session.deleting && !m_session.headerFetch) {
        QList<qsizetype> wanted;
        for (qsizetype k = 1; k <= messageCount(); ++k)
            if (!m_reading.wanted || m_reading.wanted(k))
                wanted << k;
        fetchHeaders(wanted);
    }
    const ImapListing::Message &known = m_session.listing.at(n);
    // The cache serves listings only.
    if (!known.headersRead && !m_session.deleting && known.uid != 0) {
        if (std::optional<HeaderValues> kept = m_cache.find(m_attempt.mailbox, cacheKey(known.uid), known.size, m_reading.furtherHeaders)) {
            *message = {uniqueIdOf(n), known.size, std::move(*kept), std::nullopt};
            return succeed();
        }
    }
    const std::optional<ImapConnection::Tag> fetch = m_session.headerFetch;
    // Ends when the count drops below n, message n's headers arrive, no fetch is pending, or the
    // fetch's tagged reply came; false means the connection failed.
    const bool arrived = m_connection.waitFor([&] {
        return n > messageCount() || m_session.listing.at(n).headersRead || !fetch || m_connection.answered(*fetch);
    });
    if (!arrived)
        return failLost(QStringLiteral("Reading the headers of message %1 failed: ").arg(n));
    if (n > messageCount())
        return gone();
    const ImapListing::Message &m = m_session.listing.at(n);
    // The fetch ended without headers for n, or the message has no UID to key them by.
    if (!m.headersRead || m.uid == 0)
        return failWith(QStringLiteral("The server sent no headers for message %1.").arg(n), Pop3Failure::MessageRefused);
    // Cut headers are not cached, so a later listing fetches them in full.
    if (!m.headersCut)
        m_cache.store(m_attempt.mailbox, cacheKey(m.uid), m.size, m.headers);
    *message = {uniqueIdOf(n), m.size, m.headers, std::nullopt};
    return succeed();
}
