#pragma once

#include "api/UploadProgress.h"
#include "model/ShareOptions.h"

#include <QString>
#include <QUrl>

#include <type_traits>
#include <utility>
#include <variant>

namespace pondry {

// Where a shelf's share-link upload stands: the options sheet, the upload running with its
// progress, the link it made, its failure, or nothing. A value the shelf's view model holds and
// its views draw; what moves it from case to case is the view model's.
class ShelfShareState
{
public:
    // The options sheet is open for the service (possibly the alias "link").
    struct Options
    {
        QString serviceID;
        ShareOptions options;
        bool operator==(const Options &) const = default;
    };
    struct Running
    {
        QString serviceID;
        UploadProgress progress;
        bool operator==(const Running &) const = default;
    };
    struct Done
    {
        QUrl link;
        bool operator==(const Done &) const = default;
    };
    struct Failed
    {
        QString message;
        QString details;
        bool operator==(const Failed &) const = default;
    };
    struct Idle
    {
        bool operator==(const Idle &) const = default;
    };
    using Value = std::variant<Options, Running, Done, Failed, Idle>;

    ShelfShareState() = default;
    template <class Case>
        requires(std::is_constructible_v<Value, Case>)
    ShelfShareState(Case value) : m_value(std::move(value))
    {}

    static ShelfShareState options(const QString &serviceID, const ShareOptions &options)
    {
        return Options{serviceID, options};
    }
    static ShelfShareState running(const QString &serviceID, const UploadProgress &progress = {})
    {
        return Running{serviceID, progress};
    }
    static ShelfShareState done(const QUrl &link) { return Done{link}; }
    static ShelfShareState failed(const QString &message, const QString &details)
    {
        return Failed{message, details};
    }
    static ShelfShareState idle() { return Idle{}; }

    const Value &value() const { return m_value; }
    template <class Case>
    const Case *as() const
    {
        return std::get_if<Case>(&m_value);
    }
    bool isIdle() const { return std::holds_alternative<Idle>(m_value); }

    bool operator==(const ShelfShareState &) const = default;

private:
    Value m_value = Idle{};
};

} // namespace pondry
