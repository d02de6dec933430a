/*
 * These tables fix two rules for file names: validate reports the first problem it finds in a
 * name, or nothing, while sanitize turns text into a name that can be used in a folder. Both count
 * length in UTF-8 bytes, but validate accepts up to 255 bytes and sanitize cuts its result at 200.
 */
#include "storage/FileNameValidator.h"

#include <gtest/gtest.h>

namespace {

using pondry::FileNameValidator;
using Problem = FileNameValidator::Problem;

TEST(FileNameValidator, ValidateAnswersTheFirstProblemInOrder)
{
    struct Case
    {
        QString name;
        std::optional<Problem> expected;
    };
    // The rows fix the order of the checks: blank or dot-only names come first, then forbidden
    // characters, then length. Blank and dot names are recognised with the space around them
    // ignored, yet " spaced name " passes as it is. The length limit counts bytes: 127 two-byte
    // letters plus one "a" make 255 and pass, 128 of them make 256 and fail.
    const Case cases[] = {
        {QString(), Problem::invalidName},
        {QStringLiteral("   "), Problem::invalidName},
        {QStringLiteral(" \n\t"), Problem::invalidName},
        {QStringLiteral("."), Problem::invalidName},
        {QStringLiteral("  ..  "), Problem::invalidName},
        {QStringLiteral("a:b"), Problem::forbiddenCharacter},
        {QStringLiteral("a/b"), Problem::forbiddenCharacter},
        {QStringLiteral("/"), Problem::forbiddenCharacter},
        {QString::fromUtf16(u"a\0b", 3), Problem::forbiddenCharacter},
        {QString(300, QLatin1Char(':')), Problem::forbiddenCharacter}, // checked before length
        {QString(255, QLatin1Char('a')), std::nullopt},
        {QString(256, QLatin1Char('a')), Problem::nameTooLong},
        {QString(128, QChar(0x00E9)), Problem::nameTooLong}, // 256 bytes in UTF-8
        {QString(127, QChar(0x00E9)) + QLatin1Char('a'), std::nullopt},
        {QStringLiteral(".hidden"), std::nullopt},
        {QStringLiteral("..."), std::nullopt},
        {QStringLiteral(" spaced name "), std::nullopt},
    };
    for (const Case &c : cases) {
        // Cut to 20 characters so that the names of 255 characters and more do not flood a failure
        // message.
        SCOPED_TRACE(c.name.left(20).toStdString());
        EXPECT_EQ(FileNameValidator::validate(c.name), c.expected);
    }
}

TEST(FileNameValidator, SanitizeMakesANameThatStaysInItsFolder)
{
    // Three emoji of 4 bytes and two joiners of 3 bytes, which show as one character. After 182
    // letters it ends exactly at byte 200 and stays; after 196 letters it is dropped whole,
    // although its first emoji alone would still fit.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // 18 bytes
    struct Case
    {
        QString input;
        QString expected;
    };
    // Trimming comes before the leading dot is replaced, so " \n.trimmed first" still gets its
    // "_". Just the first dot changes, which turns ".." into "_.". A NUL is removed, while other
    // control characters inside the name become "-".
    const Case cases[] = {
        {QStringLiteral(".hidden"), QStringLiteral("_hidden")},
        {QStringLiteral(".."), QStringLiteral("_.")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("_.-..-etc-passwd")},
        {QStringLiteral("     "), QString()},
        {QStringLiteral("  a/b:c  "), QStringLiteral("a-b-c")},
        {QString::fromUtf16(u"nul\0l", 5), QStringLiteral("null")},
        {QStringLiteral(" \n.trimmed first"), QStringLiteral("_trimmed first")},
        // Control characters inside a name (X Direct Save names, pasted titles) become "-".
        {QStringLiteral("line1\nline2.txt"), QStringLiteral("line1-line2.txt")},
        {QStringLiteral("red\x1b[31mname\r\t.txt"), QStringLiteral("red-[31mname--.txt")},
        {QStringLiteral("del\x7f c1\u0085.txt"), QStringLiteral("del- c1-.txt")},
        {QString(300, QLatin1Char('a')), QString(200, QLatin1Char('a'))},
        {QString(199, QLatin1Char('a')) + QChar(0x00E9), QString(199, QLatin1Char('a'))},
        {QString(196, QLatin1Char('a')) + family, QString(196, QLatin1Char('a'))},
        {QString(182, QLatin1Char('a')) + family, QString(182, QLatin1Char('a')) + family},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.left(20).toStdString());
        const QString sanitized = FileNameValidator::sanitize(c.input);
        EXPECT_EQ(sanitized, c.expected);
        // The limit holds for bytes, not characters: 199 letters plus a two-byte "é" would make
        // 201, so the "é" goes.
        EXPECT_LE(sanitized.toUtf8().size(), 200);
    }
}

} // namespace
