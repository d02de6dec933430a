/*
 * Lists the user's scripts in a folder, works out the command line for each and runs it on a
 * worker thread. A run builds its command on the calling thread; the worker then makes the output
 * folder, notes the names in it, launches the process and reports the names that were not there
 * before. exec shares the launch step but does none of the folder bookkeeping. Only run turns a
 * non-zero exit status into a failure; exec hands it back in Launch.
 */
#include "actions/CustomScript.h"

#include "actions/ActionWorkers.h"
#include "actions/ProcessRunner.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace pondry {

namespace {

constexpr qsizetype maxErrorCharacters = 500;

// The extension as the shelf shows it: what follows the last dot, unless that dot starts the name.
QString extensionOf(const QString &fileName)
{
    // Only the last dot counts: “a.tar.sh” gives “sh”, while “.profile” (dot at 0), “notes” (no
    // dot, -1) and “notes.” give an empty string.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return fileName.mid(dot + 1);
}

// The first `count` user-perceived characters, so a cut never splits an accented letter or an
// emoji.
QString firstCharacters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (seen < count) {
        // No boundary left means the text holds fewer than count characters, so all of it is
        // returned.
        if (finder.toNextBoundary() < 0)
            return text;
        ++seen;
    }
    return text.left(finder.position());
}

QSet<QString> entryNames(const QString &folder)
{
    // Takes in folders, hidden entries and, through System, broken links, so that whatever was
    // there before a run is not mistaken for output.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

// A shell the user asked for by extension, when it is installed.
QString shell(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStringLiteral("/bin/sh") : found;
}

Expected<CustomScript::Launch, CustomScript::Failure>
launch(const QString &program, const QStringList &arguments,
       const QMap<QString, QString> &environment, const QString &workingDirectory)
{
    // Read on a worker thread at each launch, so userEnvironment has to be set before scripts
    // start running.
    QProcessEnvironment env =
        CustomScript::userEnvironment ? CustomScript::userEnvironment() : QProcessEnvironment::systemEnvironment();
    // The default applies only when PATH is unset. The added folders go last, so the user's own
    // entries win: “/opt/bin” becomes “/opt/bin:/usr/local/bin:” followed by the home folder's
    // .local/bin.
    const QString path = env.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    // Desktop sessions often start without the user's shell profile, so the places where
    // people install their own tools are added.
    env.insert(QStringLiteral("PATH"), path + QStringLiteral(":/usr/local/bin:") + QDir::homePath()
                                           + QStringLiteral("/.local/bin"));
    // Applied after PATH is extended, so a caller's variable replaces one of the same name, PATH
    // included.
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
        env.insert(it.key(), it.value());

    ProcessRunner::Request request;
    request.program = program;
    request.arguments = arguments;
    request.environment = env;
    request.workingDirectory = workingDirectory;
    request.keepStandardOutput = true;
    request.endWhenQuitting = true;
    const ProcessRunner::Outcome outcome = ProcessRunner::run(request);
    // Only a process that never started is a failure here; a non-zero status travels back in
    // Launch for the caller to judge.
    if (!outcome.started)
        return CustomScript::Failure::system(outcome.startError);
    return CustomScript::Launch{outcome.status, QString::fromUtf8(outcome.standardOutput),
                                QString::fromUtf8(outcome.standardError)};
}

} // namespace

CustomScript::Failure CustomScript::Failure::failed(int status, const QString &standardError)
{
    return Failure{Kind::failed, status, firstCharacters(standardError, maxErrorCharacters)};
}

CustomScript::Failure CustomScript::Failure::system(const QString &reason)
{
    return Failure{Kind::system, 0, reason};
}

QString CustomScript::Failure::errorDescription() const
{
    if (kind == Kind::system)
        return text;
    // The text goes in last, so a “%1” in the script's own message is shown as it is and not
    // filled with the status.
    return QStringLiteral("The script failed (exit %1). %2").arg(status).arg(text);
}

QString CustomScript::displayName() const
{
    const QString name = QFileInfo(path()).fileName();
    const QString extension = extensionOf(name);
    return extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
}

bool CustomScript::isWorkflow() const
{
    return extensionOf(QFileInfo(path()).fileName()) == u"workflow";
}

const QStringList &CustomScript::supportedExtensions()
{
    // AppleScript and Automator workflows have no interpreter here and are not offered.
    static const QStringList extensions{QStringLiteral("sh"), QStringLiteral("zsh"),
                                        QStringLiteral("bash"), QStringLiteral("py"),
                                        QStringLiteral("rb"), QStringLiteral("pl"),
                                        QStringLiteral("js"), QStringLiteral("swift")};
    return extensions;
}

QList<CustomScript> CustomScript::list(const QString &folder)
{
    const QDir dir(folder);
    QStringList names;
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        if (name.startsWith(u'.'))
            continue;
        if (supportedExtensions().contains(extensionOf(name).toLower()))
            names.append(name);
    }
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode puts “run 2” before “run 10”. Names the collator calls equal, such as “A.sh”
    // and “a.sh”, fall back to a plain comparison so the order stays fixed between listings.
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    QList<CustomScript> scripts;
    for (const QString &name : names)
        scripts.append(CustomScript{QUrl::fromLocalFile(dir.absoluteFilePath(name))});
    return scripts;
}

QStringList CustomScript::commandLine(const QStringList &files) const
{
    const QString extension = extensionOf(QFileInfo(path()).fileName()).toLower();
    static const QMap<QString, QString> throughEnv{
        {QStringLiteral("py"), QStringLiteral("python3")}, {QStringLiteral("rb"), QStringLiteral("ruby")},
        {QStringLiteral("pl"), QStringLiteral("perl")},    {QStringLiteral("js"), QStringLiteral("node")},
        {QStringLiteral("swift"), QStringLiteral("swift")}};
    // “/s/tool.py” on “/f/a” gives “/usr/bin/env python3 /s/tool.py /f/a”. An extension that is
    // neither in the table nor zsh or bash goes to /bin/sh. The interpreter is named in each case,
    // so the script file needs no executable bit.
    QStringList command;
    if (const auto it = throughEnv.constFind(extension); it != throughEnv.constEnd())
        command << QStringLiteral("/usr/bin/env") << *it;
    else if (extension == u"zsh" || extension == u"bash")
        command << shell(extension);
    else
        command << QStringLiteral("/bin/sh");
    command << path() << files;
    return command;
}

QFuture<Expected<CustomScript::Launch, CustomScript::Failure>>
CustomScript::exec(const QString &program, const QStringList &arguments,
                   const QMap<QString, QString> &environment, const QString &workingDirectory)
{
    return ActionWorkers::run(
        [=] { return launch(program, arguments, environment, workingDirectory); });
}

QFuture<Expected<CustomScript::Result, CustomScript::Failure>>
CustomScript::run(const QStringList &files, const QString &outputDirectory) const
{
    // Worked out before the hop to the worker, so the task holds copies and the CustomScript may
    // be gone by the time it runs.
    const QStringList command = commandLine(files);
    return ActionWorkers::run([command, outputDirectory]() -> Expected<Result, Failure> {
        if (!QDir().mkpath(outputDirectory))
            return Failure::system(
                QStringLiteral("The folder “%1” could not be created.").arg(outputDirectory));
        // Taken before the script starts. A file the script overwrites keeps a known name and so
        // is not in the output.
        const QSet<QString> before = entryNames(outputDirectory);

        const QMap<QString, QString> extra{{QStringLiteral("PONDRY_OUTPUT_DIR"), outputDirectory}};
        const auto launched = launch(command.first(), command.mid(1), extra, outputDirectory);
        if (!launched)
            return launched.error();
        const Launch &launch = launched.value();
        // Files written by a script that then fails stay in the folder but are not reported.
        if (launch.status != 0)
            return Failure::failed(launch.status, launch.standardError);

        QStringList fresh;
        for (const QString &name : entryNames(outputDirectory)) {
            if (!before.contains(name) && !name.startsWith(u'.'))
                fresh.append(name);
        }
        // A QSet has no fixed order, so the names are sorted to make the output repeatable.
        std::sort(fresh.begin(), fresh.end());
        Result result;
        const QDir dir(outputDirectory);
        for (const QString &name : fresh)
            result.output.append(dir.absoluteFilePath(name));
        result.standardOutput = launch.standardOutput;
        return result;
    });
}

} // namespace pondry
