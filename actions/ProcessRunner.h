#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace pondry::ProcessRunner {

struct Request
{
    QString program; // an absolute path; nothing is looked up in PATH
    QStringList arguments;
    std::optional<QProcessEnvironment> environment; // the process's own when empty
    QString workingDirectory; // the caller's when empty
    bool keepStandardOutput = false; // otherwise it goes to /dev/null
    // Ended by endAll (the program quitting), with every process it started.
    bool endWhenQuitting = false;
};

struct Outcome
{
    bool started = false;
    QString startError; // why it could not start
    int status = 0; // the exit status, or the signal number when the process was killed
    QByteArray standardOutput;
    QByteArray standardError;
};

// Starts the program with the argument list (never through a shell) and blocks until it ends,
// draining both pipes so a chatty process cannot stall. No time limit. Call off the GUI thread.
Outcome run(const Request &request);

// Asks the processes now running that were started with endWhenQuitting, and what they
// started, to end (SIGTERM to their process groups); their run() calls then return. Any thread.
void endAll();

} // namespace pondry::ProcessRunner
