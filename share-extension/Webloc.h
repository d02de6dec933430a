#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace pondry::Webloc {

// The name a shared link is saved under, without the extension: its host, or "Link" when it
// has none (a mail address, for example).
QString baseName(const QUrl &link);

// The .webloc form of a link: an XML property list, version 1.0, holding one dictionary whose
// only key "URL" has the link's absolute string as its value.
QByteArray encode(const QUrl &link);

} // namespace pondry::Webloc
