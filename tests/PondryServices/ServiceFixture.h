#pragma once

#include "PondryServices/HTTP.h"
#include "PondryServices/ShareJob.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace pondry {
// Readable failure messages.
inline void PrintTo(const ShareError &error, std::ostream *os)
{
    *os << error.errorDescription().toStdString();
}
} // namespace pondry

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

inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

} // namespace pondry::test
