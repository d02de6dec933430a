/*
 * Carries the choices made for one upload, with equality, hashing and a JSON mapping over the same
 * members. The e-mail address and the password each sit beside an enabled flag, and validate()
 * looks at the text only when that flag is set and the service has the ability. It returns
 * std::nullopt when no check fails.
 */
#pragma once

#include "model/ExpirationOption.h"
#include "model/Hashing.h"
#include "model/Json.h"
#include "model/LinkType.h"
#include "model/ShareCapabilities.h"

#include <QString>

#include <optional>

namespace pondry {

// What one upload asks for. The default value is the starting point of every new upload.
struct ShareOptions
{
    // The first failed check of validate(); callers word the message.
    enum class ValidationError { invalidEmail, invalidPassword, invalidFolder, expirationNotAllowed };

    LinkType linkType = LinkType::page;
    // A service without expiration accepts only ExpirationOption::never, so a default-constructed
    // value gets expirationNotAllowed there until this is changed.
    ExpirationOption expiration = ExpirationOption::oneWeek;
    QString title;
    QString password;
    // While this is false, validate() ignores whatever text is left in password; while it is true
    // and the service supports passwords, an empty one or one of only spaces and tabs is rejected.
    bool passwordEnabled = false;
    bool longLink = false;
    QString email;
    bool emailEnabled = false;
    QString emailMessage;
    bool createZip = false;
    // A single folder name, not a path: where the service supports folders, "a/b" or "a\b" gives
    // invalidFolder, while an empty name passes.
    QString destinationFolder;

    // Checks the options against what the service can do: e-mail, password, folder, expiration,
    // in that order, reporting the first that fails.
    std::optional<ValidationError> validate(const ShareCapabilities &capabilities) const;

    friend bool operator==(const ShareOptions &, const ShareOptions &) = default;

    static auto jsonFields()
    {
        using namespace json;
        using S = ShareOptions;
        return std::tuple{field("linkType", &S::linkType),
                          field("expiration", &S::expiration),
                          field("title", &S::title),
                          field("password", &S::password),
                          field("passwordEnabled", &S::passwordEnabled),
                          field("longLink", &S::longLink),
                          field("email", &S::email),
                          field("emailEnabled", &S::emailEnabled),
                          field("emailMessage", &S::emailMessage),
                          field("createZip", &S::createZip),
                          field("destinationFolder", &S::destinationFolder)};
    }
};

inline size_t qHash(const ShareOptions &o, size_t seed = 0) noexcept
{
    return HashBuilder(seed)
        .addAll(o.linkType, o.expiration, o.title, o.password, o.passwordEnabled, o.longLink,
                o.email, o.emailEnabled, o.emailMessage, o.createZip, o.destinationFolder)
        .value();
}

} // namespace pondry

// Each enumerator is paired with its text by hand, so a new ValidationError needs an entry here
// too.
template <>
struct pondry::json::EnumTraits<pondry::ShareOptions::ValidationError>
{
    using E = pondry::ShareOptions::ValidationError;
    static constexpr std::array entries{std::pair{E::invalidEmail, "invalidEmail"},
                                        std::pair{E::invalidPassword, "invalidPassword"},
                                        std::pair{E::invalidFolder, "invalidFolder"},
                                        std::pair{E::expirationNotAllowed, "expirationNotAllowed"}};
};
