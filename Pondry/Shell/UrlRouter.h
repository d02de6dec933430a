#pragma once

#include "Common/RequestResult.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace pondry {

class AppModel;
struct ShellServices;

// Turns a pondry:// URL into one shelf, window or library action. URLs come from the widget,
// the share helper, the desktop's scheme handler and anyone else; a URL that does nothing
// (another scheme, an unknown route, no usable id or file) is answered with the reason.
class UrlRouter
{
public:
    UrlRouter(AppModel &model, ShellServices &services);

    // The answer comes through `done`: at once for every route but "shelf/new-clipboard", whose
    // answer waits until the clipboard's content has been written, which a full disk fails.
    void route(const QUrl &url, std::function<void(const RequestResult &)> done);

    // The host followed by the path's components, joined with "/": "pondry://shelf/new/"
    // gives "shelf/new".
    static QString routeOf(const QUrl &url);

    // The query's items in order, as (name, value); an item without "=" has no value.
    using QueryItem = std::pair<QString, std::optional<QString>>;
    static QList<QueryItem> queryItems(const QUrl &url);
    // The values of the items that have one, in order (an empty value is kept).
    static QStringList queryValues(const QList<QueryItem> &items);
    // The first `id` item's value when it is a UUID in its 36-character form.
    static std::optional<QUuid> shelfID(const QUrl &url);

private:
    RequestResult routeAtOnce(const QUrl &url);

    AppModel &m_model;
    ShellServices &m_services;
};

} // namespace pondry
