#pragma once

#include "platform/Desktop.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace pondry::test {

// The desktop as tests see it: every call is recorded, in order, and answered at once with
// `error` (empty: success).
class RecordingDesktop final : public Desktop
{
public:
    struct Call
    {
        QString kind; // "open", "reveal", "mail" or "open with <application id>"
        QStringList paths;
        bool operator==(const Call &) const = default;
    };
    QList<Call> calls;
    QString error;
    // What "Open With" offers for every selection.
    QList<Application> applications;
    QList<QList<QUrl>> applicationQueries;

    void open(const QList<QUrl> &urls, Done done = {}) override
    {
        QStringList paths;
        for (const QUrl &url : urls)
            paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
        record(QStringLiteral("open"), paths, done);
    }
    void reveal(const QStringList &paths, Done done = {}) override { record(QStringLiteral("reveal"), paths, done); }
    void mail(const QStringList &paths, Done done = {}) override { record(QStringLiteral("mail"), paths, done); }
    void compose(const Message &message, Done done) override
    {
        // The message is flattened in a fixed order: recipient, subject, body, then attachments,
        // so the first attachment is at index 3.
        record(QStringLiteral("compose"), QStringList{message.to, message.subject, message.body} + message.attachments,
               done);
    }
    void applicationsFor(const QList<QUrl> &urls, ApplicationsDone done) override
    {
        applicationQueries.append(urls);
        if (done)
            done(applications);
    }
    void openWith(const QString &applicationID, const QList<QUrl> &urls, Done done = {}) override
    {
        QStringList paths;
        for (const QUrl &url : urls)
            paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
        record(QStringLiteral("open with ") + applicationID, paths, done);
    }

private:
    void record(const QString &kind, const QStringList &paths, const Done &done)
    {
        // Noted before the answer, so that a call made from inside the callback comes after this
        // one.
        calls.append({kind, paths});
        if (done)
            done(error);
    }
};

} // namespace pondry::test
