#include "imap/ImapClient.h"

#include "imap/ImapLogIn.h"
#include "imap/ImapText.h"

#include <algorithm>

ImapClient::ImapClient() = default;

ImapClient::~ImapClient() = default;

bool ImapClient::succeed()
{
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
    const Pop3Failure kind = m_connection.failure();
    QString text = lead + m_connection.lastError();
    if (!m_connection.farewell().isEmpty())
        text += QStringLiteral(" (server said: %1)").arg(m_quote.clean(m_connection.farewell()));
    return failWith(text, kind == Pop3Failure::None ? Pop3Failure::Lost : kind);
}

bool ImapClient::refused(const ImapResponse &response, const QString &fallback, Pop3Failure kind)
{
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
    m_attempt.stopped = true;
    m_connection.abort(QStringLiteral("The log-in was stopped."), Pop3Failure::Stopped);
}

QString ImapClient::cacheKey(quint32 uid) const
{
    return QStringLiteral("%1.%2").arg(m_session.listing.uidValidity()).arg(uid);
}

QString ImapClient::uniqueIdOf(qsizetype n) const
{
    if (n < 1 || n > messageCount() || m_session.listing.at(n).uid == 0)
        return QString();
    return cacheKey(m_session.listing.at(n).uid);
}

void ImapClient::logIn(const QString &host, const QString &user, const QString &password)
{
    m_connection.abort(QString());
    m_session = Session();
    m_attempt = Attempt();
    m_connection.setTimeout(qMax(1, Timeout) * 1000);
    QString why;
    const std::optional<HostAddress> target = parseHostAddress(host, 143, &why);
    if (!target || target->protocol != MailProtocol::Imap) {
        failWith(target ? QStringLiteral("%1 is a POP3 address, not an IMAP one.").arg(host.trimmed()) : why, Pop3Failure::BadAddress);
        m_status = QStringLiteral("Not connected: the server address is not valid");
        return;
    }
    m_attempt.user = user;
    m_attempt.password = password;
    m_attempt.mailbox = QStringLiteral("imap %1:%2\n%3\n%4").arg(target->host).arg(target->port).arg(user, target->folder);
    m_status = QStringLiteral("Connecting to %1 ...").arg(target->host);
    if (!connectWithTries(*target, [this] { return openFolder(); }))
        return;
    succeed();
    const QString folder = target->folder == QLatin1String("INBOX") ? QString() : QStringLiteral(", folder %1").arg(target->folder);
    m_status = m_connection.isEncrypted()
        ? QStringLiteral("Connected to %1 as %2 (TLS, %3)%4").arg(target->host, user, m_attempt.mechanism, folder)
        : QStringLiteral("Connected to %1 as %2 with %3 without TLS: the password was sent unencrypted%4")
              .arg(target->host, user, m_attempt.mechanism, folder);
    if (messageCount() == 0) {
        logOut();
        m_status += QStringLiteral("; the folder is empty");
    }
}

bool ImapClient::connectWithTries(const HostAddress &target, const std::function<bool()> &afterLogIn)
{
    m_attempt.target = target;
    m_connection.setUnverifiedCertificateCheck([this, server = serverKey(target.host, target.port)](const QSslCertificate &c) {
        return m_trust.accepts(server, sha256Fingerprint(c));
    });
    const auto once = [&] { return logInOnce(target) && afterLogIn(); };
    // Each further try is made only when the person has not stopped the log-in.
    const auto again = [&] {
        m_connection.abort(QString());
        m_session = Session();
        return once();
    };
    bool done = once();
    if (!done && !m_attempt.stopped && askAboutRefusedCertificate(target) && !m_attempt.stopped)
        done = again();
    // The access token may have expired early or been withdrawn: once more
    // with a fresh one, and no more than once.
    if (!done && !m_attempt.stopped && m_attempt.tokenRefused)
        done = again();
    if (!done || m_attempt.stopped) {
        endFailedLogIn();
        return false;
    }
    return true;
}

bool ImapClient::logInOnce(const HostAddress &target)
{
    const LogInAccount account{m_attempt.user, m_attempt.password,
                               m_accessToken ? LogInMethod::OAuth2 : LogInMethod::Password, m_accessToken, m_mechanismWanted};
    ImapLogIn logIn(m_connection, account, m_quote, [this](const QString &step) { announce(step); });
    const bool loggedIn = logIn.run(target, m_attempt.tokenRefused);
    m_attempt.mechanism = logIn.mechanism();
    m_attempt.tokenRefused = logIn.tokenRefused();
    if (!loggedIn)
        return failWith(logIn.error(), logIn.failure());
    m_session.capabilities = logIn.capabilities();
    m_connection.setUntaggedHandler([this](const ImapResponse &r) { takeUntagged(r); });
    return true;
}

bool ImapClient::askAboutRefusedCertificate(const HostAddress &target)
{
    const CertificateDecision decision =
        m_trust.askAboutRefused(target.host, target.port, m_connection.refusedCertificate(), m_connection.refusedCertificateErrors(),
                                certificateJudge, Pop3LogIn::secretName(m_accessToken ? LogInMethod::OAuth2 : LogInMethod::Password));
    m_attempt.certificateDeclined = decision.declined;
    m_attempt.certificateWarning = decision.changedWarning;
    return decision.tryAgain;
}

void ImapClient::endFailedLogIn()
{
    const QString &host = m_attempt.target.host;
    if (m_attempt.stopped)
        m_connection.abort(QString());
    else
        logOut();
    m_session = Session();
    if (m_attempt.stopped) {
        failWith(QStringLiteral("The log-in to %1 was stopped.").arg(host), Pop3Failure::Stopped);
        m_status = QStringLiteral("Stopped while logging in to %1: nothing was read or deleted").arg(host);
    } else if (m_attempt.certificateDeclined) {
        const QString &warning = m_attempt.certificateWarning;
        failWith(warning.isEmpty()
                     ? QStringLiteral("The certificate of %1 was not accepted; the %2 was not sent.")
                           .arg(host, Pop3LogIn::secretName(m_accessToken ? LogInMethod::OAuth2 : LogInMethod::Password))
                     : warning,
                 Pop3Failure::CertificateDeclined);
        m_status = warning.isEmpty() ? QStringLiteral("Not connected to %1: its certificate was not accepted").arg(host)
                                     : QStringLiteral("Not connected to %1: its certificate has CHANGED and was not accepted").arg(host);
    } else {
        m_status = QStringLiteral("Not connected to %1").arg(host);
    }
}

void ImapClient::logOut()
{
    if (m_connection.isOpen())
        m_connection.endWith("LOGOUT");
    m_connection.abort(QString());
}

void ImapClient::takeUntagged(const ImapResponse &response)
{
    if (response.name == "LIST") {
        if (const std::optional<ImapFolder> folder = folderOfList(response))
            m_session.folders << *folder;
    } else if (response.code == "COPYUID") {
        m_session.copyUid = response;
    }
    m_session.listing.take(response, m_reading.furtherHeaders);
}

bool ImapClient::findPlaceForDeletedMail()
{
    m_session.folders.clear();
    const bool specialUse = m_session.capabilities.contains(QStringLiteral("SPECIAL-USE"));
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
        const bool atom = !bytes.isEmpty() && bytes.indexOf(' ') < 0 && bytes.indexOf('(') < 0 && bytes.indexOf(')') < 0 &&
                          bytes.indexOf('"') < 0 && bytes.indexOf('\\') < 0 && bytes.indexOf(']') < 0 && bytes.indexOf('{') < 0;
        if (atom)
            fields += ' ' + bytes;
        else if (const std::optional<QByteArray> q = quoted(bytes))
            fields += ' ' + *q;
    }
    return "UID RFC822.SIZE BODY.PEEK[HEADER.FIELDS (" + fields + ")]";
}

bool ImapClient::openFolder()
{
    const HostAddress &target = m_attempt.target;
    announce(QStringLiteral("Logged in to %1; reading the list of messages ...").arg(target.host));
    m_session.deleting = !m_reading.fromCache;
    if (m_session.deleting && m_deletedMail != DeletedMail::AtOnce && !findPlaceForDeletedMail())
        return false;
    qint64 exists = -1;
    quint32 validity = 0;
    m_connection.setUntaggedHandler([&](const ImapResponse &r) {
        if (r.name == "EXISTS")
            exists = r.number;
        if (r.code == "UIDVALIDITY" && !r.codeArguments.isEmpty())
            validity = quint32(std::clamp<qint64>(r.codeArguments[0].number(), 0, 0xffffffff));
    });
    const QByteArray folder = quoted(folderOnWire(target.folder)).value_or(QByteArray("INBOX"));
    const std::optional<ImapResponse> reply = m_connection.run((m_session.deleting ? "SELECT " : "EXAMINE ") + folder);
    m_connection.setUntaggedHandler([this](const ImapResponse &r) { takeUntagged(r); });
    if (!reply)
        return failLost();
    if (!reply->ok())
        return refused(*reply, QStringLiteral("The folder %1 could not be opened.").arg(target.folder), Pop3Failure::NoFolder);
    if (exists < 0)
        return failWith(QStringLiteral("The server did not say how many messages the folder %1 holds.").arg(target.folder),
                        Pop3Failure::BadListing);
    m_session.uidValidity = validity;
    m_session.listing.open(exists, validity);
    if (exists == 0)
        return true;
    // Nothing known of the folder: its sizes and headers in one command.
    if (!m_session.deleting && !m_cache.holds(m_attempt.mailbox)) {
        m_session.headerFetch = m_connection.send("UID FETCH 1:* (" + headerFetchItems() + ')');
        return true;
    }
    // Else the UIDs first: which headers are needed is known from them.
    const std::optional<ImapResponse> uids = m_connection.run("UID FETCH 1:* (UID RFC822.SIZE)");
    if (!uids)
        return failLost();
    if (!uids->ok())
        return refused(*uids, QStringLiteral("The server did not list the messages of the folder."), Pop3Failure::BadListing);
    if (m_session.deleting)
        return true;  // the headers of the messages that may go are read when the walk begins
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
    if (m_session.deleting && !m_session.headerFetch) {
        QList<qsizetype> wanted;
        for (qsizetype k = 1; k <= messageCount(); ++k)
            if (!m_reading.wanted || m_reading.wanted(k))
                wanted << k;
        fetchHeaders(wanted);
    }
    const ImapListing::Message &known = m_session.listing.at(n);
    if (!known.headersRead && !m_session.deleting && known.uid != 0) {
        if (std::optional<HeaderValues> kept = m_cache.find(m_attempt.mailbox, cacheKey(known.uid), known.size, m_reading.furtherHeaders)) {
            *message = {uniqueIdOf(n), known.size, std::move(*kept)};
            return succeed();
        }
    }
    const std::optional<ImapConnection::Tag> fetch = m_session.headerFetch;
    const bool arrived = m_connection.waitFor([&] {
        return n > messageCount() || m_session.listing.at(n).headersRead || !fetch || m_connection.answered(*fetch);
    });
    if (!arrived)
        return failLost(QStringLiteral("Reading the headers of message %1 failed: ").arg(n));
    if (n > messageCount())
        return gone();
    const ImapListing::Message &m = m_session.listing.at(n);
    if (!m.headersRead || m.uid == 0)
        return failWith(QStringLiteral("The server sent no headers for message %1.").arg(n), Pop3Failure::MessageRefused);
    if (!m.headersCut)
        m_cache.store(m_attempt.mailbox, cacheKey(m.uid), m.size, m.headers);
    *message = {uniqueIdOf(n), m.size, m.headers};
    return succeed();
}

void ImapClient::deleteMessage(qsizetype n)
{
    if (n < 1 || n > messageCount() || m_session.listing.at(n).uid == 0) {
        failWith(QStringLiteral("No message %1 to delete.").arg(n), Pop3Failure::NoSuchMessage);
        return;
    }
    m_session.chosen << m_session.listing.at(n).uid;
    succeed();
}

void ImapClient::end()
{
    const QString &host = m_attempt.target.host;
    if (!m_connection.isOpen()) {
        failLost(QStringLiteral("The connection was already lost, so the server deleted nothing. "));
        m_status = QStringLiteral("Connection lost: the server deleted nothing");
        return;
    }
    if (m_session.chosen.isEmpty()) {
        logOut();
        succeed();
        m_status = QStringLiteral("Disconnected from %1").arg(host);
        return;
    }
    m_receipt = DeletionReceipt();
    m_deletion = Deletion();
    // The headers' answer is in before anything is moved.
    if (m_session.headerFetch && !m_connection.waitFor([&] { return m_connection.answered(*m_session.headerFetch); })) {
        failLost(QStringLiteral("The connection was lost before the deletion, so the server deleted nothing. "));
        m_status = QStringLiteral("Connection lost: the server deleted nothing");
        return;
    }
    const bool done = runDeletion();
    logOut();
    m_status = done ? QStringLiteral("Disconnected from %1").arg(host)
                    : QStringLiteral("Disconnected from %1; the deletion did not go through").arg(host);
}

bool ImapClient::runDeletion()
{
    const QByteArray set = sequenceSet(m_session.chosen);
    const QByteArray place = m_session.place ? quoted(m_session.place->wire).value_or(QByteArray()) : QByteArray();
    const ImapDeletionPlan plan = planDeletion(m_session.capabilities, m_deletedMail, set, place);
    m_session.copyUid.reset();
    for (qsizetype k = 0; k < plan.commands.size(); ++k) {
        const std::optional<ImapResponse> reply = m_connection.run(plan.commands[k]);
        // After a copy, the messages are in both folders; nothing is lost either way.
        const QString copied = k > 0 && plan.effect != ImapDeletionPlan::Effect::Deleted && plan.effect != ImapDeletionPlan::Effect::Flagged
                                   ? QStringLiteral("The messages were copied to %1 but stay in the folder as well. ").arg(m_session.place->name)
                                   : QStringLiteral("Nothing was deleted. ");
        if (!reply)
            return failLost(QStringLiteral("The connection was lost during the deletion. ") + copied);
        if (!reply->ok())
            return refused(*reply, copied + QStringLiteral("The server refused \"%1\".").arg(QString::fromLatin1(plan.commands[k]).section(u' ', 0, 1)),
                           Pop3Failure::MessageRefused);
        if (reply->code == "COPYUID")
            m_session.copyUid = *reply;
    }
    m_deletion = {m_session.chosen.size(), plan.effect, m_session.place ? m_session.place->name : QString()};
    // What moved can be moved back, by the UIDs the server gave it there.
    if (plan.effect == ImapDeletionPlan::Effect::Moved && m_session.copyUid && m_session.copyUid->codeArguments.size() >= 3) {
        const QList<ImapValue> &copy = m_session.copyUid->codeArguments;
        if (const std::optional<QList<quint32>> uids = uidsOfSet(copy[2].text)) {
            m_receipt.folder = m_attempt.target.folder;
            m_receipt.place = m_session.place->name;
            m_receipt.placeValidity = quint32(std::clamp<qint64>(copy[0].number(), 0, 0xffffffff));
            m_receipt.uids = *uids;
        }
    }
    return succeed();
}

QString ImapClient::deletionWords(qsizetype count) const
{
    return ::deletionWords(m_deletion.effect, count, m_deletion.place);
}

void ImapClient::endDeletingNothing()
{
    // Nothing is moved before end(): the session only has to end.
    m_session.chosen.clear();
    logOut();
    succeed();
    m_status = QStringLiteral("Disconnected from %1; nothing was deleted").arg(m_attempt.target.host);
}

void ImapClient::undoDeletion(const QString &host, const QString &user, const QString &password, const DeletionReceipt &receipt)
{
    m_connection.abort(QString());
    m_session = Session();
    m_attempt = Attempt();
    m_connection.setTimeout(qMax(1, Timeout) * 1000);
    QString why;
    const std::optional<HostAddress> target = parseHostAddress(host, 143, &why);
    if (!target || target->protocol != MailProtocol::Imap || receipt.empty()) {
        failWith(target ? QStringLiteral("Nothing of %1 can be brought back.").arg(host.trimmed()) : why, Pop3Failure::BadAddress);
        return;
    }
    m_attempt.user = user;
    m_attempt.password = password;
    const auto moveBack = [&] {
        const std::optional<ImapResponse> reply = m_connection.run("SELECT " + quoted(folderOnWire(receipt.place)).value_or(QByteArray()));
        if (!reply)
            return failLost();
        if (!reply->ok())
            return refused(*reply, QStringLiteral("The folder %1 could not be opened.").arg(receipt.place), Pop3Failure::NoFolder);
        if (m_session.uidValidity != receipt.placeValidity)
            return failWith(QStringLiteral("The folder %1 was rebuilt on the server since the deletion, so its messages cannot be "
                                           "told apart any more; nothing was moved back.").arg(receipt.place),
                            Pop3Failure::FolderChanged);
        const ImapDeletionPlan plan = planDeletion(m_session.capabilities, DeletedMail::ToTrash, sequenceSet(receipt.uids),
                                                   quoted(folderOnWire(receipt.folder)).value_or(QByteArray("INBOX")));
        for (const QByteArray &command : plan.commands) {
            const std::optional<ImapResponse> step = m_connection.run(command);
            if (!step)
                return failLost();
            if (!step->ok())
                return refused(*step, QStringLiteral("The server refused to move the messages back."), Pop3Failure::MessageRefused);
        }
        return succeed();
    };
    if (!connectWithTries(*target, [&] {
            m_connection.setUntaggedHandler([this](const ImapResponse &r) {
                if (r.code == "UIDVALIDITY" && !r.codeArguments.isEmpty())
                    m_session.uidValidity = quint32(std::clamp<qint64>(r.codeArguments[0].number(), 0, 0xffffffff));
            });
            return moveBack();
        }))
        return;
    logOut();
    m_receipt = DeletionReceipt();
    m_status = QStringLiteral("Moved %1 back to %2").arg(messagesText(receipt.uids.size()), receipt.folder);
}
