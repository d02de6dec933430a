#pragma once

#include "PondryServices/HTTP.h"
#include "PondryServices/ShareJob.h"
#include "PondryServices/Staging.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pondry::test {

struct JobOutcome
{
    std::optional<ShareError> error;
    std::optional<ShareRecord> record;
    QList<UploadProgress> progress;
    QString notice;
};

// Runs a job to its end and collects what it reported.
inline JobOutcome finish(ShareJob *job)
{
    JobOutcome out;
    bool done = false;
    QObject::connect(job, &ShareJob::progress, [&](const UploadProgress &p) { out.progress.append(p); });
    QObject::connect(job, &ShareJob::finished, [&, job] {
        out.error = job->error();
        out.record = job->record();
        out.notice = job->notice();
        done = true;
    });
    EXPECT_TRUE(spinUntil([&] { return done; }));
    return out;
}

// Packs with the system's zip tool, as the program's archive maker does, for tests of staging.
inline Compressor zipCompressor()
{
    return [](const QStringList &items, const QString &folder, QObject *context,
              std::function<void(const Expected<QString, ShareError> &)> done) {
        QDir().mkpath(folder);
        const QString base = items.size() == 1 ? QFileInfo(items.first()).completeBaseName() : QStringLiteral("Archive");
        const QString archive = QDir(folder).filePath(base + QStringLiteral(".zip"));
        auto *zip = new QProcess(context);
        QStringList args{QStringLiteral("-q"), QStringLiteral("-r"), archive};
        for (const QString &item : items)
            args << QFileInfo(item).fileName();
        zip->setWorkingDirectory(QFileInfo(items.first()).absolutePath());
        QObject::connect(zip, &QProcess::finished, context, [zip, archive, done](int code) {
            zip->deleteLater();
            if (code != 0)
                return done(ShareError::other(QStringLiteral("Could not compress: exit %1").arg(code)));
            done(archive);
        });
        zip->start(QStringLiteral("zip"), args);
    };
}

inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

} // namespace pondry::test
