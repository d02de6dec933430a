#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace pondry {

// What one start of `pondry` was asked to do. The first instance of a session carries it out
// itself after launching; any later one hands it to the running instance over D-Bus.
struct LaunchRequest
{
    enum class Kind {
        launch,             // no arguments: start, or reopen the running instance
        openUrls,           // pondry:// URLs
        reopen,             // --reopen
        addFiles,           // --add FILE…: the file-manager entry, files onto a shelf
        quit,               // --quit
        putFilesOnShelf,    // the six Shortcuts actions
        createShareLink,
        takeFilesFromShelf,
        newShelf,
        pasteIntoNewShelf,
        bringBackLastShelf,
        help,
        invalid,
    };

    Kind kind = Kind::launch;
    QStringList urls;
    QStringList files;      // absolute paths (made absolute against the caller's folder)
    bool newShelf = false;
    QString linkTitle;
    QString linkType = QStringLiteral("page");
    QString expiration = QStringLiteral("oneWeek");
    bool copyLink = true;
    bool closeShelf = false;
    QString error;          // why the arguments were refused (kind invalid)

    bool operator==(const LaunchRequest &) const = default;
};

namespace CommandLine {

// Parses the arguments after the program name. Relative file paths are resolved against
// workingDirectory, since the running instance has a working folder of its own.
LaunchRequest parse(const QStringList &arguments, const QString &workingDirectory);
// The same from the program's arguments as the system passes them. An argument that is not
// UTF-8 (a file name in another encoding) is refused, naming it: Pondry could not carry it.
LaunchRequest parse(const QList<QByteArray> &arguments, const QString &workingDirectory);

// The text of `pondry --help`.
QString helpText();

} // namespace CommandLine
} // namespace pondry
