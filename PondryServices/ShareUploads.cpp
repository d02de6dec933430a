/*
 * Prepares values that go with an uploaded file: its content type, its destination folder and text
 * reduced to plain ASCII.
 */
#include "PondryServices/ShareUploads.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

namespace pondry::ShareUploads {

QString mimeType(const QString &path)
{
    // Only the extension decides: the database would also match whole names such as README.
    if (QFileInfo(path).suffix().isEmpty())
        return QStringLiteral("application/octet-stream");
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("application/octet-stream");
    return type.name();
}

QString folderName(const ShareOptions &options)
{
    const QString &raw = options.destinationFolder;
    qsizetype start = 0;
    qsizetype end = raw.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // Only spaces and tabs go, so a newline at either end stays. Text of nothing but blanks leaves
    // start equal to end.
    while (start < end && blank(raw.at(start)))
        ++start;
    while (end > start && blank(raw.at(end - 1)))
        --end;
    const QString trimmed = raw.mid(start, end - start);
    return trimmed.isEmpty() ? QStringLiteral("Pondry") : trimmed;
}

QString asciiEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // DEL is escaped too: header values may not carry it.
        if (c.unicode() >= 0x7F)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

} // namespace pondry::ShareUploads
