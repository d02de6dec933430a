#include "Shell/UrlRouter.h"

#include "Common/AppModel.h"
#include "Common/IncomingFiles.h"
#include "Common/PasteboardImportInterface.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "Common/ShellServices.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pondry {

UrlRouter::UrlRouter(AppModel &model, ShellServices &services)
    : m_model(model)
    , m_services(services)
{
}

QString UrlRouter::routeOf(const QUrl &url)
{
    QStringList parts{url.host()};
    for (const QString &component : url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts.append(component);
    return parts.join(QLatin1Char('/'));
}

QList<UrlRouter::QueryItem> UrlRouter::queryItems(const QUrl &url)
{
    QList<QueryItem> items;
    if (!url.hasQuery())
        return items;
    for (const QString &piece : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0) {
            items.append({QUrl::fromPercentEncoding(piece.toUtf8()), std::nullopt});
        } else {
            items.append({QUrl::fromPercentEncoding(piece.left(eq).toUtf8()),
                          QUrl::fromPercentEncoding(piece.mid(eq + 1).toUtf8())});
        }
    }
    return items;
}

QStringList UrlRouter::queryValues(const QList<QueryItem> &items)
{
    QStringList values;
    for (const auto &[name, value] : items) {
        if (value)
            values.append(*value);
    }
    return values;
}

std::optional<QUuid> UrlRouter::shelfID(const QUrl &url)
{
    for (const auto &[name, value] : queryItems(url)) {
        if (name != QLatin1String("id"))
            continue;
        if (!value || value->size() != 36)
            return std::nullopt;
        const QUuid id = QUuid::fromString(*value);
        if (id.isNull())
            return std::nullopt;
        return id;
    }
    return std::nullopt;
}

void UrlRouter::route(const QUrl &url)
{
    if (url.scheme() != QLatin1String("pondry"))
        return;
    const QString route = routeOf(url);
    ShelfCoordinatorInterface *coordinator = m_services.coordinator;
    const auto present = [this](const QString &id) {
        if (m_services.presentWindow)
            m_services.presentWindow(id);
    };

    if (route == QLatin1String("shelf/new")) {
        if (coordinator)
            coordinator->newShelf({});
        return;
    }
    if (route == QLatin1String("shelf/new-clipboard")) {
        QList<ShelfItem> items;
        if (m_services.pasteboardImport)
            items = m_services.pasteboardImport->items(QGuiApplication::clipboard()->mimeData(), m_model);
        if (items.isEmpty() && m_services.beep)
            m_services.beep();
        if (coordinator)
            coordinator->newShelf(items);
        return;
    }
    if (route == QLatin1String("shelf/open-last") || route == QLatin1String("shelf/restore")) {
        if (coordinator)
            coordinator->reopenLastClosed();
        return;
    }
    if (route == QLatin1String("shelf/close-all")) {
        if (coordinator)
            coordinator->closeAll();
        return;
    }
    if (route == QLatin1String("settings")) {
        present(QStringLiteral("settings"));
        return;
    }
    if (route == QLatin1String("uploads")) {
        present(QStringLiteral("history"));
        return;
    }
    if (route.startsWith(QLatin1String("shelf/drag"))) {
        if (const auto id = shelfID(url)) {
            if (coordinator)
                coordinator->summonToMouse(*id);
            return;
        }
    }
    if (route.startsWith(QLatin1String("shelf/reopen"))) {
        if (const auto id = shelfID(url)) {
            if (coordinator)
                coordinator->open(*id);
            return;
        }
    }
    if (route.startsWith(QLatin1String("shelf/add"))) {
        QList<QueryItem> files;
        for (const QueryItem &item : queryItems(url)) {
            if (item.first == QLatin1String("file"))
                files.append(item);
        }
        // Anyone can open a pondry:// URL: only real files and folders, named by absolute
        // path, go on a shelf.
        const QList<ShelfItem> items = IncomingFiles::items(queryValues(files));
        if (!items.isEmpty() && coordinator)
            coordinator->addIncoming(items, false);
    }
}

} // namespace pondry
