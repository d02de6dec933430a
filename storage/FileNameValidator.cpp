#include "storage/FileNameValidator.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace pondry {

std::optional<FileNameValidator::Problem> FileNameValidator::validate(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return Problem::invalidName;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char(':'))
        || name.contains(QChar(u'\0')))
        return Problem::forbiddenCharacter;
    if (name.toUtf8().size() > maxNameBytes)
        return Problem::nameTooLong;
    return std::nullopt;
}

QString FileNameValidator::sanitize(const QString &input)
{
    QString name = input;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    name.remove(QChar(u'\0'));
    name = name.trimmed();
    // A line break or an escape sequence in a name breaks every tool that lists the folder,
    // and an escape sequence can rewrite the terminal that shows it.
    for (QChar &c : name) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    }

    if (name.toUtf8().size() > sanitizedNameBytes) {
        // Cut at the last grapheme boundary that fits, so no character (an accented letter,
        // an emoji sequence) is split in half.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
        qsizetype keep = 0;
        qsizetype bytes = 0;
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
            bytes += name.mid(start, end - start).toUtf8().size();
            if (bytes > sanitizedNameBytes)
                break;
            keep = end;
            start = end;
        }
        name.truncate(keep);
    }

    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return name;
}

QString FileNameValidator::leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

QString FileNameValidator::leadingText(QByteArrayView utf8)
{
    constexpr qsizetype window = 64 * 1024;
    qsizetype end = std::min(utf8.size(), window);
    // Back to the first byte of the character the window would cut (continuation bytes are
    // 10xxxxxx), so that no replacement character ends the start.
    while (end < utf8.size() && end > 0 && (uchar(utf8.at(end)) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(utf8.first(end));
}

} // namespace pondry
