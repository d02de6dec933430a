#pragma once

#include "storage/FileNameValidator.h"

#include <QString>

namespace pondry {

// A file action's failure as the user reads it.
struct FileOperationError
{
    enum class Kind {
        fileExists,     // value: the wanted name
        invalidName,    // problem: what is wrong with the typed name
        missingFile,    // value: the file's name
        moveFailed,     // value: the system's reason
        compressFailed, // value: the reason (a tool's own words, or "exit " and its status)
        other,          // value: the system's description, shown as it is
    };

    Kind kind = Kind::other;
    QString value;
    FileNameValidator::Problem problem = FileNameValidator::Problem::invalidName;

    static FileOperationError fileExists(const QString &name) { return {Kind::fileExists, name}; }
    static FileOperationError invalidName(FileNameValidator::Problem problem)
    {
        return {Kind::invalidName, {}, problem};
    }
    static FileOperationError missingFile(const QString &name) { return {Kind::missingFile, name}; }
    static FileOperationError moveFailed(const QString &reason) { return {Kind::moveFailed, reason}; }
    static FileOperationError compressFailed(const QString &reason)
    {
        return {Kind::compressFailed, reason};
    }
    static FileOperationError other(const QString &description) { return {Kind::other, description}; }

    QString errorDescription() const;

    bool operator==(const FileOperationError &) const = default;
};

} // namespace pondry
