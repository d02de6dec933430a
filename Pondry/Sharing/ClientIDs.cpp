/*
 * Looks up the OAuth client identifiers through a chain of sources, each a function from a key to
 * a raw value. system() puts the user's file in front of the built-in values, and the first source
 * that has the key answers, even if its value is empty. Sources hand raw values on unjudged;
 * usable() is the step that turns one into text or into the empty string.
 */
#include "Sharing/ClientIDs.h"

#include "ClientIDsBuiltIn.h"

#include <QFile>
#include <QStandardPaths>

#include <memory>

namespace pondry {

const QString ClientIDs::dropboxKey = QStringLiteral("PondryDropboxAppKey");
const QString ClientIDs::googleKey = QStringLiteral("PondryGoogleClientID");
const QString ClientIDs::googleSecretKey = QStringLiteral("PondryGoogleClientSecret");
const QString ClientIDs::oneDriveKey = QStringLiteral("PondryOneDriveClientID");

QString ClientIDs::keyFor(const QString &serviceID)
{
    if (serviceID == QLatin1String("dropbox"))
        return dropboxKey;
    if (serviceID == QLatin1String("gdrive"))
        return googleKey;
    if (serviceID == QLatin1String("onedrive"))
        return oneDriveKey;
    return {};
}

ClientIDs::Source ClientIDs::system()
{
    return fromFile(userFile(), builtIn());
}

ClientIDs::Source ClientIDs::builtIn()
{
    QMap<QString, QVariant> values;
    const auto put = [&values](const QString &key, const char *value) {
        // A build that was given nothing has no value, not an empty one.
        if (value[0] != '\0')
            values.insert(key, QString::fromUtf8(value));
    };
    put(dropboxKey, builtin::dropboxAppKey);
    put(googleKey, builtin::googleClientID);
    put(googleSecretKey, builtin::googleClientSecret);
    put(oneDriveKey, builtin::oneDriveClientID);
    return fromMap(values);
}

// The file is read while the source is being made, and the returned function keeps its own copy of
// the map. A file that is missing or cannot be opened leaves the map empty, so every key goes to
// the fallback. When a key is given twice, the last line wins.
ClientIDs::Source ClientIDs::fromFile(const QString &path, Source fallback)
{
    QMap<QString, QVariant> values;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (QByteArray raw : lines) {
            if (raw.endsWith('\r'))
                raw.chop(1);
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            // Only the first "=" splits the line: "A = b=c" gives the key "A" and the value "
            // b=c". A line such as "=x", with nothing before the sign, is skipped.
            const qsizetype equals = line.indexOf(u'=');
            if (equals <= 0)
                continue;
            // The value is kept as written; usable() trims it as it trims every source.
            values.insert(line.left(equals).trimmed(), QString::fromUtf8(raw).section(u'=', 1));
        }
    }
    return [values, fallback = std::move(fallback)](const QString &key) -> QVariant {
        const auto it = values.constFind(key);
        if (it != values.constEnd())
            return *it;
        return fallback ? fallback(key) : QVariant();
    };
}

ClientIDs::Source ClientIDs::fromMap(const QMap<QString, QVariant> &values)
{
    return [values](const QString &key) { return values.value(key); };
}

QString ClientIDs::userFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Pondry/client-ids.conf");
}

QString ClientIDs::usable(const QVariant &value)
{
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return {};
    QString text = value.toString();
    qsizetype start = 0;
    qsizetype end = text.size();
    // Separator_Space also covers the no-break space, which easily comes along with pasted text.
    // Line breaks do not count as blanks.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    text = text.mid(start, end - start);
    if (text.contains(QLatin1String("$(")))
        return {};
    return text;
}

} // namespace pondry
