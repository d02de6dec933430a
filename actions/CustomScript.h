#pragma once

#include "model/Expected.h"

#include <QFuture>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace pondry {

// One of the user's scripts, run on shelf files from the item menu.
struct CustomScript
{
    QUrl url; // a file URL

    // What a successful run gave back.
    struct Result
    {
        QStringList output; // new files the script wrote into its output folder, by name
        QString standardOutput;
        bool operator==(const Result &) const = default;
    };

    // Why a run gave nothing back.
    struct Failure
    {
        enum class Kind {
            failed, // the script exited with a non-zero status
            system, // the output folder or the process could not be made
        };
        Kind kind = Kind::failed;
        int status = 0;
        QString text; // failed: the start of standard error; system: the reason

        static Failure failed(int status, const QString &standardError);
        static Failure system(const QString &reason);
        QString errorDescription() const;
        bool operator==(const Failure &) const = default;
    };

    struct Launch
    {
        int status = 0;
        QString standardOutput;
        QString standardError;
    };

    QString path() const { return url.toLocalFile(); }
    QString displayName() const; // the file name less its extension
    bool isWorkflow() const;

    // The extensions of scripts this system can run, lower-case.
    static const QStringList &supportedExtensions();

    // The runnable scripts directly inside `folder`, hidden ones left out, in natural name order.
    // A folder that cannot be read gives nothing.
    static QList<CustomScript> list(const QString &folder);

    // The interpreter and argument list for running this script on `files`.
    QStringList commandLine(const QStringList &files) const;

    // Runs the script on `files` with `outputDirectory` as its working folder and
    // PONDRY_OUTPUT_DIR; gathers what it printed and the new files it left there.
    QFuture<Expected<Result, Failure>> run(const QStringList &files,
                                           const QString &outputDirectory) const;

    // The environment scripts start from: the user's, without what the program set for itself.
    // Unset: the process's own.
    static inline std::function<QProcessEnvironment()> userEnvironment;

    // Launches a program with the user's environment (PATH extended) plus `environment`, in
    // `workingDirectory`. Fails only when the program cannot be started. A program still running
    // when the application quits is ended (ProcessRunner::endAll).
    static QFuture<Expected<Launch, Failure>> exec(const QString &program,
                                                   const QStringList &arguments,
                                                   const QMap<QString, QString> &environment,
                                                   const QString &workingDirectory);

    bool operator==(const CustomScript &) const = default;
};

inline size_t qHash(const CustomScript &script, size_t seed = 0) noexcept
{
    return qHash(script.url, seed);
}

} // namespace pondry
