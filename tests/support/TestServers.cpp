/*
 * Runs the external test servers. DovecotFixture reads ports and paths once per process from the
 * env file a fixture script wrote, and adds the fixture's CA to the default TLS configuration. It
 * creates mailboxes and folders by running that script over .eml files, and reads back Maildir
 * contents and Dovecot's log. ScriptedServer and DelayedLink each start a Python script that
 * prints its port first, and kill it on destruction. ScriptedServer also reads back the command
 * log its script writes. Several reads poll against a deadline because the servers write their
 * files on their own schedule.
 */
#include "tests/support/TestServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QFileInfo>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

const DovecotFixture &DovecotFixture::get()
{
    // The lambda runs once per process. A missing env file leaves every port 0, and each get()
    // then reports a failure but still returns the fixture.
    static DovecotFixture fixture = [] {
        DovecotFixture f;
        QFile env(qEnvironmentVariable("PURGELET_FIXTURE_ENV"));
        if (!env.open(QIODevice::ReadOnly))
            return f;
        for (const QByteArray &line : env.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line);
            const QString key = text.section(u'=', 0, 0);
            // Taking everything after the first '=' keeps values that contain '='. A line with no
            // '=' yields the whole line as key and matches nothing.
            const QString value = text.section(u'=', 1);
            if (key == u"PURGELET_POP3_PORT") f.pop3Port = value.toUShort();
            if (key == u"PURGELET_POP3S_PORT") f.pop3sPort = value.toUShort();
            if (key == u"PURGELET_IMAP_PORT") f.imapPort = value.toUShort();
            if (key == u"PURGELET_IMAPS_PORT") f.imapsPort = value.toUShort();
            if (key == u"PURGELET_FIXTURE_DIR") f.dir = value;
            if (key == u"PURGELET_FIXTURE_PASSWORD") f.password = value;
            if (key == u"PURGELET_OAUTH_PORT") f.oauthPort = value.toUShort();
        }
        // Replacing the default configuration makes the test CA apply to every later TLS
        // connection in the process.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromPath(f.dir + QStringLiteral("/ca.crt")));
        QSslConfiguration::setDefaultConfiguration(config);
        return f;
    }();
    if (fixture.pop3Port == 0)
        ADD_FAILURE() << "Dovecot fixture not running (PURGELET_FIXTURE_ENV)";
    return fixture;
}

QJsonObject DovecotFixture::oauthAdmin(const QString &request) const
{
    QNetworkAccessManager network;
    // A local event loop blocks until the reply finishes, with no timeout of its own.
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(oauthUrl(QStringLiteral("/admin/") + request))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    // A failed request is only recorded, so the test goes on and the body is still parsed.
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << qPrintable(request);
    const QJsonDocument json = QJsonDocument::fromJson(body);
    // A body that is not a JSON object is wrapped, so a plain "ok" becomes {"text": "ok"}.
    return json.isObject() ? json.object() : QJsonObject{{QStringLiteral("text"), QString::fromUtf8(body)}};
}

QString DovecotFixture::log() const
{
    QFile file(dir + QStringLiteral("/dovecot.log"));
    // A missing log reads as empty, so a recorded offset into it is 0.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

namespace {
// Runs the fixture script with the messages as .eml files (in order) after its arguments.
void runWithMessages(const QStringList &arguments, const QList<QByteArray> &messages)
{
    QTemporaryDir eml;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        // Names are zero-padded to four digits ("0000.eml", "0012.eml") so they sort in the order
        // given.
        QFile file(eml.filePath(QStringLiteral("%1.eml").arg(i, 4, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(messages[i]) != messages[i].size())
            ADD_FAILURE() << "cannot write " << file.fileName().toStdString();
    }
    const QString fixtureDir = QFileInfo(qEnvironmentVariable("PURGELET_FIXTURE_ENV")).absolutePath();
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    // For example, {"add-user", name} runs "bash <script> add-user <fixture dir> name --eml <temp
    // dir>". The arguments list must not be empty.
    script.start(QStringLiteral("bash"), QStringList{qEnvironmentVariable("PURGELET_DOVECOT_SCRIPT"), arguments[0], fixtureDir} +
                                             arguments.mid(1) + QStringList{QStringLiteral("--eml"), eml.path()});
    // A timeout after 30 s or a non-zero exit is recorded without stopping the test. The temporary
    // directory is removed on return.
    if (!script.waitForFinished(30000) || script.exitCode() != 0)
        ADD_FAILURE() << "the fixture script failed: " << arguments.join(u' ').toStdString();
}
} // namespace

QString DovecotFixture::addMailbox(const QString &namePrefix, const QList<QByteArray> &messages) const
{
    // The serial is shared by every prefix in the process, so "user" and then "other" give "user1"
    // and "other2".
    static int serial = 0;
    const QString name = QStringLiteral("%1%2").arg(namePrefix).arg(++serial);
    // The log length is taken before the user exists, so sessionEnds scans only lines written
    // after it.
    logFrom[name] = log().size();
    runWithMessages({QStringLiteral("add-user"), name}, messages);
    return name;
}

void DovecotFixture::addFolder(const QString &user, const QString &folder, const QList<QByteArray> &messages) const
{
    runWithMessages({QStringLiteral("add-folder"), user, folder}, messages);
}

QStringList DovecotFixture::messagesInMaildir(const QString &user) const { return messagesInFolder(user, QString()); }

QStringList DovecotFixture::messagesInFolder(const QString &user, const QString &name) const
{
    // Maildir++: INBOX is the Maildir itself, every other folder ".name" in it.
    const QString root = name.isEmpty() ? maildir(user) : maildir(user) + QStringLiteral("/.") + name;
    QStringList found;
    // Both delivered ("new") and seen ("cur") messages count.
    for (const char *sub : {"cur", "new"}) {
        const QDir folder(root + u'/' + QLatin1String(sub));
        for (const QString &entry : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(entry));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QByteArray from, subject;
            for (const QByteArray &line : file.readAll().split('\n')) {
                // Headers end at the first blank line. Trimming also drops the CR of CRLF lines.
                if (line.trimmed().isEmpty())
                    break;
                if (line.startsWith("From: "))
                    from = line.mid(6).trimmed();
                if (line.startsWith("Subject: "))
                    subject = line.mid(9).trimmed();
            }
            // A message missing a header contributes an empty side, for example " | Hi".
            found << QString::fromUtf8(from + " | " + subject);
        }
    }
    // Sorting makes the result independent of file names and directory order.
    found.sort();
    return found;
}

QByteArray emlMessage(const QByteArray &from, const QByteArray &subject, int bodyLines)
{
    static int serial = 0;
    // A process-wide serial gives each generated message a distinct Message-ID.
    QByteArray text = "From: " + from + "\r\nTo: user@example.org\r\nSubject: " + subject +
                      "\r\nDate: Mon, 7 Dec 2026 10:00:00 +0000\r\nMessage-ID: <t" + QByteArray::number(++serial) +
                      "@example.org>\r\n\r\n";
    for (int i = 0; i < bodyLines; ++i)
        text += "Body line " + QByteArray::number(i) + "\r\n";
    return text;
}

QStringList DovecotFixture::sessionEnds(const QString &user, int atLeast, const QString &protocol) const
{
    // Dovecot writes a session's last line after the client has its answer to QUIT.
    const QString who = QStringLiteral("%1(%2)").arg(protocol, user);
    QDeadlineTimer deadline(5000);
    QStringList found;
    do {
        found.clear();
        // A user not made by addMailbox has offset 0, so the whole log is searched.
        for (const QString &line : log().mid(logFrom.value(user)).split(u'\n'))
            if (line.contains(who) && line.contains(QStringLiteral("Disconnected:")))
                found << line;
        // When 5 s pass with fewer lines than atLeast, the shorter list is returned for the caller
        // to check.
        if (found.size() >= atLeast)
            break;
        // The sleep blocks the thread, and no events are processed meanwhile.
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return found;
}

namespace {
// Starts a fixture script that prints "PORT n" on its first line; returns n (0 on failure).
quint16 startPortPrinter(QProcess &process, const QString &script, const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The interpreter comes from PURGELET_PYTHON, defaulting to python3.
    process.start(qEnvironmentVariable("PURGELET_PYTHON", QStringLiteral("python3")), QStringList{script} + arguments);
    QDeadlineTimer deadline(10000);
    // Waits until a whole line is readable, the process fails to start, or 10 s pass.
    while (process.waitForStarted(5000) && !process.canReadLine() && !deadline.hasExpired())
        process.waitForReadyRead(int(deadline.remainingTime()));
    if (!process.canReadLine()) {
        ADD_FAILURE() << qPrintable(script) << " did not start";
        return 0;
    }
    const QByteArray line = process.readLine().trimmed();
    // "PORT 12345" gives 12345. Any other line, or an unparsable number, gives 0.
    const quint16 port = line.startsWith("PORT ") ? line.mid(5).toUShort() : 0;
    if (port == 0)
        ADD_FAILURE() << qPrintable(script) << " said: " << line.constData();
    return port;
}
void stop(QProcess &process)
{
    // The process is killed, not asked to stop, and the wait is capped at 5 s.
    process.kill();
    process.waitForFinished(5000);
}
} // namespace

ScriptedServer::ScriptedServer(const QStringList &options, Protocol protocol) : m_protocol(protocol)
{
    // The static directory outlives every server, so log files stay readable until the process
    // ends. The serial gives each server its own file.
    static QTemporaryDir logs;
    static int serial = 0;
    m_logPath = logs.filePath(QStringLiteral("scripted-%1.log").arg(++serial));
    const QString pop3 = qEnvironmentVariable("PURGELET_SCRIPTED_SERVER");
    const QString script =
        protocol == Protocol::Pop3 ? pop3 : QFileInfo(pop3).dir().filePath(QStringLiteral("scripted_imap_server.py"));
    m_port = startPortPrinter(m_process, script, QStringList{QStringLiteral("--log"), m_logPath} + options);
}

DelayedLink::DelayedLink(quint16 targetPort, int oneWayMs)
{
    // The proxy script is found beside the scripted server's script.
    const QString proxy = QFileInfo(qEnvironmentVariable("PURGELET_SCRIPTED_SERVER")).dir().filePath(QStringLiteral("latency_proxy.py"));
    m_port = startPortPrinter(m_process, proxy, {QStringLiteral("0"), QString::number(targetPort), QString::number(oneWayMs)});
}

DelayedLink::~DelayedLink() { stop(m_process); }

ScriptedServer::~ScriptedServer() { stop(m_process); }

QStringList ScriptedServer::commands() const
{
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An empty line is a command too (the answer to a SASL challenge).
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // The log ends with a newline, so splitting leaves a trailing empty entry: "USER
    // tester\nQUIT\n" gives "USER tester" and "QUIT". An empty file gives an empty list.
    lines.removeLast();
    return lines;
}

QStringList ScriptedServer::commandsEndingWith(const QString &last) const
{
    QDeadlineTimer deadline(3000);
    QStringList received = commands();
    // Rereads the log every 10 ms for up to 3 s, and after that returns whatever has arrived.
    while ((received.isEmpty() || received.last() != last) && !deadline.hasExpired()) {
        QThread::msleep(10);
        received = commands();
    }
    return received;
}
