#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pondry::test {

// The real pondry program of an end-to-end test: private data, config and XDG data folders, a
// settings file of the test's choosing, the program started on the test's display and session
// bus, asked to quit and waited for. Nothing of it outlives the object: the program the test
// started is ended, and one that a command line started (it outlives that command) is asked to
// quit and waited for until it has ended, not only until it has given up its name, so that none
// of its windows are still on the display when the next test starts.
class RunningPondry
{
public:
    struct Outcome
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    // A returning user: the login question answered and the Quick Start seen.
    static QByteArray returningUser() { return R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true})"; }

    // `settings` becomes "settings.json" unless it is empty: then the program starts for the
    // first time.
    explicit RunningPondry(const QByteArray &settings = returningUser());
    ~RunningPondry();
    RunningPondry(const RunningPondry &) = delete;
    RunningPondry &operator=(const RunningPondry &) = delete;

    // The test's own folder, paths below it, and its data folder (PONDRY_DATA_DIR).
    QString root() const { return m_root.path(); }
    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QString dataPath(const QString &name = {}) const;
    // A file below the test's folder, written (with its folders) or read.
    QString write(const QString &relative, const QByteArray &bytes) const;
    QByteArray read(const QString &relative) const;
    void writeSettings(const QByteArray &json) const { write(QStringLiteral("data/settings.json"), json); }
    // "shelves.json" as it is on disk now.
    QJsonObject library() const;
    // The alerts the program answered through its test hook, one JSON object a line.
    QList<QJsonObject> alerts() const;

    // The environment every pondry of the test runs in; changes apply from the next start.
    QProcessEnvironment &environment() { return m_env; }
    const QProcessEnvironment &environment() const { return m_env; }
    // Another build of pondry for every start and command line from now on, as when two
    // programs of different ages meet.
    void setExecutable(const QString &path) { m_executable = path; }
    // Runs the program on another session bus, and looks for its name there.
    void useBus(const QString &address);
    // The program's standard error goes to the test's, for tests that read none of it.
    void forwardErrors() { m_forwardErrors = true; }
    // The program starts with these limits of open files (soft, hard), as a login session may
    // give it, rather than the test's own.
    void limitOpenFiles(quint64 soft, quint64 hard) { m_fileLimits = {soft, hard}; }

    // Starts the program that owns the session's Pondry name and waits until its launch has
    // finished: requests wait for the launch, so a request answered means launched.
    ::testing::AssertionResult start();
    // `pondry --quit`, then waits for the program to end well: the stores are written by then.
    ::testing::AssertionResult quit();
    // Runs a later `pondry` to its end, as a user's command line would.
    Outcome pondry(const QStringList &arguments);

    // The program the test started (null before the first start).
    QProcess *process() const { return m_process.get(); }
    QString pid() const;
    QDBusConnection bus() const;
    bool nameOwned() const;

    // Its visible windows, and the shelf panels among them (its utility windows).
    QStringList windows() const;
    QStringList shelfWindows() const;
    // The shelf window that shows beside `before`, the ones shown before, once one does (waiting at
    // most `timeoutMs`); empty when none does.
    QString newShelfWindow(const QStringList &before, int timeoutMs) const;

    // Puts the files on a new shelf and gives it the keyboard with a click; the shelf's window
    // id, empty (with a failure recorded) when none showed.
    QString newShelfWithKeyboard(const QStringList &files);
    // Opens the item menu with the Menu key and chooses its first entry.
    void chooseFirstMenuEntry();

private:
    void keepOwner();
    QString executable() const;
    void endWhatRuns();

    QTemporaryDir m_root;
    QProcessEnvironment m_env;
    QString m_executable; // empty: the build under test
    std::unique_ptr<QProcess> m_process;
    QString m_busAddress;
    bool m_forwardErrors = false;
    std::pair<quint64, quint64> m_fileLimits{0, 0};
    // A program a command line started: it is not the test's child, so it is watched by id.
    qint64 m_otherPid = 0;
};

} // namespace pondry::test
