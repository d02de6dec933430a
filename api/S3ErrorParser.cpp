/*
 * Pulls an error code and message out of a reply body by decoding it strictly as UTF-8 and cutting
 * out the text between literal tags.
 */
#include "api/S3ErrorParser.h"

#include <QStringDecoder>

namespace pondry::S3ErrorParser {

namespace {
// Takes the first opening tag and the first closing tag after it: "<Code>NoSuchKey</Code>" gives
// "NoSuchKey". XML entities in the text stay as they are.
std::optional<QString> between(const QString &text, QLatin1String open, QLatin1String close)
{
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + open.size();
    const qsizetype end = text.indexOf(close, from);
    if (end < 0)
        return std::nullopt;
    return text.mid(from, end - from);
}
} // namespace

std::optional<std::pair<QString, QString>> parse(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    // The decoding runs when the QString above is built, so this check has to come after it.
    if (decoder.hasError())
        return std::nullopt;
    if (!text.contains(QLatin1String("<Error>")))
        return std::nullopt;
    const QString code = between(text, QLatin1String("<Code>"), QLatin1String("</Code>"))
                             .value_or(QStringLiteral("Unknown"));
    const QString message = between(text, QLatin1String("<Message>"), QLatin1String("</Message>"))
                                .value_or(QString());
    return std::pair{code, message};
}

} // namespace pondry::S3ErrorParser
