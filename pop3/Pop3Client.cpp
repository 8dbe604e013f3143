/*
 * Runs a POP3 session for the program: Connect parses the address, logs in and reads the LIST and
 * UIDL listing, and retries each of three ways at most once (a certificate the user now trusts, a
 * server that stalled on pipelining, a refused access token). After that, SetCurrentMsg reads
 * headers through m_readAhead, and DeleteCurrentMsg sends DELE, without awaiting its answer when
 * pipelining. Disconnect or DisconnectDeletingNothing then end the session. Each public step
 * records its outcome through succeed() or failWith(), which set m_failure and m_error, while
 * m_status holds the line shown to the user. m_pipeliningDistrusted outlives sessions, so a
 * mailbox whose server stalled while pipelining is later spoken to one command at a time.
 */
#include "pop3/Pop3Client.h"

// m_readAhead is built from *m_connection, m_cache and m_quote, so those members must be declared,
// and so initialised, before it, as the header has them.
Pop3Client::Pop3Client() : m_connection(std::make_unique<Pop3Connection>()), m_readAhead(*m_connection, m_cache, m_quote) {}

Pop3Client::~Pop3Client() = default;

bool Pop3Client::IsConnected() const { return m_connection->isOpen(); }

void Pop3Client::succeed()
{
    m_failure = Pop3Failure::None;
    m_error.clear();
}

bool Pop3Client::failWith(const QString &text, Pop3Failure kind)
{
    // A failure that follows a time-out with several commands in flight marks this mailbox, which
    // triggers Connect's pipelining retry and keeps later sessions with it unpipelined.
    if (m_connection->timedOutWhilePipelining())
        m_pipeliningDistrusted.insert(m_attempt.mailbox);
    m_failure = kind;
    m_error = text;
    return false;
}

bool Pop3Client::failLost(const QString &lead)
{
    const Pop3Failure kind = m_connection->failure();
    // A connection that recorded no kind, such as one closed on purpose, is still reported as
    // Lost, so that ResultCode never reads 0 after a failure.
    return failWith(lead + m_connection->lastError(), kind == Pop3Failure::None ? Pop3Failure::Lost : kind);
}

QString Pop3Client::MsgSize() const
{
    // current is 1-based and sizes 0-based: message 3 reads sizes[2]. No selection (0) gives "".
    return m_session.current ? QString::number(m_session.listing.sizes[size_t(m_session.current - 1)]) : QString();
}

QString Pop3Client::UniqueIdOf(qsizetype n) const
{
    // Out of range, 0 included, gives "" rather than indexing past the listing.
    return n >= 1 && n <= MsgCount() ? m_session.listing.uids[size_t(n - 1)] : QString();
}

void Pop3Client::Abort() { m_connection->abort(QStringLiteral("The connection was closed.")); }

void Pop3Client::StopConnecting()
{
    m_attempt.stopped = true;
    m_connection->abort(QStringLiteral("The log-in was stopped."), Pop3Failure::Stopped);
}

void Pop3Client::logIn(const QString &host, const QString &user, const QString &password)
{
    HostName = host;
    UserName = user;
    Password = password;
    Connect();
}

void Pop3Client::setTokenLogIn(std::function<AccessTokenAnswer(bool)> token, std::optional<TokenMechanism> mechanism)
{
    // A non-empty token function selects OAuth2, and an empty one falls back to the password.
    Method = token ? LogInMethod::OAuth2 : LogInMethod::Password;
    accessToken = std::move(token);
    TokenMechanismWanted = mechanism;
}

void Pop3Client::undoDeletion(const QString &, const QString &, const QString &, const DeletionReceipt &)
{
    failWith(QStringLiteral("A POP3 server deletes for good: there is nothing to bring back."), Pop3Failure::NoTrash);
}

void Pop3Client::Connect()
{
    // Drops any earlier connection with an empty reason (no failure) and clears both the
    // per-connection and the per-Connect state, the stopped flag included.
    m_connection->abort(QString());
    m_session = Session();
    m_attempt = Attempt();
    // Timeout is in seconds and below 1 counts as 1: 10 becomes 10000 ms per wait.
    m_connection->setTimeout(qMax(1, Timeout) * 1000);

    QString why;
    const std::optional<HostAddress> target = parseHostAddress(HostName, Port, &why);
    if (!target || target->protocol != MailProtocol::Pop3) {
        failWith(target ? QStringLiteral("%1 is an IMAP address, not a POP3 one.").arg(HostName.trimmed()) : why,
                 Pop3Failure::BadAddress);
        m_status = QStringLiteral("Not connected: the server address is not valid");
        return;
    }
    m_attempt.host = target->host;
    // The key "host:port\nuser" ties the header cache and the pipelining distrust to one account
    // on one server.
    m_attempt.mailbox = QStringLiteral("%1:%2\n%3").arg(target->host).arg(target->port).arg(UserName);
    m_status = QStringLiteral("Connecting to %1 ...").arg(m_attempt.host);
    // Read before the first try, so the pipelining retry below runs only when this Connect's own
    // try newly marked the mailbox.
    const bool pipeliningTrusted = !m_pipeliningDistrusted.contains(m_attempt.mailbox);
    // During the handshake a certificate that failed verification is let through only when m_trust
    // has accepted its SHA-256 fingerprint for this host and port.
    m_connection->setUnverifiedCertificateCheck([this, server = serverKey(target->host, target->port)](const QSslCertificate &c) {
        return m_trust.accepts(server, sha256Fingerprint(c));
    });
    // Each further try is made only when the user has not stopped the log-in.
    const auto again = [&] {
        // Each retry starts from a closed connection and an empty session; m_attempt is kept so
        // its flags carry over.
        m_connection->abort(QString());
        m_session = Session();
        return logInAndList(*target);
    };
    bool loggedIn = logInAndList(*target);
    // The second stopped check catches a Stop pressed while the user was being asked about the
    // certificate.
    if (!loggedIn && !m_attempt.stopped && askAboutRefusedCertificate(*target) && !m_attempt.stopped)
        loggedIn = again();
    // The server offered PIPELINING but left pipelined commands unanswered:
    // once more, one command at a time.
    if (!loggedIn && !m_attempt.stopped && pipeliningTrusted && m_pipeliningDistrusted.contains(m_attempt.mailbox))
        loggedIn = again();
    // The access token may have expired early or been withdrawn: once more
    // with a fresh one, and no more than once.
    if (!loggedIn && !m_attempt.stopped && m_attempt.tokenRefused)
        loggedIn = again();
    // A log-in that succeeded but was stopped meanwhile still ends as a failure.
    if (!loggedIn || m_attempt.stopped) {
        endFailedConnect();
        return;
    }
    succeed();
    m_status = m_connection->isEncrypted()
        ? QStringLiteral("Connected to %1 as %2 (TLS, %3)").arg(m_attempt.host, UserName, m_attempt.mechanism)
        : QStringLiteral("Connected to %1 as %2 with %3 without TLS: the password was sent unencrypted")
              .arg(m_attempt.host, UserName, m_attempt.mechanism);
    // An empty mailbox leaves Connect successful but ends the session at once with QUIT.
    if (MsgCount() == 0) {
        quitQuietly();
        m_status += QStringLiteral("; the mailbox is empty");
    }
}

void Pop3Client::endFailedConnect()
{
    // A session that got as far as the log-in ends with QUIT, so that the
    // server's lock on the mailbox goes; a stopped one says nothing more.
    if (m_attempt.stopped)
        m_connection->abort(QString());
    else
        quitQuietly();
    m_session = Session();
    // When failedLogIn gives no kind, the error and kind left by the failing try stand.
    const FailedLogIn failed = failedLogIn(m_attempt.host, m_attempt.stopped, m_attempt.certificateDeclined,
                                           m_attempt.certificateWarning, Method);
    if (failed.kind)
        failWith(failed.error, *failed.kind);
    m_status = failed.status;
}

bool Pop3Client::logInAndList(const HostAddress &target)
{
    const LogInAccount account{UserName, Password, Method, accessToken, TokenMechanismWanted};
    Pop3LogIn logIn(*m_connection, account, m_quote, [this](const QString &step) { announce(step); });
    // Recomputed on every try because a failed try may have just added this mailbox to the
    // distrusted set.
    const bool pipeliningTrusted = !m_pipeliningDistrusted.contains(m_attempt.mailbox);
    const bool loggedIn = logIn.run(target, pipeliningTrusted, m_attempt.tokenRefused);
    m_attempt.mechanism = logIn.mechanism();
    // Kept for Connect, whose third retry depends on it; the next try receives it as the last
    // refusal.
    m_attempt.tokenRefused = logIn.tokenRefused();
    if (!loggedIn)
        return failWith(logIn.error(), logIn.failure());

    announce(QStringLiteral("Logged in to %1; reading the list of messages ...").arg(target.host));
    m_session.capabilities = logIn.capabilities();
    // Pipelining needs both the server's PIPELINING capability and no earlier stall on this
    // mailbox.
    m_session.pipelining = pipeliningTrusted && m_session.capabilities.contains(QStringLiteral("PIPELINING"));
    // Room for the headers read ahead plus the deletions queued meanwhile.
    m_connection->setMaxInFlight(m_session.pipelining ? int(Pop3ReadAhead::Depth + 100) : 1);
    m_readAhead.begin(m_attempt.mailbox, m_session.pipelining, m_reading, m_session.capabilities);
    // A message count the log-in already got from STAT lets the read-ahead start before the
    // listing is in.
    if (logIn.sessionStart().stat)
        m_readAhead.startAtCount(*logIn.sessionStart().stat);
    if (!readMailboxListing(logIn.sessionStart()))
        return false;
    const Pop3ReadAhead::Headers probe = m_readAhead.probe();
    // The || yields true when the probe found no failure; otherwise failWith records it and
    // returns false.
    return probe.failure == Pop3Failure::None || failWith(probe.error, probe.failure);
}

bool Pop3Client::readMailboxListing(const Pop3SessionStart &start)
{
    // Both are sent at once when the server pipelines.
    const auto listId = start.list ? *start.list : m_connection->send("LIST", true, Pop3SessionStart::MaxListingBytes);
    const auto uidlId = start.uidl ? *start.uidl : m_connection->send("UIDL", true, Pop3SessionStart::MaxListingBytes);
    const std::optional<Pop3Reply> list = m_connection->wait(listId);
    if (!list)
        return failLost();
    // A listing cut off at MaxListingBytes is treated like a refused one.
    if (!list->ok || list->truncated) {
        const ServerQuote::Refusal why =
            m_quote.explain(list->status, QStringLiteral("The server did not list the messages of the mailbox."), Pop3Failure::BadListing);
        return failWith(why.text, why.kind);
    }
    // UIDL is awaited only once LIST succeeded; its reply goes to readListing as it is.
    const std::optional<Pop3Reply> uidl = m_connection->wait(uidlId);
    if (!uidl)
        return failLost();
    QByteArray badLine;
    std::optional<Pop3Listing> listing = readListing(*list, *uidl, &badLine);
    if (!listing)
        return failWith(QStringLiteral("The server's message list could not be read (line \"%1\").").arg(m_quote.clean(badLine)),
                        Pop3Failure::BadListing);
    m_session.listing = std::move(*listing);
    m_readAhead.setListing(&m_session.listing);
    return true;
}

bool Pop3Client::askAboutRefusedCertificate(const HostAddress &target)
{
    const CertificateDecision decision =
        m_trust.askAboutRefused(target.host, target.port, m_connection->refusedCertificate(),
                                m_connection->refusedCertificateErrors(), certificateJudge, secretName(Method));
    // Kept for endFailedConnect, which builds the failure message from them.
    m_attempt.certificateDeclined = decision.declined;
    m_attempt.certificateWarning = decision.changedWarning;
    return decision.tryAgain;
}

void Pop3Client::quitQuietly()
{
    // Nothing is pending: the session only has to end, so that a server that
    // locks the mailbox while a session is open lets other programs in.
    if (m_connection->isOpen() && m_connection->waitForAllReplies())
        m_connection->run("QUIT", false);
    m_connection->abort(QString());
}

std::optional<QByteArray> Pop3Client::readWhole(qsizetype n)
{
    // A closed connection or an out-of-range n gives nullopt without touching the read-ahead.
    if (!m_connection->isOpen() || n < 1 || n > MsgCount())
        return std::nullopt;
    return m_readAhead.readWhole(n);
}

bool Pop3Client::readMessage(qsizetype n, Message *message)
{
    SetCurrentMsg(n);
    // SetCurrentMsg has recorded the reason already.
    if (m_failure != Pop3Failure::None)
        return false;
    *message = {UniqueIdOf(n), m_session.listing.sizes[size_t(n - 1)], m_session.headers, std::move(m_session.whole)};
    // A moved-from optional is still engaged, so reset() makes it empty.
    m_session.whole.reset();
    return true;
}

void Pop3Client::SetCurrentMsg(qsizetype n)
{
    // Cleared first, so that any failure below leaves no message selected.
    m_session.current = 0;
    m_session.headers = HeaderValues();
    m_session.whole.reset();
    if (!m_connection->isOpen()) {
        // An empty lastError means no connection was ever made, so the user is told to log in.
        failWith(QStringLiteral("Not connected to the server: %1").arg(m_connection->lastError().isEmpty()
                     ? QStringLiteral("log in first.") : m_connection->lastError()), Pop3Failure::Lost);
        return;
    }
    if (n < 1 || n > MsgCount()) {
        failWith(QStringLiteral("There is no message %1 in the mailbox (it holds %2).").arg(n).arg(MsgCount()),
                 Pop3Failure::NoSuchMessage);
        return;
    }
    Pop3ReadAhead::Headers read = m_readAhead.read(n);
    if (read.failure != Pop3Failure::None) {
        failWith(read.error, read.failure);
        return;
    }
    m_session.headers = std::move(read.values);
    m_session.whole = std::move(read.whole);
    m_session.current = n;
    succeed();
}

void Pop3Client::DeleteCurrentMsg()
{
    const qsizetype n = m_session.current;
    if (n < 1) {
        failWith(QStringLiteral("No message is selected."), Pop3Failure::NoSuchMessage);
        return;
    }
    // DELE takes the listing's number; POP3 does not renumber the remaining messages after a
    // deletion.
    const auto id = m_connection->send("DELE " + QByteArray::number(n), false);
    // Set before the answer, so that Disconnect waits for all answers and
    // DisconnectDeletingNothing sends RSET.
    m_session.deletionAsked = true;
    if (m_session.pipelining) {
        // Its answer is read before QUIT; a refused deletion leaves the
        // message on the server, where the next listing shows it.
        m_session.unconfirmedDeletes.push_back(id);
        succeed();
        return;
    }
    const std::optional<Pop3Reply> reply = m_connection->wait(id);
    if (!reply) {
        failLost(QStringLiteral("Deleting message %1 failed: ").arg(n));
    } else if (!reply->ok) {
        const ServerQuote::Refusal why =
            m_quote.explain(reply->status, QStringLiteral("The server would not delete message %1.").arg(n), Pop3Failure::MessageRefused);
        failWith(why.text, why.kind);
    } else {
        ++m_session.deletionsAccepted;
        succeed();
    }
}

void Pop3Client::Disconnect()
{
    // Without QUIT the server carries out no deletion, so the loss is reported as deleting
    // nothing.
    if (!m_connection->isOpen()) {
        failLost(QStringLiteral("The connection was already lost, so the server deleted nothing. "));
        m_status = QStringLiteral("Connection lost: the server deleted nothing");
        return;
    }
    m_readAhead.dropAll();
    if (!m_session.deletionAsked) {
        // Nothing for the server to carry out: its answer would change
        // nothing, so the session ends without waiting for it.
        m_connection->endWith("QUIT");
        succeed();
        m_status = QStringLiteral("Disconnected from %1").arg(m_attempt.host);
        return;
    }
    // Every command's answer is in before QUIT asks the server to act on them.
    std::optional<Pop3Reply> reply;
    // Waits for every outstanding answer: pipelined DELEs and any read-ahead TOPs still in flight.
    const bool answered = m_connection->waitForAllReplies();
    if (answered) {
        // Only pipelined DELEs answered +OK are counted; refused ones stay on the server.
        for (const auto id : m_session.unconfirmedDeletes)
            if (const std::optional<Pop3Reply> deleted = m_connection->wait(id); deleted && deleted->ok)
                ++m_session.deletionsAccepted;
        reply = m_connection->run("QUIT", false);
    }
    m_session.unconfirmedDeletes.clear();
    if (!answered) {
        // QUIT was never sent: the server carries out nothing.
        failLost(QStringLiteral("The connection to the server was lost before the session could end, so the server "
                                "deleted nothing. "));
        m_status = QStringLiteral("Connection lost: the server deleted nothing");
    } else if (!reply || !reply->ok) {
        failWith(QStringLiteral("The server did not confirm the end of the session, so it may have deleted nothing."),
                 Pop3Failure::Unconfirmed);
        m_status = QStringLiteral("Disconnected from %1 without confirmation").arg(m_attempt.host);
    } else {
        succeed();
        m_status = QStringLiteral("Disconnected from %1").arg(m_attempt.host);
    }
    // Closes the connection on every path, including after the QUIT.
    m_connection->abort(QString());
}

void Pop3Client::DisconnectDeletingNothing()
{
    m_readAhead.dropAll();
    m_session.unconfirmedDeletes.clear();
    // Success is set before the connection is touched, so even a closed connection ends as
    // success: no QUIT means nothing deleted.
    m_session.deletionsAccepted = 0;
    succeed();
    m_status = QStringLiteral("Disconnected from %1; nothing was deleted").arg(m_attempt.host);
    if (!m_connection->isOpen())
        return;
    if (m_session.deletionAsked) {
        // Answers come in order: RSET's "+OK" comes after every DELE's.
        const std::optional<Pop3Reply> reset = m_connection->run("RSET", false);
        if (!reset || !reset->ok) {
            // Dropped without QUIT when RSET failed, so the marked messages are not deleted.
            m_connection->abort(QString());
            return;
        }
    }
    // Nothing is left for the server to carry out, so its answer is not awaited.
    m_connection->endWith("QUIT");
}
