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

// The upload's progress as the banner gets it: reports part-way through the file, rising, each
// within it. The services once reported nothing between the first byte and the last.
inline void expectProgressPartWay(const QList<UploadProgress> &progress, qint64 size)
{
    qint64 last = -1;
    int partWay = 0;
    for (const UploadProgress &p : progress) {
        if (p.phase != UploadProgress::Phase::uploading)
            continue;
        EXPECT_EQ(p.totalBytes, size);
        EXPECT_GE(p.sentBytes, last);
        EXPECT_LE(p.sentBytes, size);
        last = p.sentBytes;
        partWay += p.sentBytes > 0 && p.sentBytes < size;
    }
    EXPECT_GT(partWay, 0) << "no report between the first byte and the last";
    EXPECT_EQ(last, size) << "the last report is not the whole file";
}

// Bytes enough for several reports on their way out.
inline QByteArray largeBody()
{
    QByteArray bytes(6 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + i / 1024);
    return bytes;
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
