/*
 * Turns a file action's failure into the sentence the user reads, with the name or reason filled
 * in where its kind carries one.
 */
#include "actions/FileOperationError.h"

namespace pondry {

QString FileOperationError::errorDescription() const
{
    switch (kind) {
    case Kind::fileExists:
        return QStringLiteral("That name is taken. Try another one.");
    case Kind::invalidName:
        switch (problem) {
        case FileNameValidator::Problem::invalidName:
            return QStringLiteral("Type a name for the file.");
        case FileNameValidator::Problem::forbiddenCharacter:
            return QStringLiteral("File names can't contain “:” or “/”.");
        case FileNameValidator::Problem::nameTooLong:
            return QStringLiteral("That name is too long.");
        }
        // Reached only for a problem outside the three above; value is then returned below, which
        // is empty as invalidName() leaves it.
        break;
    case Kind::missingFile:
        return QStringLiteral("“%1” isn't where it used to be.").arg(value);
    case Kind::moveFailed:
        return QStringLiteral("Move failed: ") + value;
    case Kind::compressFailed:
        return QStringLiteral("Could not compress: ") + value;
    case Kind::other:
        return value;
    }
    return value;
}

} // namespace pondry
