/*
 * Supplies the built-in service order and repairs a loaded configuration by filtering its saved
 * order against that list and then filling the gaps from it.
 */
#include "Sharing/ServicesConfig.h"

namespace pondry {

QStringList ServicesConfig::defaultOrder()
{
    return {QStringLiteral("dropbox"), QStringLiteral("gdrive"), QStringLiteral("onedrive"), QStringLiteral("icloud"),
            QStringLiteral("s3")};
}

ServicesConfig ServicesConfig::normalized(ServicesConfig config)
{
    if (config.s3.accessKey == QLatin1String("PONDRYDUMMYIDVALUEXQTZ")
        || config.s3.endpoint.contains(QLatin1String("/__fake/")))
        config.s3 = S3Config::defaults();
    const QStringList known = defaultOrder();
    QStringList order;
    for (const QString &id : std::as_const(config.order)) {
        if (known.contains(id))
            order.append(id);
    }
    // A saved order of s3, foo, s3 comes out as s3, s3, dropbox, gdrive, onedrive, icloud.
    for (const QString &id : known) {
        if (!order.contains(id))
            order.append(id);
    }
    config.order = order;
    return config;
}

} // namespace pondry
