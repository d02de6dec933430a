#include "model/ShareOptions.h"

#include <QRegularExpression>

namespace pondry {

namespace {

bool isValidEmail(const QString &address)
{
    // Anchored with \A and \z: a "$" would also accept a line break after the address.
    static const QRegularExpression pattern(
        QStringLiteral(R"(\A[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64}\z)"));
    return pattern.match(address).hasMatch();
}

// Spaces, tabs and the other space separators; line breaks are kept on purpose, so a password
// that is a single line break is still a password.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isBlankPassword(const QString &password)
{
    for (const QChar c : password) {
        if (!isHorizontalSpace(c))
            return false;
    }
    return true;
}

} // namespace

std::optional<ShareOptions::ValidationError> ShareOptions::validate(const ShareCapabilities &capabilities) const
{
    if (emailEnabled && capabilities.email && !isValidEmail(email))
        return ValidationError::invalidEmail;
    if (passwordEnabled && capabilities.password && isBlankPassword(password))
        return ValidationError::invalidPassword;
    if (capabilities.folder
        && (destinationFolder.contains(u'/') || destinationFolder.contains(u'\\')))
        return ValidationError::invalidFolder;
    if (!capabilities.expiration && expiration != ExpirationOption::never)
        return ValidationError::expirationNotAllowed;
    return std::nullopt;
}

} // namespace pondry
