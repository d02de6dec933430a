#pragma once

#include "SharedThing.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace pondry {

// The command line of pondry-share turned into the things to share, in the order given:
//   PATH              an existing file or folder (relative paths against the caller's folder);
//                     a file:// URL naming one counts the same
//   URL               any other absolute URL: a link
//   -                 standard input: one absolute URL is a link, anything else text
//   --image FILE|-    the bytes of FILE or of standard input, as an image
//   --text TEXT|-     TEXT, or standard input, as text
//   --                every later argument is a path or URL, even when it starts with "-"
struct ShareArguments
{
    QList<SharedThing> things;
    QStringList problems; // arguments passed over, one line each; the others still go
    QString usageError;   // the command line as a whole makes no sense: nothing is shared
    bool help = false;
    bool version = false;

    using StandardInput = std::function<QByteArray()>;
    static ShareArguments parse(const QStringList &arguments, const QString &workingDirectory,
                                const StandardInput &readStandardInput);

    // The text of `pondry-share --help`.
    static QString helpText();
};

} // namespace pondry
