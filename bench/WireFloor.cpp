// What a mailbox costs on the wire and nothing else: one connection, the whole
// command stream written at once, every answer read to the end of the
// connection. The benchmark compares the program with this floor.
//
//   bench_wire_floor HOST PORT USER PASSWORD list N         POP3: USER PASS LIST UIDL, TOP 1..N 0, QUIT
//   bench_wire_floor HOST PORT USER PASSWORD delete N STEP  POP3: USER PASS, DELE 1, 1+STEP, ... <= N, QUIT
//   bench_wire_floor HOST PORT USER PASSWORD retr-delete N STEP
//                                                           POP3: the same with RETR k before each DELE k
//   bench_wire_floor HOST PORT USER PASSWORD imap-list      IMAP: LOGIN, EXAMINE, one UID FETCH of sizes and
//                                                           the headers the program asks for, LOGOUT
//   bench_wire_floor HOST PORT USER PASSWORD imap-uids      IMAP: LOGIN, EXAMINE, UID FETCH of UIDs and sizes, LOGOUT
// With --tls after them, TLS from the first byte (Qt's QSslSocket, trusting
// the certificate authority --ca FILE names); with --starttls, IMAP's switch
// to TLS first (STARTTLS, its answer awaited), then the stream; else a plain socket.
// Prints "seconds=S bytes=B"; exits 1 when the server refused anything.

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string commandStream(const std::string &mode, const char *user, const char *password, long count, long step)
{
    if (mode == "imap-list")
        return std::string("a1 LOGIN \"") + user + "\" \"" + password +
               "\"\r\na2 EXAMINE INBOX\r\na3 UID FETCH 1:* (UID RFC822.SIZE BODY.PEEK[HEADER.FIELDS "
               "(FROM SUBJECT DATE MESSAGE-ID)])\r\na4 LOGOUT\r\n";
    if (mode == "imap-uids")
        return std::string("a1 LOGIN \"") + user + "\" \"" + password +
               "\"\r\na2 EXAMINE INBOX\r\na3 UID FETCH 1:* (UID RFC822.SIZE)\r\na4 LOGOUT\r\n";
    std::string commands = std::string("USER ") + user + "\r\nPASS " + password + "\r\n";
    if (mode == "list") {
        commands += "LIST\r\nUIDL\r\n";
        for (long i = 1; i <= count; ++i)
            commands += "TOP " + std::to_string(i) + " 0\r\n";
    } else {
        for (long i = 1; i <= count; i += step)
            commands += (mode == "retr-delete" ? "RETR " + std::to_string(i) + "\r\n" : std::string()) + "DELE " +
                        std::to_string(i) + "\r\n";
    }
    return commands + "QUIT\r\n";
}

// Watches the answers for a refusal: a line that begins with "-ERR" (POP3)
// or a tagged "NO" or "BAD" (IMAP).
struct RefusalWatch
{
    bool refused = false;
    std::string line;
    void take(const char *data, size_t size)
    {
        for (size_t k = 0; k < size; ++k) {
            if (data[k] != '\n') {
                if (line.size() < 12)
                    line += data[k];
                continue;
            }
            refused = refused || line.rfind("-ERR", 0) == 0 ||
                      (line.rfind("a", 0) == 0 && (line.find(" NO ") != std::string::npos || line.find(" BAD ") != std::string::npos));
            line.clear();
        }
    }
};

// Plain TCP: writing and reading together, as a server answers while
// commands still arrive and both sides' buffers would fill up otherwise.
bool overTcp(const char *host, int port, const std::string &commands, long long *received, RefusalWatch &watch)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || inet_pton(AF_INET, host, &address.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::perror("connect");
        return false;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t written = 0;
    char buffer[1 << 16];
    for (;;) {
        pollfd p{fd, short(POLLIN | (written < commands.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 60000) <= 0)
            break;
        if ((p.revents & POLLOUT) && written < commands.size()) {
            const ssize_t n = write(fd, commands.data() + written, commands.size() - written);
            if (n > 0)
                written += size_t(n);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            *received += n;
            watch.take(buffer, size_t(n));
        }
    }
    close(fd);
    return written == commands.size();
}

bool overTls(const char *host, int port, const std::string &commands, long long *received, RefusalWatch &watch, bool startTls)
{
    QSslSocket socket;
    if (startTls) {
        socket.connectToHost(QString::fromLatin1(host), quint16(port));
        socket.write("a0 STARTTLS\r\n");
        QByteArray answers;
        while (!answers.contains("a0 OK") && socket.waitForReadyRead(30000))
            answers += socket.readAll();
        socket.startClientEncryption();
    } else {
        socket.connectToHostEncrypted(QString::fromLatin1(host), quint16(port));
    }
    if (!socket.waitForEncrypted(30000)) {
        std::fprintf(stderr, "TLS: %s\n", qPrintable(socket.errorString()));
        return false;
    }
    socket.write(commands.data(), qint64(commands.size()));
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(60000)) {
        const QByteArray data = socket.readAll();
        *received += data.size();
        watch.take(data.constData(), size_t(data.size()));
    }
    const QByteArray rest = socket.readAll();
    *received += rest.size();
    watch.take(rest.constData(), size_t(rest.size()));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench_wire_floor HOST PORT USER PASSWORD list N | delete N STEP | retr-delete N STEP | imap-list | imap-uids "
                             "[--tls | --starttls] [--ca FILE]\n");
        return 2;
    }
    const std::string mode = argv[5];
    const bool deleting = mode == "delete" || mode == "retr-delete";
    const bool counted = mode == "list" || deleting;
    const long count = counted && argc > 6 ? std::atol(argv[6]) : 0;
    const long step = deleting && argc > 7 ? std::max(1L, std::atol(argv[7])) : 1;
    bool tls = false, startTls = false;
    for (int i = 6; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tls") == 0)
            tls = true;
        if (std::strcmp(argv[i], "--starttls") == 0)
            tls = startTls = true;
        if (std::strcmp(argv[i], "--ca") == 0 && i + 1 < argc) {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.addCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(argv[i + 1])));
            QSslConfiguration::setDefaultConfiguration(config);
        }
    }
    const std::string commands = commandStream(mode, argv[3], argv[4], count, step);

    const auto start = std::chrono::steady_clock::now();
    long long received = 0;
    RefusalWatch watch;
    const bool sent = tls ? overTls(argv[1], std::atoi(argv[2]), commands, &received, watch, startTls)
                          : overTcp(argv[1], std::atoi(argv[2]), commands, &received, watch);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds=%.4f bytes=%lld\n", seconds, received);
    return watch.refused || !sent ? 1 : 0;
}
