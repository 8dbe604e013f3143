// The copies of deleted mail: whole on disk in Maildir's new before they
// count, in a folder per account that no name leads out of, and gone once
// older than the days kept.
#include "messages/DeletedMailCopies.h"

#include "tests/support/QtPrinting.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

TEST(DeletedMailCopies, AccountFoldersStayInsideTheRoot)
{
    const struct { const char *label; const char *folder; } cases[] = {
        {"me@pop.example.org", "me@pop.example.org"},
        {"me@pop3s://mail.example.org:995", "me@pop3s___mail.example.org_995"},
        {"../../etc@x", "_.._.._etc@x"},  // no separator survives, no dot leads: one folder under the root
        {"", "_"},
        {".hidden@x", "_.hidden@x"},
        {"a b\tc@x", "a_b_c@x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DeletedMailCopies::folderOf(QStringLiteral("/root"), QString::fromUtf8(c.label)),
                  QStringLiteral("/root/") + QString::fromUtf8(c.folder))
            << c.label;
}

TEST(DeletedMailCopies, KeptWholeInNewAndRemovedWhenOld)
{
    QTemporaryDir root;
    const QString folder = DeletedMailCopies::folderOf(root.path(), QStringLiteral("me@pop.example.org"));
    DeletedMailCopies copies(folder);
    const QByteArray message = "From: a@example.org\nSubject: offer\n\nline\n" + QByteArray(200000, 'x') + '\n';
    QString error;
    ASSERT_TRUE(copies.keep(message, &error)) << qPrintable(error);
    ASSERT_TRUE(copies.keep("From: b@example.org\n\nsecond\n", &error)) << qPrintable(error);
    EXPECT_EQ(copies.kept(), 2);
    EXPECT_TRUE(filesIn(folder + QStringLiteral("/new")).isEmpty()) << "not in new before they are on disk";
    ASSERT_TRUE(copies.settle(&error)) << qPrintable(error);
    EXPECT_TRUE(filesIn(folder + QStringLiteral("/tmp")).isEmpty()) << "nothing half written stays behind";
    const QStringList kept = filesIn(folder + QStringLiteral("/new"));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_NE(kept[0], kept[1]);
    QFile first(folder + QStringLiteral("/new/") + kept[0]);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray read = first.readAll();
    EXPECT_TRUE(read == message || read.startsWith("From: b@")) << "byte for byte";
    EXPECT_EQ(first.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions()) << "the owner's only";

    // One copy 31 days old, one a day old: only the first goes after 30 days.
    first.close();
    ASSERT_TRUE(first.open(QIODevice::ReadWrite));
    ASSERT_TRUE(first.setFileTime(QDateTime::currentDateTime().addDays(-31), QFileDevice::FileModificationTime));
    first.close();
    EXPECT_EQ(copies.removeOlderThan(30), 1);
    EXPECT_EQ(filesIn(folder + QStringLiteral("/new")), QStringList({kept[1]}));
    EXPECT_EQ(DeletedMailCopies(root.path() + QStringLiteral("/none")).removeOlderThan(30), 0) << "no folder yet";

    // Copies of a deletion that never happened (stopped, connection lost) do not stay behind.
    {
        DeletedMailCopies unsettled(folder);
        ASSERT_TRUE(unsettled.keep("From: c@example.org\n\nthird\n", &error)) << qPrintable(error);
        EXPECT_EQ(filesIn(folder + QStringLiteral("/tmp")).size(), 1);
    }
    EXPECT_TRUE(filesIn(folder + QStringLiteral("/tmp")).isEmpty());
    EXPECT_EQ(filesIn(folder + QStringLiteral("/new")), QStringList({kept[1]}));
}

TEST(DeletedMailCopies, ACopyThatCannotBeWrittenSaysWhy)
{
    QTemporaryDir root;
    // A file where the account's folder belongs: even root cannot make the folder.
    const QString folder = DeletedMailCopies::folderOf(root.path(), QStringLiteral("me@x"));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DeletedMailCopies copies(folder);
    QString error;
    EXPECT_FALSE(copies.keep("From: a@x\n\nbody\n", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("could not be made"))) << qPrintable(error);
    EXPECT_EQ(copies.kept(), 0);
}

} // namespace
