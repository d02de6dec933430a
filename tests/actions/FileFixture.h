/*
 * Gives test suites a fresh temporary folder per test, deleted together with the fixture. The
 * builders take names relative to that folder and hand back full paths, ready for the code under
 * test. The static readers take full paths and turn what is on disk into values that compare
 * directly with an expected list or text.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pondry::test {

// A temporary folder to build file trees in, with a few readers for checking results.
class FileFixture : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return root.filePath(relative); }

    QString write(const QString &relative, const QByteArray &bytes = "content")
    {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << full.toStdString();
        f.write(bytes);
        return full;
    }

    QString folder(const QString &relative)
    {
        QDir().mkpath(path(relative));
        return path(relative);
    }

    static QByteArray read(const QString &file)
    {
        QFile f(file);
        // A missing or unreadable file reads as empty, just like an empty one, so a test that
        // cares has to check for existence too.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The names below `dir`, relative to it, sorted; folders end in "/".
    static QStringList tree(const QString &dir)
    {
        QStringList out;
        const QDir base(dir);
        std::function<void(const QString &)> walk = [&](const QString &current) {
            for (const QFileInfo &e : QDir(current).entryInfoList(
                     QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
                const QString rel = base.relativeFilePath(e.filePath());
                // A link to a folder is listed like a file and not entered, which keeps the walk
                // inside the tree and out of loops.
                if (e.isDir() && !e.isSymLink()) {
                    out.append(rel + u'/');
                    walk(e.filePath());
                } else {
                    out.append(rel);
                }
            }
        };
        walk(dir);
        // Sorts by character code: "x 2.png" comes before "x.png", and capitals before small
        // letters.
        out.sort();
        return out;
    }

    // The entry names of a zip archive, as unzip lists them, sorted.
    static QStringList zipEntries(const QString &archive)
    {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
        EXPECT_TRUE(unzip.waitForFinished(-1));
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
        QStringList lines = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }

    QTemporaryDir root;
};

} // namespace pondry::test
