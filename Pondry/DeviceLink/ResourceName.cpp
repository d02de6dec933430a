/*
 * Packs a batch id, a position and a file name into one string, takes such a string apart again,
 * and turns a file name from another device into one that can be stored. toString() and parse()
 * are counterparts as long as the batch id and file name are not empty and the id has no "|".
 * newBatchId() and isBatchId() share one format, while cleanFileName() works separately on the
 * name parse() yields.
 */
#include "Pondry/DeviceLink/ResourceName.h"

#include "storage/FileNameValidator.h"

#include <QTextBoundaryFinder>
#include <QUuid>

namespace pondry {

QString ResourceName::toString() const
{
    return batch + QLatin1Char('|') + QString::number(index) + QLatin1Char('|') + fileName;
}

std::optional<ResourceName> ResourceName::parse(const QString &name)
{
    QStringList parts;
    qsizetype start = 0;
    // Stops after two parts, so the rest keeps its bars: "A|3|x|y.txt" gives "A", "3" and
    // "x|y.txt". Empty pieces do not count towards the two, so "|A||3|b" gives "A", "3" and "b".
    while (start <= name.size() && parts.size() < 2) {
        const qsizetype bar = name.indexOf(QLatin1Char('|'), start);
        if (bar < 0)
            break;
        if (bar > start)
            parts.append(name.mid(start, bar - start));
        start = bar + 1;
    }
    const QString rest = name.mid(start);
    if (!rest.isEmpty())
        parts.append(rest);
    if (parts.size() != 3)
        return std::nullopt;
    bool ok = false;
    QString number = parts[1];
    if (number.startsWith(QLatin1Char('+')))
        number.remove(0, 1);
    // Checked by hand because toLongLong() also accepts surrounding white space. An empty number,
    // a lone "-" and a value beyond 64 bits pass this loop and are caught by ok.
    for (qsizetype i = (number.startsWith(QLatin1Char('-')) ? 1 : 0); i < number.size(); ++i) {
        if (number[i] < QLatin1Char('0') || number[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    const qint64 index = number.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return ResourceName{parts[0], index, parts[2]};
}

QString ResourceName::newBatchId()
{
    // The first group of a UUID is eight digits long, so no hyphen gets in; braces would take up
    // the first place. Upper case is needed because isBatchId() rejects lower case.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
}

bool ResourceName::isBatchId(const QString &text)
{
    if (text.size() != 8)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

namespace {

// Cuts a name to `limit` bytes of UTF-8 from the end of its stem, so that a long name keeps the
// extension that says what opens it. Cuts fall between grapheme clusters.
QString keepingExtension(const QString &name, qsizetype limit)
{
    if (name.toUtf8().size() <= limit)
        return name;
    constexpr qsizetype maxExtensionBytes = 32;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const qsizetype extensionBytes = extension.toUtf8().size();
    // Without a usable extension the name is returned uncut, and shortening it is left to the
    // caller's next step.
    if (extension.size() < 2 || extensionBytes > maxExtensionBytes || extension.contains(QLatin1Char(' ')))
        return name;
    const QString stem = name.left(dot);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stem);
    qsizetype keep = 0;
    qsizetype bytes = 0;
    qsizetype start = 0;
    // Adds whole clusters while stem and extension fit together. With a limit of 10,
    // "aaaaaaaaaa.txt" has 6 bytes left for its stem and becomes "aaaaaa.txt".
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        bytes += stem.mid(start, end - start).toUtf8().size();
        if (bytes > limit - extensionBytes)
            break;
        keep = end;
        start = end;
    }
    return stem.left(keep).trimmed() + extension;
}

} // namespace

// Separators are replaced before the leading dot is tested, so "../x" becomes "..-x" and then the
// fallback, "File2" for index 2. The fallback is used again if the sanitized name is empty or
// validate() still objects to it.
QString ResourceName::cleanFileName(const QString &fileName, qint64 index)
{
    QString name = fileName;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString fallback = QStringLiteral("File") + QString::number(index);
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name = fallback;
    // A NUL in a peer's name has always become "-" (sanitize drops it); every other control
    // character becomes "-" in sanitize.
    name.replace(QChar(u'\0'), QLatin1Char('-'));
    name = FileNameValidator::sanitize(keepingExtension(name, FileNameValidator::sanitizedNameBytes));
    if (name.isEmpty() || FileNameValidator::validate(name))
        name = fallback;
    return name;
}

} // namespace pondry
