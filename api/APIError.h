#pragma once

#include <QString>

#include <optional>
#include <type_traits>
#include <variant>

namespace pondry {

// The one error into which every failed request to a storage provider is turned. Its
// description is the text the user sees.
class APIError
{
public:
    struct Network
    {
        QString text;
        bool operator==(const Network &) const = default;
    };
    struct Server
    {
        int status = 0; // 0 when no HTTP status was received
        QString message;
        std::optional<QString> code; // never shown; takes part in equality only
        bool operator==(const Server &) const = default;
    };
    struct Storage
    {
        QString code;
        QString message;
        bool operator==(const Storage &) const = default;
    };
    struct InvalidResponse
    {
        QString text;
        bool operator==(const InvalidResponse &) const = default;
    };
    struct Cancelled
    {
        bool operator==(const Cancelled &) const = default;
    };
    // The local file that was to be sent could not be read: nothing the network did.
    struct File
    {
        QString text; // says which file and why
        bool operator==(const File &) const = default;
    };
    using Value = std::variant<Network, Server, Storage, InvalidResponse, Cancelled, File>;

    template <class Case>
        requires(std::is_same_v<Case, Network> || std::is_same_v<Case, Server> || std::is_same_v<Case, Storage>
                 || std::is_same_v<Case, InvalidResponse> || std::is_same_v<Case, Cancelled>
                 || std::is_same_v<Case, File>)
    APIError(Case value) : m_value(std::move(value))
    {}

    static APIError network(const QString &text) { return Network{text}; }
    static APIError server(int status, const QString &message,
                           std::optional<QString> code = std::nullopt)
    {
        return Server{status, message, std::move(code)};
    }
    static APIError storage(const QString &code, const QString &message)
    {
        return Storage{code, message};
    }
    static APIError invalidResponse(const QString &text) { return InvalidResponse{text}; }
    static APIError cancelled() { return Cancelled{}; }
    static APIError file(const QString &text) { return File{text}; }

    const Value &value() const { return m_value; }
    template <class Case>
    const Case *as() const
    {
        return std::get_if<Case>(&m_value);
    }
    bool isCancelled() const { return as<Cancelled>() != nullptr; }

    QString errorDescription() const;

    bool operator==(const APIError &) const = default;

private:
    Value m_value;
};

} // namespace pondry
