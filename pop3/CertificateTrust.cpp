/*
 * Decides whether a server certificate that failed verification is trusted, by its exact SHA-256
 * fingerprint under a "host:port" key. useFile loads remembered fingerprints from a text file;
 * accepts checks those together with the fingerprints trusted only for this run. ask and
 * askAboutRefused put a CertificateQuestion to a judge callback and record the answer, writing the
 * file through remember. Problems with the file wait in m_report until takeReport hands them out,
 * and describe turns each QSslError into a sentence for the question.
 */
#include "pop3/CertificateTrust.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// The listed error kinds get their own wording; any other uses Qt's errorString plus a full stop.
// A name mismatch lists the certificate's DNS alternative names, or its common name when it has
// none, e.g. "made out for mail.example.net, not for example.net".
QString describe(const QSslError &error, const QString &host, const QSslCertificate &certificate)
{
    // Dates are formatted in UTC with the C locale, so the text does not depend on the system
    // language or time zone.
    const auto date = [](const QDateTime &when) { return QLocale::c().toString(when.toUTC(), "d MMMM yyyy"); };
    switch (error.error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return QStringLiteral("The server signed its certificate itself: no authority vouches for it.");
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return QStringLiteral("The certificate was issued by an authority this computer does not trust.");
    case QSslError::HostNameMismatch: {
        QStringList names = certificate.subjectAlternativeNames().values(QSsl::DnsEntry);
        if (names.isEmpty())
            names = certificate.subjectInfo(QSslCertificate::CommonName);
        return QStringLiteral("The certificate is made out for %1, not for %2.")
            .arg(names.isEmpty() ? QStringLiteral("no name") : names.join(QStringLiteral(", ")), host);
    }
    case QSslError::CertificateExpired:
        return QStringLiteral("The certificate expired on %1.").arg(date(certificate.expiryDate()));
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("The certificate is valid only from %1.").arg(date(certificate.effectiveDate()));
    default:
        return error.errorString() + u'.';
    }
}

const QRegularExpression &fingerprintPattern()
{
    // Exactly 32 upper-case hex pairs joined by colons, which is the form sha256Fingerprint
    // produces. A hand-edited line in lower case fails the match and marks the file damaged.
    static const QRegularExpression pattern(QStringLiteral("^([0-9A-F]{2}:){31}[0-9A-F]{2}$"));
    return pattern;
}

const QRegularExpression &serverPattern()
{
    // A bracketed IPv6 address, or a host with no spaces, colons or brackets, followed by a port
    // of one to five digits whose value is not range-checked. This matches what serverKey
    // produces.
    static const QRegularExpression pattern(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[^\\s:\\[\\]]+):[0-9]{1,5}$"));
    return pattern;
}

} // namespace

// Several error kinds share one sentence, so a reason is added only once:
// UnableToGetIssuerCertificate together with CertificateUntrusted yields a single line.
CertificateQuestion CertificateQuestion::about(const QString &server, const QString &host,
                                               const QSslCertificate &certificate, const QList<QSslError> &errors)
{
    CertificateQuestion q;
    q.server = server;
    for (const QSslError &e : errors)
        if (const QString reason = describe(e, host, certificate); !q.reasons.contains(reason))
            q.reasons << reason;
    q.subject = certificate.subjectDisplayName();
    q.issuer = certificate.issuerDisplayName();
    q.validFrom = certificate.effectiveDate().toUTC().toString(Qt::ISODate);
    q.validUntil = certificate.expiryDate().toUTC().toString(Qt::ISODate);
    q.fingerprint = sha256Fingerprint(certificate);
    return q;
}

QByteArray sha256Fingerprint(const QSslCertificate &certificate)
{
    // toHex(':') gives lower-case pairs; upper-casing them matches fingerprintPattern, so
    // "ab:0f:..." becomes "AB:0F:...".
    return certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper();
}

QString serverKey(const QString &host, quint16 port)
{
    // Any host containing a colon is taken as IPv6 and bracketed: ("::1", 995) gives "[::1]:995",
    // and ("mail.example.org", 995) gives "mail.example.org:995".
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

// Every header line starts with '#', so useFile skips it as a comment.
QByteArray CertificateTrust::fileHeader()
{
    return "# Certificates Purgelet trusts although they could not be verified,\n"
           "# because you chose \"Trust this certificate\". One per line: the server\n"
           "# (host:port) and the certificate's SHA-256 fingerprint. Delete a line\n"
           "# to forget that certificate; Purgelet then asks again.\n";
}

// Clears the remembered entries and any earlier report first, so a new path never inherits an old
// file's trust; the trust given only for this run is kept. An empty path or a missing file is no
// error and leaves the list empty.
void CertificateTrust::useFile(const QString &path)
{
    m_path = path;
    m_remembered.clear();
    m_report.clear();
    QFile file(path);
    if (path.isEmpty() || !file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_report = QStringLiteral("The file of trusted certificates, %1, cannot be read: %2. No certificate is "
                                  "trusted from it.").arg(QDir::toNativeSeparators(path), file.errorString());
        return;
    }
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        // Trimming removes a "\r\n" ending and surrounding blanks.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // simplified() collapses runs of spaces and tabs, so a line with several blanks between
        // its fields still splits into exactly two parts.
        const QStringList parts = line.simplified().split(u' ');
        if (parts.size() != 2 || !serverPattern().match(parts[0]).hasMatch() ||
            !fingerprintPattern().match(parts[1]).hasMatch()) {
            // One bad line also discards the entries already read; a later remember() rewrites the
            // file from the now empty map.
            m_remembered.clear();
            m_report = QStringLiteral("The file of trusted certificates, %1, is damaged (line %2 is not "
                                      "\"host:port fingerprint\"). No certificate is trusted from it; trusting one "
                                      "anew replaces the file.").arg(QDir::toNativeSeparators(path)).arg(lineNumber);
            return;
        }
        // A server listed twice keeps the last fingerprint given for it.
        m_remembered[parts[0]] = parts[1].toLatin1();
    }
}

bool CertificateTrust::accepts(const QString &server, const QByteArray &fingerprint) const
{
    // Both the remembered map and the map for this run are searched; the fingerprint must equal
    // the one stored for the server in one of them.
    for (const auto *known : {&m_remembered, &m_once})
        if (const auto it = known->find(server); it != known->end() && it->second == fingerprint)
            return true;
    return false;
}

QByteArray CertificateTrust::remembered(const QString &server) const
{
    const auto it = m_remembered.find(server);
    return it == m_remembered.end() ? QByteArray() : it->second;
}

void CertificateTrust::trustOnce(const QString &server, const QByteArray &fingerprint)
{
    m_once[server] = fingerprint;
}

// The new map is built as a copy and adopted only after the file is committed, so a failed write
// leaves m_remembered as it was. QSaveFile replaces the target only on commit, and entries are
// written in key order. With an empty path, the map changes in memory only.
bool CertificateTrust::remember(const QString &server, const QByteArray &fingerprint)
{
    std::map<QString, QByteArray> next = m_remembered;
    next[server] = fingerprint;
    if (!m_path.isEmpty()) {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QSaveFile file(m_path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(fileHeader());
            for (const auto &[key, print] : next)
                file.write(key.toUtf8() + ' ' + print + '\n');
        }
        // When open failed, commit fails as well, so both cases reach this report.
        if (!file.commit()) {
            m_report = QStringLiteral("The certificate could not be remembered in %1: %2. It is trusted until "
                                      "Purgelet ends.")
                         .arg(QDir::toNativeSeparators(m_path), file.errorString());
            return false;
        }
    }
    m_remembered = std::move(next);
    return true;
}

QString CertificateTrust::takeReport()
{
    // Returns the report and clears it, so each problem is reported once.
    return std::exchange(m_report, QString());
}

CertificateAnswer CertificateTrust::ask(CertificateQuestion question,
                                        const std::function<CertificateAnswer(const CertificateQuestion &)> &judge)
{
    // The remembered fingerprint is filled in before judging, so the judge can tell a changed
    // certificate from one seen for the first time.
    question.storedFingerprint = remembered(question.server);
    const CertificateAnswer answer = judge(question);
    // OnlyThisTime and Trust both trust for this run; Trust also writes the file. A failed write
    // shows up only through takeReport.
    if (answer != CertificateAnswer::Cancel)
        trustOnce(question.server, question.fingerprint);
    if (answer == CertificateAnswer::Trust)
        remember(question.server, question.fingerprint);
    return answer;
}

CertificateDecision CertificateTrust::askAboutRefused(const QString &host, quint16 port, const QSslCertificate &refused,
                                                      const QList<QSslError> &errors,
                                                      const std::function<CertificateAnswer(const CertificateQuestion &)> &judge,
                                                      const QString &secretName)
{
    CertificateDecision decision;
    // With no certificate or no judge, the default decision is returned, with neither tryAgain nor
    // declined set, and nothing is asked.
    if (refused.isNull() || !judge)
        return decision;
    const CertificateQuestion question = CertificateQuestion::about(serverKey(host, port), host, refused, errors);
    if (ask(question, judge) != CertificateAnswer::Cancel) {
        decision.tryAgain = true;
        return decision;
    }
    // The person has seen why; the attempt ends quietly, and the warning is
    // kept for whoever reads the error.
    decision.declined = true;
    // The warning is written only when a fingerprint is remembered for this server, and it quotes
    // both the remembered and the present fingerprints.
    if (const QByteArray stored = remembered(question.server); !stored.isEmpty())
        decision.changedWarning =
            QStringLiteral("The server's certificate has CHANGED since you chose to trust it: someone may be "
                           "intercepting the connection. Remembered: %1. Now: %2. The %3 was not sent.")
                .arg(QString::fromLatin1(stored), QString::fromLatin1(question.fingerprint), secretName);
    return decision;
}
