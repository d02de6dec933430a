#pragma once

#include "PondryServices/S3Config.h"
#include "model/Json.h"

#include <QStringList>

namespace pondry {

// The content of "services.json": the S3 settings (their secret key always written empty; the
// key itself lives in the keyring) and the order of the services in menus.
struct ServicesConfig
{
    S3Config s3 = S3Config::defaults();
    QStringList order = defaultOrder();

    // The known services' ids in table order.
    static QStringList defaultOrder();

    // What a loaded configuration becomes before use: S3 settings left by a test build (its
    // placeholder access key or fake endpoint) start over from the defaults, and the order keeps
    // only known ids (repeats included) followed by each known id it lacks.
    static ServicesConfig normalized(ServicesConfig config);

    friend bool operator==(const ServicesConfig &, const ServicesConfig &) = default;

    static auto jsonFields()
    {
        using namespace json;
        return std::tuple{field("s3", &ServicesConfig::s3), field("order", &ServicesConfig::order)};
    }
};

} // namespace pondry
