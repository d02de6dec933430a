#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pondry::test {

// A real small file system for tests of what happens when the disk is full. The test runs
// again in a child process inside a mount namespace of its own (as root, or as root of a user
// namespace of its own), where it may mount a size-limited tmpfs that nobody else sees and
// that goes away with the child.
class PrivateMounts
{
public:
    enum class Where {
        child,       // this is the child: go on with the test
        parentDone,  // the child ran and its outcome is the test's: return
        unavailable, // no mount namespace can be made here: skip
    };
    // Runs the current test in the child, unless this is the child already.
    static Where enter();
};

// A tmpfs of a few pages on a temporary folder, in the child of PONDRY_IN_PRIVATE_MOUNTS().
class SmallFileSystem
{
public:
    explicit SmallFileSystem(qint64 bytes);
    // Mounted on `folder` (made when missing) instead of a temporary folder.
    SmallFileSystem(const QString &folder, qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    ::testing::AssertionResult mounted() const;
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

    // Takes every byte left with a file of its own (but `left` bytes), and gives them back.
    ::testing::AssertionResult fill(qint64 left = 0) const;
    void makeRoom() const;

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_error;
};

} // namespace pondry::test

// First thing in a test that needs private mounts.
#define PONDRY_IN_PRIVATE_MOUNTS()                                                                                    \
    do {                                                                                                              \
        const auto pondryWhere_ = ::pondry::test::PrivateMounts::enter();                                             \
        if (pondryWhere_ == ::pondry::test::PrivateMounts::Where::unavailable)                                        \
            GTEST_SKIP() << "no private mount namespace can be made here (unshare --mount, or --user "                 \
                            "--map-root-user, refused): the test needs a real small file system";                     \
        if (pondryWhere_ == ::pondry::test::PrivateMounts::Where::parentDone)                                         \
            return;                                                                                                   \
    } while (false)
