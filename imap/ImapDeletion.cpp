/*
 * Turns a chosen kind of deletion and a server's capabilities into IMAP commands, and words the
 * outcome for the status line. It also reads LIST answers into folders and picks the folder for
 * deleted mail from them. ImapClient runs the commands of planDeletion in order, stopping at the
 * first that fails, and reports the plan's effect through deletionWords.
 */
#include "imap/ImapDeletion.h"

#include "imap/ImapText.h"
#include "messages/CountText.h"

#include <QRegularExpression>

ImapDeletionPlan planDeletion(const QStringList &capabilities, DeletedMail where, const QByteArray &uidSet,
                              const QByteArray &placeOnWire)
{
    using Effect = ImapDeletionPlan::Effect;
    const bool uidPlus = capabilities.contains(QStringLiteral("UIDPLUS"));
    const QByteArray flag = "UID STORE " + uidSet + " +FLAGS.SILENT (\\Deleted)";
    const QByteArray expunge = "UID EXPUNGE " + uidSet;
    // At once: with UIDPLUS, the flag is set and then those UIDs alone are expunged. Without
    // UIDPLUS, only the flag is set.
    if (where == DeletedMail::AtOnce)
        return uidPlus ? ImapDeletionPlan{{flag, expunge}, Effect::Deleted} : ImapDeletionPlan{{flag}, Effect::Flagged};
    // MOVE does it all in one command, e.g. "UID MOVE 4:6 \"Trash\"" for uidSet "4:6". Both
    // callers make a move back this way too.
    if (capabilities.contains(QStringLiteral("MOVE")))
        return {{"UID MOVE " + uidSet + ' ' + placeOnWire}, Effect::Moved};
    // Without MOVE, a copy comes first, so a failure after it leaves the messages in both folders,
    // never in neither.
    const QByteArray copy = "UID COPY " + uidSet + ' ' + placeOnWire;
    return uidPlus ? ImapDeletionPlan{{copy, flag, expunge}, Effect::Moved} : ImapDeletionPlan{{copy, flag}, Effect::CopiedAndFlagged};
}

QString deletionWords(ImapDeletionPlan::Effect effect, qsizetype count, const QString &place)
{
    const QString messages = messagesText(count);
    switch (effect) {
    case ImapDeletionPlan::Effect::Moved:
        return QStringLiteral("Moved %1 to %2").arg(messages, place);
    case ImapDeletionPlan::Effect::Deleted:
        return QStringLiteral("Deleted %1 on the server").arg(messages);
    case ImapDeletionPlan::Effect::CopiedAndFlagged:
        return QStringLiteral("Copied %1 to %2 and marked them deleted; this server cannot remove single messages (no UIDPLUS), "
                              "so they stay in the folder until a mail program expunges it").arg(messages, place);
    case ImapDeletionPlan::Effect::Flagged:
        return QStringLiteral("Marked %1 deleted; this server cannot remove single messages (no UIDPLUS), so they stay in the "
                              "folder until a mail program expunges it").arg(messages);
    }
    // Reached only for a value outside the enum's four cases.
    return QString();
}

std::optional<ImapFolder> folderOfList(const ImapResponse &list)
{
    // A LIST answer is "(attributes) delimiter name". The name, the third item, must be a string
    // or an atom, not a list or NIL.
    if (list.name != "LIST" || list.data.size() < 3 || list.data[0].kind != ImapValue::Kind::List ||
        list.data[2].kind == ImapValue::Kind::List || list.data[2].kind == ImapValue::Kind::Nil)
        return std::nullopt;
    ImapFolder folder;
    folder.wire = list.data[2].text;
    folder.name = folderFromWire(folder.wire);
    // Attributes are upper-cased, so "\Trash" and "\TRASH" both match placeForDeletedMail's
    // checks.
    for (const ImapValue &attribute : list.data[0].items)
        folder.attributes << QString::fromLatin1(attribute.text).toUpper();
    return folder;
}

std::optional<ImapFolder> placeForDeletedMail(const QList<ImapFolder> &folders, DeletedMail where)
{
    if (where == DeletedMail::AtOnce)
        return std::nullopt;
    const QString attribute = where == DeletedMail::ToTrash ? QStringLiteral("\\TRASH") : QStringLiteral("\\JUNK");
    const QStringList names = where == DeletedMail::ToTrash
                                  ? QStringList{"trash", "deleted items", "deleted messages", "deleted"}
                                  : QStringList{"junk", "spam", "junk e-mail", "junk email", "bulk mail"};
    // First pass: the first folder in LIST order that carries the special-use attribute and can be
    // selected.
    for (const ImapFolder &f : folders)
        if (f.attributes.contains(attribute) && !f.attributes.contains(QStringLiteral("\\NOSELECT")))
            return f;
    // Second pass: the name list's order wins over LIST order. The name's last part after '.' or
    // '/' is compared lower case, so "INBOX.Trash" matches "trash". When both "Deleted" and
    // "Trash" exist, "Trash" is chosen.
    for (const QString &name : names)
        for (const ImapFolder &f : folders)
            if (f.name.section(QRegularExpression(QStringLiteral("[./]")), -1).toLower() == name &&
                !f.attributes.contains(QStringLiteral("\\NOSELECT")))
                return f;
    return std::nullopt;
}
