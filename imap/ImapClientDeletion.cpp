// What an ImapClient session does at its end: the deletion of the messages
// chosen, by their UIDs (see planDeletion), and taking a deletion back.
#include "imap/ImapClient.h"

#include "imap/ImapText.h"

#include <algorithm>

// Positions count from 1. A message whose FETCH gave no UID (still 0) cannot be named in a UID
// command, so it is refused like a missing one.
void ImapClient::deleteMessage(qsizetype n)
{
    if (n < 1 || n > messageCount() || m_session.listing.at(n).uid == 0) {
        failWith(QStringLiteral("No message %1 to delete.").arg(n), Pop3Failure::NoSuchMessage);
        return;
    }
    // Only the UID is recorded, and nothing goes to the server before end(). The same message
    // chosen twice is listed twice.
    m_session.chosen << m_session.listing.at(n).uid;
    succeed();
}

void ImapClient::end()
{
    const QString &host = m_attempt.target.host;
    // With the connection gone, nothing chosen can have been moved, because deleteMessage only
    // records UIDs.
    if (!m_connection.isOpen()) {
        failLost(QStringLiteral("The connection was already lost, so the server deleted nothing. "));
        m_status = QStringLiteral("Connection lost: the server deleted nothing");
        return;
    }
    // Nothing chosen means a plain LOGOUT, and the receipt of an earlier deletion is kept.
    if (m_session.chosen.isEmpty()) {
        logOut();
        succeed();
        m_status = QStringLiteral("Disconnected from %1").arg(host);
        return;
    }
    // Both are cleared before any command runs, so a deletion that fails midway leaves no receipt
    // and a count of 0, not the figures of an earlier deletion.
    m_receipt = DeletionReceipt();
    m_deletion = Deletion();
    // The headers' answer is in before anything is moved.
    if (m_session.headerFetch && !m_connection.waitFor([&] { return m_connection.answered(*m_session.headerFetch); })) {
        failLost(QStringLiteral("The connection was lost before the deletion, so the server deleted nothing. "));
        m_status = QStringLiteral("Connection lost: the server deleted nothing");
        return;
    }
    // LOGOUT follows whether the deletion went through or not; only the status line differs.
    const bool done = runDeletion();
    logOut();
    m_status = done ? QStringLiteral("Disconnected from %1").arg(host)
                    : QStringLiteral("Disconnected from %1; the deletion did not go through").arg(host);
}

bool ImapClient::runDeletion()
{
    // The set names every chosen UID. place is the quoted wire name of m_session.place, or empty
    // when no folder was found for deleted mail.
    const QByteArray set = sequenceSet(m_session.chosen);
    const QByteArray place = m_session.place ? quoted(m_session.place->wire).value_or(QByteArray()) : QByteArray();
    const ImapDeletionPlan plan = planDeletion(m_session.capabilities, m_deletedMail, set, place);
    // Cleared so that a COPYUID kept from an earlier deletion cannot produce a receipt for this
    // one.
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
        // The last answer carrying COPYUID is kept for the receipt; in a UID COPY plan that is the
        // first command's OK.
        if (reply->code == "COPYUID")
            m_session.copyUid = *reply;
    }
    // Recorded only once every command was answered OK; deletionWords builds the status words from
    // it.
    m_deletion = {m_session.chosen.size(), plan.effect, m_session.place ? m_session.place->name : QString()};
    // What moved can be moved back, by the UIDs the server gave it there.
    if (plan.effect == ImapDeletionPlan::Effect::Moved && m_session.copyUid && m_session.copyUid->codeArguments.size() >= 3) {
        const QList<ImapValue> &copy = m_session.copyUid->codeArguments;
        if (const std::optional<QList<quint32>> uids = uidsOfSet(copy[2].text)) {
            m_receipt.folder = m_attempt.target.folder;
            m_receipt.place = m_session.place->name;
            // Clamped into 32 bits, so a negative or oversized number cannot wrap into a false
            // UIDVALIDITY.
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
    // startOver gives nothing for an address that is no IMAP one, and the undo stops there.
    const std::optional<HostAddress> target = startOver(host, user, password);
    if (!target)
        return;
    // An empty receipt is refused before any connection is made.
    if (receipt.empty()) {
        failWith(QStringLiteral("Nothing of %1 can be brought back.").arg(host.trimmed()), Pop3Failure::NoTrash);
        return;
    }
    // Runs once logged in: it opens the folder the messages went to and moves them back by the
    // UIDs COPYUID gave them there.
    const auto moveBack = [&] {
        const std::optional<ImapResponse> reply = m_connection.run("SELECT " + quoted(folderOnWire(receipt.place)).value_or(QByteArray()));
        if (!reply)
            return failLost();
        if (!reply->ok())
            return refused(*reply, QStringLiteral("The folder %1 could not be opened.").arg(receipt.place), Pop3Failure::NoFolder);
        // The session's UIDVALIDITY after this SELECT is compared with the one COPYUID reported.
        // If they differ, the receipt's UIDs may now name other messages.
        if (m_session.uidValidity != receipt.placeValidity)
            return failWith(QStringLiteral("The folder %1 was rebuilt on the server since the deletion, so its messages cannot be "
                                           "told apart any more; nothing was moved back.").arg(receipt.place),
                            Pop3Failure::FolderChanged);
        // The same planner moves them back, with ToTrash, to the folder they came from. When that
        // folder's name cannot be quoted, INBOX is used instead.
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
    // No folder of the address is listed: the session opens the receipt's place.
    HostAddress server = *target;
    server.folder.clear();
    if (!connectWithTries(server, moveBack))
        return;
    logOut();
    // The receipt is good for one undo. It is cleared only after a successful move back, so a
    // failed undo can be tried again.
    m_receipt = DeletionReceipt();
    m_status = QStringLiteral("Moved %1 back to %2").arg(messagesText(receipt.uids.size()), receipt.folder);
}
