/*
 * Reruns a single test inside a mount namespace of its own and gives it a small tmpfs to fill up.
 * enter() starts the same executable under unshare, with an environment variable that marks the
 * child; there enter() returns at once and SmallFileSystem is allowed to mount. A failed or
 * refused mount is kept in m_error, so a test must check mounted() before it relies on the size
 * limit.
 */
#include "support/PrivateMounts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace pondry::test {

namespace {
const char childMarker[] = "PONDRY_TEST_PRIVATE_MOUNTS";

QStringList unshareArguments()
{
    // Private propagation keeps mounts made in the child from showing up in the parent's
    // namespace.
    QStringList arguments{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")};
    // Mounting needs privileges that an ordinary user lacks; being mapped to root in a new user
    // namespace grants them inside it.
    if (::geteuid() != 0)
        arguments << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    return arguments;
}

bool namespaceAvailable()
{
    // The probe runs once per process and its result is kept. It uses the same arguments as the
    // real run, so it fails wherever that would be refused.
    static const bool available = [] {
        QProcess probe;
        probe.start(QStringLiteral("unshare"), unshareArguments() << QStringLiteral("--") << QStringLiteral("true"));
        return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }();
    return available;
}
} // namespace

PrivateMounts::Where PrivateMounts::enter()
{
    // Without this check the child would start a child of its own, and so on without end.
    if (qEnvironmentVariableIsSet(childMarker))
        return Where::child;
    if (!namespaceAvailable())
        return Where::unavailable;
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Limits the child to the running test: suite Disk and test Full give
    // --gtest_filter=Disk.Full.
    const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                                      QString::fromUtf8(test->name()));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childMarker), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The link is resolved here because /proc/self/exe, opened by unshare, would name unshare
    // itself.
    child.start(QStringLiteral("unshare"), unshareArguments() << QStringLiteral("--")
                                                                << QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))
                                                                << filter);
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the test did not end in its mount namespace within 240 s";
        return Where::parentDone;
    }
    // Records the child's failure against the parent's test; the caller returns in either case, as
    // the body has already run.
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << "the test failed in its mount namespace (its output is above)";
    return Where::parentDone;
}

SmallFileSystem::SmallFileSystem(qint64 bytes)
    : SmallFileSystem(QString(), bytes)
{
}

SmallFileSystem::SmallFileSystem(const QString &folder, qint64 bytes)
    : m_path(folder.isEmpty() ? m_dir.path() : folder)
{
    QDir().mkpath(m_path);
    // Outside the child a mount would land in the namespace the test was started from, so none is
    // tried.
    if (!qEnvironmentVariableIsSet(childMarker)) {
        m_error = QStringLiteral("mounts only in a private mount namespace");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
        m_error = QStringLiteral("mount tmpfs on %1: %2").arg(path(), QString::fromLocal8Bit(std::strerror(errno)));
}

SmallFileSystem::~SmallFileSystem()
{
    // Unmounted first, so the temporary folder under it can go.
    if (m_error.isEmpty())
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

::testing::AssertionResult SmallFileSystem::mounted() const
{
    if (m_error.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << qPrintable(m_error);
}

void SmallFileSystem::makeRoom() const
{
    QFile::remove(filePath(QStringLiteral(".filler")));
}

::testing::AssertionResult SmallFileSystem::fill(qint64 left) const
{
    const QString filePath = this->filePath(QStringLiteral(".filler"));
    // Appending lets a second fill() extend the filler left by an earlier one and take up room
    // freed since.
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return ::testing::AssertionFailure() << "open " << qPrintable(filePath) << ": " << std::strerror(errno);
    static const QByteArray block(4096, 'x');
    // A short write takes the last bytes; the next one then fails for want of room.
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {}
    if (errno != ENOSPC) {
        // Saved first, because close() may overwrite errno before the message is built.
        const int error = errno;
        ::close(fd);
        return ::testing::AssertionFailure() << "write " << qPrintable(filePath) << ": " << std::strerror(error);
    }
    // The filler is cut back by `left` bytes: at 65536 bytes with `left` 4096 it shrinks to 61440.
    // With `left` 0 it keeps its full size.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (left > 0 && (size < left || ::ftruncate(fd, size - left) != 0)) {
        const int error = errno;
        ::close(fd);
        return ::testing::AssertionFailure() << "truncate " << qPrintable(filePath) << ": " << std::strerror(error);
    }
    ::close(fd);
    return ::testing::AssertionSuccess();
}

} // namespace pondry::test
