/*
 * Keeps per-account settings in the same log-in file as the account book: the deleted IMAP mail
 * choice under the account's group, and one lastDeletion group shared by all accounts, holding the
 * receipt of the most recent deletion. The Names table maps DeletedMail values to and from the
 * words the file and the command line use. Each function opens its own QSettings on the file, and
 * the writers end with RememberedLogIn::keepPrivate.
 */
#include "app/AccountSettings.h"

#include "app/RememberedLogIn.h"

#include <QSettings>

namespace AccountSettings {
namespace {

// One word per value; a value missing here would be written as an empty name, which deletedMail
// reads back as ToTrash.
const struct { DeletedMail where; const char *name; } Names[] = {
    {DeletedMail::ToTrash, "trash"}, {DeletedMail::ToJunk, "junk"}, {DeletedMail::AtOnce, "at-once"}};

} // namespace

// The hex of the UTF-8 "user@host" keeps any character out of the key: "a@b" gives
// "account-614062". The host is taken as given, so callers trim it first or get another group.
QString group(const QString &host, const QString &user)
{
    // QSettings keys must not hold "/" or "\".
    return GroupPrefix + QString::fromLatin1((user + u'@' + host).toUtf8().toHex());
}

std::optional<DeletedMail> deletedMailNamed(const QString &name)
{
    for (const auto &n : Names)
        if (name == QLatin1String(n.name))
            return n.where;
    return std::nullopt;
}

QString nameOf(DeletedMail where)
{
    for (const auto &n : Names)
        if (n.where == where)
            return QLatin1String(n.name);
    return QString();
}

DeletedMail deletedMail(const QString &host, const QString &user)
{
    QSettings s(RememberedLogIn::file(), QSettings::IniFormat);
    // A missing or unknown word means ToTrash.
    return deletedMailNamed(s.value(group(host, user) + QStringLiteral("/deletedMail")).toString()).value_or(DeletedMail::ToTrash);
}

void setDeletedMail(const QString &host, const QString &user, DeletedMail where)
{
    QSettings s(RememberedLogIn::file(), QSettings::IniFormat);
    s.setValue(group(host, user) + QStringLiteral("/deletedMail"), nameOf(where));
    RememberedLogIn::keepPrivate(s);
}

void keepLastDeletion(const QString &host, const QString &user, const DeletionReceipt &receipt)
{
    QSettings s(RememberedLogIn::file(), QSettings::IniFormat);
    // The old group is removed first, so only the latest deletion is kept and no key of an earlier
    // one lingers.
    s.remove(QStringLiteral("lastDeletion"));
    s.beginGroup(QStringLiteral("lastDeletion"));
    s.setValue(QStringLiteral("host"), host);
    s.setValue(QStringLiteral("user"), user);
    s.setValue(QStringLiteral("folder"), receipt.folder);
    s.setValue(QStringLiteral("place"), receipt.place);
    s.setValue(QStringLiteral("placeValidity"), receipt.placeValidity);
    QStringList uids;
    for (const quint32 uid : receipt.uids)
        uids << QString::number(uid);
    // UIDs are stored as one comma list, such as "5,9,12".
    s.setValue(QStringLiteral("uids"), uids.join(u','));
    s.endGroup();
    RememberedLogIn::keepPrivate(s);
}

std::optional<KeptDeletion> lastDeletion()
{
    QSettings s(RememberedLogIn::file(), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("lastDeletion"));
    KeptDeletion kept{s.value(QStringLiteral("host")).toString(), s.value(QStringLiteral("user")).toString(), {}};
    kept.receipt.folder = s.value(QStringLiteral("folder")).toString();
    kept.receipt.place = s.value(QStringLiteral("place")).toString();
    kept.receipt.placeValidity = s.value(QStringLiteral("placeValidity")).toUInt();
    // Empty pieces, pieces that do not parse and UID 0 are dropped.
    for (const QString &uid : s.value(QStringLiteral("uids")).toString().split(u',', Qt::SkipEmptyParts))
        if (const quint32 n = uid.toUInt(); n > 0)
            kept.receipt.uids << n;
    // Nothing is returned unless there is a host, at least one UID and a place to move the
    // messages back from.
    if (kept.host.isEmpty() || kept.receipt.empty() || kept.receipt.place.isEmpty())
        return std::nullopt;
    return kept;
}

void forgetLastDeletion()
{
    QSettings s(RememberedLogIn::file(), QSettings::IniFormat);
    s.remove(QStringLiteral("lastDeletion"));
}

} // namespace AccountSettings
