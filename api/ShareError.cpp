/*
 * Produces the user's text for a share failure by dispatching on the case held. Some cases fill a
 * fixed sentence with a limit or a name, others carry finished text that is passed on unchanged,
 * and a request failure is left to the description of the wrapped APIError.
 */
#include "api/ShareError.h"

#include "model/FileSize.h"

namespace pondry {

QString ShareError::errorDescription() const
{
    struct Describe
    {
        QString operator()(const Validation &e) const
        {
            // There is no default label, so a compiler can warn when a new enumerator lacks a
            // text. The empty return below covers a value outside the enumeration.
            switch (e.error) {
            case ShareOptions::ValidationError::invalidEmail:
                return QStringLiteral("That email address doesn't look right.");
            case ShareOptions::ValidationError::invalidPassword:
                return QStringLiteral("Enter a password, or turn password protection off.");
            case ShareOptions::ValidationError::invalidFolder:
                return QStringLiteral("Folder names cannot contain slashes.");
            case ShareOptions::ValidationError::expirationNotAllowed:
                return QStringLiteral("This service does not allow an expiration date for public links.");
            }
            return {};
        }
        QString operator()(const TooManyItems &e) const
        {
            return QStringLiteral("You can share at most %1 items at once.").arg(e.max);
        }
        QString operator()(const ItemTooLarge &e) const
        {
            // Both values go in with a single arg() call, which fills the places in one pass: a
            // file named "a %2.txt" keeps its "%2", where chained calls would put the size there.
            return QStringLiteral("%1 is larger than the %2 limit.").arg(e.name, FileSize::formatted(e.max));
        }
        QString operator()(const CombinedTooLarge &e) const
        {
            return QStringLiteral("The files together exceed the %1 limit.").arg(FileSize::formatted(e.max));
        }
        QString operator()(const UnsupportedFiles &e) const { return e.message; }
        QString operator()(const NotConfigured &e) const
        {
            return QStringLiteral("Set up %1 in Settings \u203a Services first.").arg(e.name);
        }
        QString operator()(const PasswordNotSupported &e) const
        {
            return QStringLiteral("This account can't put a password on links (that needs a paid %1 "
                                  "plan). Turn the password off and try again.")
                .arg(e.service);
        }
        // A cancelled request therefore reads "Cancelled" here; callers that want to stay quiet
        // test isCancelled() first.
        QString operator()(const Api &e) const { return e.error.errorDescription(); }
        QString operator()(const Other &e) const { return e.message; }
    };
    return std::visit(Describe{}, m_value);
}

} // namespace pondry
