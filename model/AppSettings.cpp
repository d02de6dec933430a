/*
 * Hashes, writes and reads the settings by walking the one tuple from jsonFields(), so a field
 * listed there takes part in all three.
 */
#include "model/AppSettings.h"

namespace pondry {

size_t qHash(const AppSettings &s, size_t seed) noexcept
{
    HashBuilder h(seed);
    std::apply([&h, &s](const auto &...f) { (h.add(s.*(f.member)), ...); }, AppSettings::jsonFields());
    return h.value();
}

} // namespace pondry

namespace pondry::json {

QJsonValue Codec<AppSettings>::encode(const AppSettings &value)
{
    // The clearing below works on a copy, so the caller's value keeps its password.
    AppSettings stored = value;
    stored.uploadDefaults.password.clear();
    stored.uploadDefaults.passwordEnabled = false;

    QJsonObject o;
    std::apply([&](const auto &...f) { (detail::encodeField(stored, f, o), ...); }, AppSettings::jsonFields());
    return o;
}

bool Codec<AppSettings>::decode(const QJsonValue &j, AppSettings &out, QString &error)
{
    if (!j.isObject()) {
        error = QStringLiteral("expected an object");
        return false;
    }
    const QJsonObject o = j.toObject();
    AppSettings result;
    // The && fold stops at the first field that fails, leaving its message in error and the
    // caller's out untouched.
    const bool ok = std::apply([&](const auto &...f) { return (detail::decodeField(o, f, result, error) && ...); },
                               AppSettings::jsonFields());
    if (!ok)
        return false;
    out = std::move(result);
    return true;
}

} // namespace pondry::json
