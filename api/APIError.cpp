/*
 * Turns a request error into one line of user text through a visitor with an overload for each
 * case, so a case added to the variant must get an overload here before this compiles.
 */
#include "api/APIError.h"

namespace pondry {

QString APIError::errorDescription() const
{
    struct Describe
    {
        QString operator()(const Network &e) const
        {
            return QStringLiteral("Pondry couldn't connect (%1). Make sure you're online and try again.")
                .arg(e.text);
        }
        QString operator()(const Server &e) const { return e.message; }
        QString operator()(const Storage &e) const
        {
            // Message "Access denied" with code "AccessDenied" reads "Access denied
            // (AccessDenied)".
            return e.message + QStringLiteral(" (") + e.code + QStringLiteral(")");
        }
        QString operator()(const InvalidResponse &e) const
        {
            return QStringLiteral("Unexpected response: ") + e.text;
        }
        QString operator()(const Cancelled &) const { return QStringLiteral("Cancelled"); }
        QString operator()(const File &e) const { return e.text; }
    };
    return std::visit(Describe{}, m_value);
}

} // namespace pondry
