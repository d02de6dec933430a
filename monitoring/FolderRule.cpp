/*
 * Decides whether a file meets one rule. matches() picks the fact the criterion asks for and
 * compares it with the rule's value as text, as a byte count or as a kind. Text goes through
 * compareText(), which brings both sides to the same form and accepts a partial match only at
 * whole characters. comparisons() lists what can be chosen for a criterion and label() gives the
 * wording, so a new criterion or comparison has to be added in all of these.
 */
#include "monitoring/FolderRule.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include <limits>

namespace pondry {

namespace {

using Comparison = FolderRule::Comparison;
using Criterion = FolderRule::Criterion;

// Lower-casing is QString's locale-independent full mapping; composing afterwards makes a
// precomposed letter and the letter with a combining mark the same text.
QString comparable(const QString &text, bool caseSensitive)
{
    return (caseSensitive ? text : text.toLower()).normalized(QString::NormalizationForm_C);
}

// Prefixes, suffixes and matches must not split a letter from its combining marks.
bool atCharacterBoundary(const QString &text, qsizetype position)
{
    // Both ends of the text are boundaries by definition, which also covers an empty text.
    if (position <= 0 || position >= text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

bool containsCharacters(const QString &text, const QString &part)
{
    // An empty part is contained in nothing, so "contains" fails and "doesn't contain" holds for
    // it.
    if (part.isEmpty())
        return false;
    // Searching goes on one position after a rejected hit. With "x" plus a combining acute
    // followed by a plain "x", looking for "x" rejects the hit at 0, whose end splits the accented
    // letter, and accepts the one at 2.
    for (qsizetype from = text.indexOf(part); from >= 0; from = text.indexOf(part, from + 1)) {
        if (atCharacterBoundary(text, from) && atCharacterBoundary(text, from + part.size()))
            return true;
    }
    return false;
}

bool compareText(const QString &fileText, const QString &ruleText, Comparison comparison,
                 bool caseSensitive)
{
    const QString text = comparable(fileText, caseSensitive);
    const QString part = comparable(ruleText, caseSensitive);
    switch (comparison) {
    case Comparison::equals: return text == part;
    case Comparison::doesNotEqual: return text != part;
    case Comparison::contains: return containsCharacters(text, part);
    case Comparison::doesNotContain: return !containsCharacters(text, part);
    case Comparison::beginsWith:
        // An empty value matches here and under endsWith, unlike under contains.
        return text.startsWith(part) && atCharacterBoundary(text, part.size());
    case Comparison::endsWith:
        return text.endsWith(part) && atCharacterBoundary(text, text.size() - part.size());
    case Comparison::greaterThan:
    // Ordering has no meaning for text, so such a rule matches no name or extension.
    case Comparison::lessThan: return false;
    }
    return false;
}

} // namespace

FolderRule::FolderRule(QUuid id, Criterion criterion, Comparison comparison, QString value)
    : id(id)
    , criterion(criterion)
    , comparison(comparison)
    , value(std::move(value))
{}

std::optional<qint64> FolderRule::parseByteCount(QStringView text)
{
    bool negative = false;
    // One leading sign is accepted; a sign with nothing after it is no number.
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulated negatively so that the most negative 64-bit value still fits.
    qint64 total = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (const QChar c : text) {
        // Only ASCII digits pass, so spaces, separators and units such as "10 MB" make the whole
        // text invalid.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tests before multiplying whether the next step would fall below the lowest value. With
        // total at -922337203685477580, a digit 8 gives exactly the minimum and passes; for a 9
        // the bound is -922337203685477579, so it is refused. The division rounds toward zero,
        // which is what makes the bound exact.
        if (total < (lowest + digit) / 10)
            return std::nullopt;
        total = total * 10 - digit;
    }
    if (negative)
        return total;
    // 9223372036854775808 without a minus sign gets this far, but its positive value does not fit
    // in 64 bits and negating it would overflow.
    if (total == lowest)
        return std::nullopt;
    return -total;
}

bool FolderRule::matches(const FileFacts &file, bool caseSensitive) const
{
    switch (criterion) {
    case Criterion::fileName: return compareText(file.name, value, comparison, caseSensitive);
    case Criterion::fileExtension: {
        // ".pdf" and "pdf" mean the same; only one dot goes.
        const QString wanted = value.startsWith(u'.') ? value.mid(1) : value;
        return compareText(file.ext, wanted, comparison, caseSensitive);
    }
    case Criterion::fileSize: {
        // A value that is no byte count matches no file, whichever comparison is set.
        const auto limit = parseByteCount(value);
        if (!limit)
            return false;
        // Both size comparisons are strict: a file of exactly the limit is neither bigger nor
        // smaller.
        if (comparison == Comparison::greaterThan)
            return file.size > *limit;
        if (comparison == Comparison::lessThan)
            return file.size < *limit;
        return false;
    }
    case Criterion::kind: {
        // Kinds are lower-case raw values: case always counts here.
        const bool same = json::toString(file.kind) == value;
        // Every comparison other than doesNotEqual is treated as equality here.
        return comparison == Comparison::doesNotEqual ? !same : same;
    }
    }
    return false;
}

QString FolderRule::label(Criterion criterion)
{
    // QT_TRANSLATE_NOOP only marks the literal for extraction. The lookup happens at the return,
    // on each call, so the label follows the translator installed at that moment. The context
    // "FolderRule" must be the same in both places or the translation is not found.
    const char *text = "";
    switch (criterion) {
    case Criterion::fileName: text = QT_TRANSLATE_NOOP("FolderRule", "File name"); break;
    case Criterion::fileExtension: text = QT_TRANSLATE_NOOP("FolderRule", "File extension"); break;
    case Criterion::fileSize: text = QT_TRANSLATE_NOOP("FolderRule", "File size"); break;
    case Criterion::kind: text = QT_TRANSLATE_NOOP("FolderRule", "Kind"); break;
    }
    return QCoreApplication::translate("FolderRule", text);
}

QString FolderRule::label(Comparison comparison)
{
    const char *text = "";
    switch (comparison) {
    case Comparison::equals: text = QT_TRANSLATE_NOOP("FolderRule", "Is"); break;
    case Comparison::doesNotEqual: text = QT_TRANSLATE_NOOP("FolderRule", "Isn't"); break;
    case Comparison::contains: text = QT_TRANSLATE_NOOP("FolderRule", "Contains"); break;
    case Comparison::doesNotContain: text = QT_TRANSLATE_NOOP("FolderRule", "Doesn't contain"); break;
    case Comparison::beginsWith: text = QT_TRANSLATE_NOOP("FolderRule", "Starts with"); break;
    case Comparison::endsWith: text = QT_TRANSLATE_NOOP("FolderRule", "Ends with"); break;
    case Comparison::greaterThan: text = QT_TRANSLATE_NOOP("FolderRule", "Bigger than"); break;
    case Comparison::lessThan: text = QT_TRANSLATE_NOOP("FolderRule", "Smaller than"); break;
    }
    return QCoreApplication::translate("FolderRule", text);
}

QList<FolderRule::Comparison> FolderRule::comparisons(Criterion criterion)
{
    // These lists mirror what matches() can evaluate: sizes know only the two orderings, kinds
    // only equality and its opposite, and text everything but the orderings.
    switch (criterion) {
    case Criterion::fileName:
    case Criterion::fileExtension:
        return {Comparison::equals,         Comparison::doesNotEqual, Comparison::contains,
                Comparison::doesNotContain, Comparison::beginsWith,   Comparison::endsWith};
    case Criterion::fileSize: return {Comparison::greaterThan, Comparison::lessThan};
    case Criterion::kind: return {Comparison::equals, Comparison::doesNotEqual};
    }
    return {};
}

} // namespace pondry
