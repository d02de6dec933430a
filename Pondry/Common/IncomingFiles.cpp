/*
 * Decides which outside paths become shelf items and words the messages for those that do not.
 * items() and refusal() both rely on isAcceptable(), which looks at the disk on each call. The
 * name functions work on raw bytes instead, and share sequenceLength() to tell well-formed UTF-8
 * from stray bytes.
 */
#include "Common/IncomingFiles.h"

#include "Common/DiagnosticLog.h"

#include <QFileInfo>
#include <QUrl>

namespace pondry::IncomingFiles {

namespace {

// The length of the well-formed UTF-8 sequence at i (no overlong forms, no surrogates), or 0.
int sequenceLength(const QByteArray &bytes, qsizetype i)
{
    const auto lead = uchar(bytes.at(i));
    if (lead < 0x80)
        return 1;
    int length = 0;
    uint least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    // Keeps the payload bits of the lead byte. For C3 A9 the mask is 0x1F, leaving 3, and the next
    // byte makes (3 << 6) | 0x29 = 0xE9.
    uint code = lead & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) {
        const auto next = uchar(bytes.at(i + k));
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // The smallest value for each length rules out overlong forms: C0 AF decodes to 0x2F, below
    // 0x80.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool isAcceptable(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QFileInfo info(path);
    // QFileInfo follows symbolic links, so a link is judged by its target and a dangling one is
    // refused.
    return info.isAbsolute() && info.exists() && (info.isFile() || info.isDir());
}

QList<ShelfItem> items(const QStringList &paths)
{
    QList<ShelfItem> result;
    for (const QString &path : paths) {
        if (isAcceptable(path))
            result.append(ShelfItem::make(QUrl::fromLocalFile(path), ShelfItem::Origin::file));
    }
    return result;
}

QString refusal(const QStringList &paths)
{
    if (paths.isEmpty())
        return QStringLiteral("No files were given.");
    QStringList refused;
    for (const QString &path : paths) {
        if (!isAcceptable(path))
            refused.append(QStringLiteral("“%1”").arg(DiagnosticLog::escaped(path)));
    }
    return QStringLiteral("Nothing can go on a shelf: %1 %2 not an existing file or folder named by its full path.")
        .arg(refused.join(QStringLiteral(", ")), refused.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
}

bool isValidName(const QByteArray &name)
{
    for (qsizetype i = 0; i < name.size();) {
        const int length = sequenceLength(name, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

QString escapedName(const QByteArray &name)
{
    // Well-formed bytes gather in a run that is written out when a bad byte or the end is reached.
    // For 61 FF 62, "a" is flushed, FF becomes "\xff", the run restarts at index 2 and the last
    // flush adds "b".
    QString out;
    qsizetype run = 0; // start of the well-formed bytes not yet written
    const auto flush = [&](qsizetype end) {
        out += DiagnosticLog::escaped(QString::fromUtf8(name.mid(run, end - run)));
    };
    for (qsizetype i = 0; i < name.size();) {
        const int length = sequenceLength(name, i);
        if (length > 0) {
            i += length;
            continue;
        }
        flush(i);
        out += QStringLiteral("\\x%1").arg(uint(uchar(name.at(i))), 2, 16, QLatin1Char('0'));
        // Skips just the one bad byte, so a valid sequence right after it is still recognised.
        run = ++i;
    }
    flush(name.size());
    return out;
}

QString invalidNameMessage(const QByteArray &name)
{
    return QStringLiteral("“%1” can't be added: its name is not valid UTF-8.").arg(escapedName(name));
}

} // namespace pondry::IncomingFiles
