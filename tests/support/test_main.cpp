// The main of every test program: a window application for the tests that
// show the window, else a plain one, so that a test of a library links that
// library alone.
#ifdef QT_WIDGETS_LIB
#include <QApplication>
using Application = QApplication;
#else
#include <QCoreApplication>
using Application = QCoreApplication;
#endif
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Every test begins with nothing remembered (log-in, certificates, window,
// accounts): what one test left must not decide another's start, whatever
// order they run in.
class ForgetBetweenTests : public ::testing::EmptyTestEventListener
{
public:
    explicit ForgetBetweenTests(QStringList folders) : m_folders(std::move(folders)) {}
    void OnTestStart(const ::testing::TestInfo &) override
    {
        for (const QString &folder : m_folders)
            QDir(folder).removeRecursively();
    }

private:
    QStringList m_folders;
};
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // What the program remembers (log-in, trusted certificates, copies of
    // deleted mail) goes to folders of this run, never the user's; and no test reaches
    // the user's secret store unless it brings one of its own.
    QTemporaryDir config, data;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("PURGELET_TEST_SECRET_STORE"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/purgelet-test-bus");
    Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetBetweenTests({config.path(), data.path()}));
    return RUN_ALL_TESTS();
}
