/*
 * Carries one share failure as a value that can be copied and compared: a variant of small
 * structs, each with just the data its message needs. An error is made by converting one of those
 * structs or an APIError, or through the static helpers. A caller then looks at the case with as()
 * or isCancelled(), or asks for the text to show.
 */
#pragma once

#include "api/APIError.h"
#include "model/ShareOptions.h"

#include <QString>

#include <type_traits>
#include <variant>

namespace pondry {

// How every failure on the way to a share link reaches the user: a case with its message.
class ShareError
{
public:
    struct Validation
    {
        ShareOptions::ValidationError error;
        bool operator==(const Validation &) const = default;
    };
    struct TooManyItems
    {
        // The limit itself, not the number of items that was tried.
        int max = 0;
        bool operator==(const TooManyItems &) const = default;
    };
    struct ItemTooLarge
    {
        QString name;
        // The limit in bytes, formatted when the text is built; the size of the file is not kept.
        qint64 max = 0;
        bool operator==(const ItemTooLarge &) const = default;
    };
    struct CombinedTooLarge
    {
        qint64 max = 0;
        bool operator==(const CombinedTooLarge &) const = default;
    };
    struct UnsupportedFiles
    {
        // Shown to the user exactly as given, so it must be a complete sentence.
        QString message;
        bool operator==(const UnsupportedFiles &) const = default;
    };
    struct NotConfigured
    {
        QString name; // what must be set up
        bool operator==(const NotConfigured &) const = default;
    };
    struct PasswordNotSupported
    {
        QString service;
        bool operator==(const PasswordNotSupported &) const = default;
    };
    struct Api
    {
        APIError error;
        bool operator==(const Api &) const = default;
    };
    struct Other
    {
        QString message;
        bool operator==(const Other &) const = default;
    };
    using Value = std::variant<Validation, TooManyItems, ItemTooLarge, CombinedTooLarge,
                               UnsupportedFiles, NotConfigured, PasswordNotSupported, Api, Other>;

    // The constraint admits just the listed structs, which leaves an APIError to the constructor
    // below and stops unrelated types from converting. A new case has to be added to the variant,
    // to this list and to the visitor in errorDescription().
    template <class Case>
        requires(std::is_same_v<Case, Validation> || std::is_same_v<Case, TooManyItems>
                 || std::is_same_v<Case, ItemTooLarge> || std::is_same_v<Case, CombinedTooLarge>
                 || std::is_same_v<Case, UnsupportedFiles> || std::is_same_v<Case, NotConfigured>
                 || std::is_same_v<Case, PasswordNotSupported> || std::is_same_v<Case, Api>
                 || std::is_same_v<Case, Other>)
    ShareError(Case value) : m_value(std::move(value))
    {}
    // Request failures travel as the api case.
    ShareError(APIError error) : m_value(Api{std::move(error)}) {}

    static ShareError validation(ShareOptions::ValidationError e) { return Validation{e}; }
    static ShareError notConfigured(const QString &name) { return NotConfigured{name}; }
    static ShareError passwordNotSupported(const QString &service)
    {
        return PasswordNotSupported{service};
    }
    static ShareError other(const QString &message) { return Other{message}; }
    // Cancelling has no case of its own: it is wrapped as a request failure, so isCancelled() has
    // one place to look, whether the stop came from here or from an APIError.
    static ShareError cancelled() { return Api{APIError::cancelled()}; }

    const Value &value() const { return m_value; }
    // Gives null when another case is held. The pointer leads into this object, so it is good only
    // while the error lives and is not assigned to.
    template <class Case>
    const Case *as() const
    {
        return std::get_if<Case>(&m_value);
    }
    // The upload was stopped on purpose; callers end it quietly.
    bool isCancelled() const
    {
        const Api *api = as<Api>();
        return api && api->error.isCancelled();
    }

    QString errorDescription() const;

    // Two errors are equal when they hold the same case with equal fields, so the same limit under
    // two different cases does not match.
    bool operator==(const ShareError &) const = default;

private:
    Value m_value;
};

} // namespace pondry
