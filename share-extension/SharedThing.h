#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace pondry {

// One thing handed to the share helper, already classified: a file named by path (shared as it
// is, never copied), a link (written as a .webloc), image bytes ("Image.png") or text
// ("Text.txt", UTF-8).
struct SharedThing
{
    enum class Kind { file, link, image, text };

    Kind kind = Kind::file;
    QString path;     // file: absolute path
    QUrl link;        // link
    QByteArray bytes; // image: the bytes as given; text: UTF-8

    bool operator==(const SharedThing &) const = default;

    static SharedThing file(const QString &path) { return {Kind::file, path, {}, {}}; }
    static SharedThing linkTo(const QUrl &url) { return {Kind::link, {}, url, {}}; }
    static SharedThing image(const QByteArray &bytes) { return {Kind::image, {}, {}, bytes}; }
    static SharedThing text(const QByteArray &utf8) { return {Kind::text, {}, {}, utf8}; }
};

} // namespace pondry
