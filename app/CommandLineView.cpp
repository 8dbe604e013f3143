/*
 * Writes prefixed errors to standard error, normalizes typed certificate fingerprints, and answers
 * certificate questions for the command-line view. A certificate is accepted for one run only when
 * its fingerprint equals the one given at construction; otherwise its details and the
 * --trust-fingerprint hint are printed, and the connection is cancelled.
 */
#include "app/CommandLineView.h"

#include <QRegularExpression>
#include <cstdio>

void printError(const QString &text)
{
    std::fprintf(stderr, "purgelet: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

QByteArray normalizedFingerprint(const QString &typed)
{
    // Example: " ab:cd:…" with 64 hex digits becomes "ABCD…", and then "AB:CD:…" after the round
    // trip through bytes. Any other length or character gives an empty array.
    QString hex = typed.trimmed().toUpper();
    hex.remove(u':');
    if (!QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(hex).hasMatch())
        return QByteArray();
    return QByteArray::fromHex(hex.toLatin1()).toHex(':').toUpper();
}

void CommandLineView::showError(const QString &, const QString &text) { printError(text); }

CertificateAnswer CommandLineView::askAboutCertificate(const CertificateQuestion &q)
{
    // An empty trusted fingerprint never matches. A match is accepted only for this run and is not
    // remembered.
    if (!m_trustedFingerprint.isEmpty() && q.fingerprint == m_trustedFingerprint)
        return CertificateAnswer::OnlyThisTime;
    // A stored fingerprint means the certificate was trusted before, so the change warning is put
    // ahead of the usual message.
    QString text = !q.storedFingerprint.isEmpty()
        ? QStringLiteral("WARNING: the certificate of %1 has CHANGED since you chose to trust it (remembered: %2).\n")
              .arg(q.server, QString::fromLatin1(q.storedFingerprint))
        : QString();
    text += QStringLiteral("The certificate of %1 could not be verified: %2\nSHA-256 fingerprint: %3\n"
                           "Compare it with the one your mail provider gives you; to accept exactly this certificate "
                           "for one run, add --trust-fingerprint %3")
                .arg(q.server, q.reasons.join(u' '), QString::fromLatin1(q.fingerprint));
    printError(text);
    return CertificateAnswer::Cancel;
}
