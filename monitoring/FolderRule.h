#pragma once

#include "model/Hashing.h"
#include "model/Json.h"
#include "monitoring/FileFacts.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace pondry {

// One condition a new file in a watched folder must meet.
struct FolderRule
{
    // What the rule looks at.
    enum class Criterion { fileName, fileExtension, fileSize, kind };
    // How the rule's value is compared.
    enum class Comparison {
        equals,
        doesNotEqual,
        contains,
        doesNotContain,
        beginsWith,
        endsWith,
        greaterThan,
        lessThan
    };

    QUuid id;
    Criterion criterion = Criterion::fileName;
    Comparison comparison = Comparison::equals;
    // Bytes in decimal for a size rule, a kind's raw value for a kind rule, else the text.
    QString value;

    FolderRule() = default;
    FolderRule(QUuid id, Criterion criterion, Comparison comparison, QString value);

    // Whether one file passes this rule. A comparison its criterion does not offer (possible
    // in an edited file) still evaluates: text and size rules then never match, and a kind
    // rule treats anything but "Isn't" as "Is".
    bool matches(const FileFacts &file, bool caseSensitive) const;

    static QString label(Criterion criterion);
    static QString label(Comparison comparison);
    // The comparisons the rule editor offers for a criterion, in menu order.
    static QList<Comparison> comparisons(Criterion criterion);

    // A size rule's value: an optional sign and ASCII digits, nothing else, within 64 bits.
    static std::optional<qint64> parseByteCount(QStringView text);

    friend bool operator==(const FolderRule &, const FolderRule &) = default;

    static auto jsonFields()
    {
        using json::field;
        return std::tuple{field("id", &FolderRule::id),
                          field("criterion", &FolderRule::criterion),
                          field("comparison", &FolderRule::comparison),
                          field("value", &FolderRule::value)};
    }
};

inline size_t qHash(const FolderRule &r, size_t seed = 0) noexcept
{
    return HashBuilder(seed).addAll(r.id, r.criterion, r.comparison, r.value).value();
}

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::FolderRule::Criterion>
{
    using C = pondry::FolderRule::Criterion;
    static constexpr std::array entries{std::pair{C::fileName, "fileName"},
                                        std::pair{C::fileExtension, "fileExtension"},
                                        std::pair{C::fileSize, "fileSize"},
                                        std::pair{C::kind, "kind"}};
};

template <>
struct pondry::json::EnumTraits<pondry::FolderRule::Comparison>
{
    using C = pondry::FolderRule::Comparison;
    static constexpr std::array entries{
        std::pair{C::equals, "equals"},           std::pair{C::doesNotEqual, "doesNotEqual"},
        std::pair{C::contains, "contains"},       std::pair{C::doesNotContain, "doesNotContain"},
        std::pair{C::beginsWith, "beginsWith"},   std::pair{C::endsWith, "endsWith"},
        std::pair{C::greaterThan, "greaterThan"}, std::pair{C::lessThan, "lessThan"}};
};
