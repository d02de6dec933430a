#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace pondry {

// The rules for file names that Pondry makes or that the user types: whether a string can be a
// file name, and how to turn any string (a title, a peer's file name, a text's first line) into
// one that stays inside the folder it is written to.
class FileNameValidator
{
public:
    enum class Problem {
        invalidName,        // empty, "." or ".." once trimmed
        forbiddenCharacter, // holds "/", ":" or NUL
        nameTooLong,        // more than 255 bytes in UTF-8
    };

    // The first problem of `name`, checked in the order above; nothing when it is acceptable.
    static std::optional<Problem> validate(const QString &name);

    // A safe name, possibly empty: "/" and ":" become "-", NUL goes, white space is trimmed,
    // other control characters (line breaks, escapes) become "-",
    // whole characters are cut from the end down to 200 UTF-8 bytes, and a leading "." becomes
    // "_" so the result is neither hidden nor "." / "..".
    static QString sanitize(const QString &name);

    // The first `count` user-perceived characters of `text` (names made from text are cut there).
    static QString leadingCharacters(const QString &text, int count);
    // The start of a UTF-8 text, decoded: its first 64 KiB, cut between characters. Enough to
    // name a text after its first characters without decoding a large one whole.
    static QString leadingText(QByteArrayView utf8);

    static constexpr qsizetype maxNameBytes = 255;
    static constexpr qsizetype sanitizedNameBytes = 200;
};

} // namespace pondry
