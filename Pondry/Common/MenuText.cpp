#include "Common/MenuText.h"

namespace pondry::MenuText {

QString literal(const QString &text)
{
    QString shown = text;
    return shown.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString literalOverBus(const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1Char('_'), QLatin1String("__"));
    // Qt sends the first "&" as "_" and every later one as it stands, which DBusMenu shows as
    // it is: only the first is doubled, so that the "_" it becomes marks a plain "&".
    if (const qsizetype first = shown.indexOf(QLatin1Char('&')); first >= 0)
        shown.insert(first, QLatin1Char('&'));
    return shown;
}

} // namespace pondry::MenuText
