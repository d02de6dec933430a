#include "monitoring/FileNameText.h"

#include <QFile>
#include <QStringDecoder>

namespace pondry {

std::optional<QString> fileNameText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    // Paths go back to the disk through QFile::encodeName: only a name that comes back as the
    // same bytes can be held as text.
    if (decoder.hasError() || QFile::encodeName(text) != bytes)
        return std::nullopt;
    return text;
}

QString fileNameForLog(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

} // namespace pondry
