/*
 * Supplies the base name and file bytes that ShareHandOff passes to ShareFolder::write for a link,
 * both worked out from the URL alone.
 */
#include "Webloc.h"

#include <QXmlStreamWriter>

namespace pondry::Webloc {

QString baseName(const QUrl &link)
{
    const QString host = link.host();
    // Two links to one host get the same name here; ShareFolder::nextName numbers the second.
    return host.isEmpty() ? QStringLiteral("Link") : host;
}

QByteArray encode(const QUrl &link)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(-1); // one tab, as property lists are written
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("dict"));
    xml.writeTextElement(QStringLiteral("key"), QStringLiteral("URL"));
    // The writer escapes markup itself, so "?a=1&b=2" is stored with "&amp;amp;" and must not be
    // escaped beforehand.
    xml.writeTextElement(QStringLiteral("string"), QString::fromUtf8(link.toEncoded()));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

} // namespace pondry::Webloc
