#include "Shell/UrlRouter.h"

#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"
#include "Common/IncomingFiles.h"
#include "Common/PasteboardImportInterface.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "Common/ShellServices.h"
#include "Shell/ShortcutsActions.h"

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
    // The query is split while still encoded and each piece is decoded afterwards, so an escaped
    // separator stays inside its value: "file=/a%26b" is one item with the value "/a&b".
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
            // Only the first "=" separates, so "file=/a=b" has the value "/a=b", and "id=" has an
            // empty value rather than none.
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
        // QUuid::fromString also accepts the form in braces, which is 38 characters long; the
        // length test keeps that out. A bad first id ends the search, so a later valid one is not
        // tried.
        if (!value || value->size() != 36)
            return std::nullopt;
        const QUuid id = QUuid::fromString(*value);
        // fromString gives a null id for text it can't parse, so this refuses malformed text and
        // the all-zero UUID alike.
        if (id.isNull())
            return std::nullopt;
        return id;
    }
    return std::nullopt;
}

namespace {

// The URL for messages: escaped, and cut short, since anyone can send one of any length.
QString shown(const QUrl &url)
{
    constexpr qsizetype longest = 200;
    QString text = url.toString(QUrl::FullyEncoded);
    // The cut comes before the escaping, so the limit counts characters of the encoded URL and the
    // shown text can be longer.
    if (text.size() > longest)
        text = text.left(longest) + QStringLiteral("…");
    return DiagnosticLog::escaped(text);
}

// The percent-decoded bytes of every item with this name that has a value.
QList<QByteArray> rawQueryValues(const QUrl &url, const QByteArray &name)
{
    QList<QByteArray> values;
    // Works on bytes because decoding to QString would already have replaced those that are not
    // UTF-8, and the caller has to judge the name as it was sent.
    for (const QByteArray &piece : url.query(QUrl::FullyEncoded).toUtf8().split('&')) {
        const qsizetype eq = piece.indexOf('=');
        if (eq >= 0 && QByteArray::fromPercentEncoding(piece.left(eq)) == name)
            values.append(QByteArray::fromPercentEncoding(piece.mid(eq + 1)));
    }
    return values;
}

} // namespace

void UrlRouter::route(const QUrl &url, std::function<void(const RequestResult &)> done)
{
    // Without a coordinator this request goes on to routeAtOnce(), which answers that there are no
    // shelves. Otherwise `done` is moved away here and must not be called again.
    if (url.scheme() == QLatin1String("pondry") && routeOf(url) == QLatin1String("shelf/new-clipboard")
        && m_services.coordinator)
        return ShortcutsActions::pasteIntoNewShelfLater(m_services, m_model, std::move(done));
    done(routeAtOnce(url));
}

RequestResult UrlRouter::routeAtOnce(const QUrl &url)
{
    if (url.scheme() != QLatin1String("pondry"))
        return RequestResult::failure(QStringLiteral("“%1” is not a pondry:// URL.").arg(shown(url)));
    const QString route = routeOf(url);
    ShelfCoordinatorInterface *coordinator = m_services.coordinator;
    const auto present = [this](const QString &id) {
        if (m_services.presentWindow)
            m_services.presentWindow(id);
    };
    // An empty result means that the coordinator was there and the action was called; what the
    // action itself achieved is not reported.
    const auto withShelves = [coordinator](const std::function<void(ShelfCoordinatorInterface &)> &action) {
        if (!coordinator)
            return RequestResult::failure(ShellServices::noShelvesMessage());
        action(*coordinator);
        return RequestResult{};
    };

    if (route == QLatin1String("shelf/new"))
        return withShelves([](ShelfCoordinatorInterface &shelves) { shelves.newShelf({}); });
    // With shelves, route() answers it once the clipboard is imported.
    if (route == QLatin1String("shelf/new-clipboard"))
        return RequestResult::failure(ShellServices::noShelvesMessage());
    if (route == QLatin1String("shelf/open-last") || route == QLatin1String("shelf/restore"))
        return withShelves([](ShelfCoordinatorInterface &shelves) { shelves.reopenLastClosed(); });
    if (route == QLatin1String("shelf/close-all"))
        return withShelves([](ShelfCoordinatorInterface &shelves) { shelves.closeAll(); });
    if (route == QLatin1String("settings")) {
        present(QStringLiteral("settings"));
        return {};
    }
    if (route == QLatin1String("uploads")) {
        // The route and the window have different names: "history" is the identifier
        // WindowPresenter uses for the Shared Links window.
        present(QStringLiteral("history"));
        return {};
    }
    // A prefix match, so "shelf/drag/x" is accepted too. When there is no usable id, control falls
    // through to the shared failure below the reopen case.
    if (route.startsWith(QLatin1String("shelf/drag"))) {
        if (const auto id = shelfID(url))
            return withShelves([id](ShelfCoordinatorInterface &shelves) { shelves.summonToMouse(*id); });
    }
    if (route.startsWith(QLatin1String("shelf/reopen"))) {
        if (const auto id = shelfID(url))
            return withShelves([id](ShelfCoordinatorInterface &shelves) { shelves.open(*id); });
    }
    if (route.startsWith(QLatin1String("shelf/drag")) || route.startsWith(QLatin1String("shelf/reopen")))
        return RequestResult::failure(QStringLiteral("“%1” names no shelf: it needs id=, a shelf's UUID.").arg(shown(url)));
    if (route.startsWith(QLatin1String("shelf/add"))) {
        QStringList paths;
        for (const QueryItem &item : queryItems(url)) {
            if (item.first != QLatin1String("file") || !item.second)
                continue;
            // A name that is not UTF-8 decodes to another name, of replacement characters.
            if (item.second->contains(QChar::ReplacementCharacter)) {
                // The replacement character can also be a genuine part of a valid name, so its
                // presence only prompts this look at the raw bytes. If they are all valid, the
                // decoded path is used as it is.
                for (const QByteArray &name : rawQueryValues(url, "file")) {
                    if (!IncomingFiles::isValidName(name))
                        return RequestResult::failure(IncomingFiles::invalidNameMessage(name));
                }
            }
            paths.append(*item.second);
        }
        if (paths.isEmpty())
            return RequestResult::failure(
                QStringLiteral("“%1” names no file: give each one as file=, its full path.").arg(shown(url)));
        // Anyone can open a pondry:// URL: only real files and folders, named by absolute
        // path, go on a shelf.
        const QList<ShelfItem> items = IncomingFiles::items(paths);
        // The files are checked before the coordinator, so a request with nothing usable gets the
        // reason about its files even when there are no shelves.
        if (items.isEmpty())
            return RequestResult::failure(IncomingFiles::refusal(paths));
        return withShelves([items](ShelfCoordinatorInterface &shelves) { shelves.addIncoming(items, false); });
    }
    return RequestResult::failure(QStringLiteral("Pondry has nothing to open at “%1”.").arg(shown(url)));
}

} // namespace pondry
