/*
 * Holds the fixed table of actions and answers questions about it: lookup by id, the subset that
 * can be stored by raw id, the list of recently used ids, and a ranked search. The table is built
 * once, on first use, and the other lists are copied from it or from candidates the caller passes
 * in. recording() produces raw ids with the newest first, and descriptors() turns such ids back
 * into entries. search() scores each candidate's title and keywords, then lets recent use break
 * ties.
 */
#include "actions/ActionCatalog.h"

#include <algorithm>
#include <optional>

namespace pondry::ActionCatalog {

namespace {

// Caps both what descriptors() returns and what recording() keeps, so a recorded list is never
// longer than what can be read back.
constexpr int maxStoredActions = 8;

// The title is read as UTF-8 because some titles hold an ellipsis; symbol and keywords are read as
// Latin-1 and must stay within it.
ActionDescriptor entry(ActionID id, const char *title, const char *symbol,
                       std::initializer_list<const char *> keywords, ActionDescriptor::Group group,
                       ActionDescriptor::Requirement requirement)
{
    ActionDescriptor d;
    d.id = id;
    d.title = QString::fromUtf8(title);
    d.symbol = QString::fromLatin1(symbol);
    for (const char *k : keywords)
        d.keywords.append(QString::fromLatin1(k));
    d.group = group;
    d.requirement = requirement;
    return d;
}

// The order of entries matters: search() falls back on it for equal matches when it is given this
// list. Keywords must be lower case, since score() compares them as they stand with a lower-cased
// query.
QList<ActionDescriptor> makeCatalogue()
{
    using A = ActionID;
    using G = ActionDescriptor::Group;
    using R = ActionDescriptor::Requirement;
    return {
        entry(A::copyLink, "Copy Link", "link", {"upload", "cloud", "url", "public", "link", "share"}, G::share, R::anyItems),
        entry(A::dropbox, "Link via Dropbox", "shippingbox", {"upload", "dropbox", "link"}, G::share, R::anyItems),
        entry(A::googleDrive, "Link via Google Drive", "externaldrive", {"upload", "google", "drive", "link"}, G::share, R::anyItems),
        entry(A::oneDrive, "Link via OneDrive", "cloud", {"upload", "onedrive", "microsoft", "link"}, G::share, R::anyItems),
        entry(A::icloud, "Link via iCloud", "icloud", {"upload", "icloud", "link"}, G::share, R::anyItems),
        entry(A::s3, "Link via S3", "server.rack", {"upload", "s3", "aws", "bucket", "link"}, G::share, R::anyItems),
        entry(A::airdrop, "AirDrop", "airplayaudio", {"send", "airdrop"}, G::share, R::anyItems),
        entry(A::mail, "Mail", "envelope", {"send", "email", "mail"}, G::share, R::anyItems),
        entry(A::messages, "Messages", "message", {"send", "message", "imessage"}, G::share, R::anyItems),
        entry(A::notes, "Notes", "note.text", {"send", "notes", "note"}, G::share, R::anyItems),
        entry(A::sendToDevice, "Send to Device", "iphone.and.arrow.forward", {"send", "iphone", "ipad", "device", "phone"}, G::share, R::anyItems),
        entry(A::shareMore, "More\u2026", "square.and.arrow.up", {"share", "send"}, G::share, R::anyItems),
        entry(A::open, "Open", "arrow.up.forward.app", {"open", "launch"}, G::open, R::anyItems),
        entry(A::openWith, "Open With", "app.badge", {"open", "application"}, G::open, R::anyItems),
        entry(A::quickLook, "Quick Look", "eye", {"preview", "look"}, G::open, R::anyItems),
        entry(A::reveal, "Show in File Manager", "folder", {"reveal", "finder", "location"}, G::open, R::anyItems),
        entry(A::copy, "Copy", "doc.on.doc", {"copy", "clipboard", "pasteboard"}, G::clipboard, R::anyItems),
        entry(A::copyPaths, "Copy Paths", "text.alignleft", {"copy", "path", "location"}, G::clipboard, R::anyItems),
        entry(A::addFromClipboard, "Add Copied Items", "doc.on.clipboard", {"paste", "clipboard", "pasteboard"}, G::clipboard, R::none),
        entry(A::paste, "Paste", "doc.on.clipboard.fill", {"paste", "clipboard", "pasteboard", "add"}, G::clipboard, R::none),
        entry(A::compress, "Compress", "archivebox", {"zip", "archive", "compress"}, G::file, R::anyItems),
        entry(A::copyToFolder, "Copy to Folder\u2026", "arrow.right.doc.on.clipboard", {"copy", "folder", "duplicate", "save"}, G::file, R::anyItems),
        entry(A::moveToFolder, "Move to Folder\u2026", "folder.badge.plus", {"move", "folder", "organize"}, G::file, R::anyItems),
        entry(A::rename, "Rename File\u2026", "pencil", {"rename", "filename", "change"}, G::file, R::oneItem),
        entry(A::showInNewShelf, "Duplicate onto New Shelf", "plus.square.on.square", {"shelf", "copy", "new"}, G::shelf, R::anyItems),
        entry(A::moveToNewShelf, "Split onto New Shelf", "arrow.right.square", {"shelf", "move", "new"}, G::shelf, R::anyItems),
        entry(A::remove, "Take Off Shelf", "minus.circle", {"remove", "delete"}, G::shelf, R::anyItems),
        entry(A::clear, "Empty This Shelf", "trash", {"clear", "empty", "remove", "trash"}, G::shelf, R::anyItems),
        entry(A::sort, "Sort By", "arrow.up.arrow.down", {"sort", "order"}, G::shelf, R::none),
        entry(A::dock, "Tuck to Side", "sidebar.right", {"tuck", "dock", "edge", "side", "hide"}, G::shelf, R::none),
        entry(A::customize, "Customize Shelf\u2026", "slider.horizontal.3", {"name", "color", "settings"}, G::shelf, R::none),
    };
}

// Blanks and tabs only: a line break typed into the bar is part of the query.
QString trimBlanks(const QString &text)
{
    // Text made only of blanks moves `begin` up to `end`, so the second loop does nothing and the
    // result is empty.
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Rates a match, lower being better, or gives nothing when the action doesn't match. `query` must
// be lower case and not empty, as an empty one would match every title with 0. For "cloud", "Copy
// Link" gets 2 through its keyword, and "Link via iCloud" gets 3 because the text sits inside a
// word.
std::optional<int> score(const ActionDescriptor &d, const QString &query)
{
    const QString title = d.title.toLower();
    if (title.startsWith(query))
        return 0;
    // Only single words are compared here, so a query with a space, such as "to folder", can't
    // match at this step; it finds "Copy to Folder…" through the last test, with 3.
    const QStringList words = title.split(u' ', Qt::SkipEmptyParts);
    if (std::any_of(words.begin(), words.end(), [&](const QString &w) { return w.startsWith(query); }))
        return 1;
    if (std::any_of(d.keywords.begin(), d.keywords.end(),
                    [&](const QString &k) { return k.startsWith(query); }))
        return 2;
    if (title.contains(query))
        return 3;
    return std::nullopt;
}

} // namespace

// The list lives until the program ends and isn't changed after it is built, so references into
// it, such as those from descriptor(), stay valid.
const QList<ActionDescriptor> &all()
{
    static const QList<ActionDescriptor> catalogue = makeCatalogue();
    return catalogue;
}

// `id` must have an entry in the catalogue: the result is a reference into it, and there is no
// value for "not found". A new ActionID therefore needs an entry before it is passed here.
const ActionDescriptor &descriptor(ActionID id)
{
    const auto &list = all();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [id](const ActionDescriptor &d) { return d.id == id; });
    Q_ASSERT(it != list.end());
    return *it;
}

// The actions that descriptors() accepts, in catalogue order. An action added to the catalogue
// outside the shelf group appears here by itself unless its id is excluded below.
const QList<ActionDescriptor> &itemActions()
{
    static const QList<ActionDescriptor> items = [] {
        QList<ActionDescriptor> out;
        for (const ActionDescriptor &d : all()) {
            if (d.group == ActionDescriptor::Group::shelf)
                continue;
            if (d.id == ActionID::addFromClipboard || d.id == ActionID::paste
                || d.id == ActionID::openWith || d.id == ActionID::shareMore)
                continue;
            out.append(d);
        }
        return out;
    }();
    return items;
}

// Keeps the order of `rawIDs`, with a repeated id holding its first place. Ids that are unknown or
// not among itemActions() are dropped silently, so a stored list may name actions that no longer
// qualify.
QList<ActionDescriptor> descriptors(const QStringList &rawIDs)
{
    QList<ActionDescriptor> out;
    QStringList seen;
    for (const QString &raw : rawIDs) {
        if (seen.contains(raw))
            continue;
        seen.append(raw);
        const auto &items = itemActions();
        const auto it = std::find_if(items.begin(), items.end(),
                                     [&](const ActionDescriptor &d) { return rawValue(d.id) == raw; });
        if (it == items.end())
            continue;
        out.append(*it);
        // Counts the entries found, not the ids read: ten distinct ids, two of them unknown, still
        // give eight.
        if (out.size() == maxStoredActions)
            break;
    }
    return out;
}

// Puts the action just used in front and drops its earlier mention, so using it again moves it up
// instead of listing it twice.
QStringList recording(ActionID used, const QStringList &recent)
{
    const QString raw = rawValue(used);
    QStringList out{raw};
    for (const QString &entry : recent) {
        if (entry != raw)
            out.append(entry);
    }
    // Eight other actions plus the new one make nine, and the cut drops the last, the one used
    // longest ago.
    return out.mid(0, maxStoredActions);
}

// Returns copies of the matching candidates, best first. With nothing typed every candidate is
// returned, the recent ones leading.
QList<ActionDescriptor> search(const QString &query, const QList<ActionDescriptor> &candidates,
                               const QList<ActionID> &recent)
{
    const QString q = trimBlanks(query).toLower();
    if (q.isEmpty()) {
        QList<ActionDescriptor> out;
        for (ActionID id : recent) {
            const auto it = std::find_if(candidates.begin(), candidates.end(),
                                         [id](const ActionDescriptor &d) { return d.id == id; });
            // Skips recent actions that aren't among the candidates and ids that `recent` repeats.
            if (it != candidates.end() && !out.contains(*it))
                out.append(*it);
        }
        for (const ActionDescriptor &d : candidates) {
            if (!out.contains(d))
                out.append(d);
        }
        return out;
    }

    struct Ranked
    {
        int score;
        qsizetype recency;
        const ActionDescriptor *descriptor;
    };
    // Sorts an action that isn't in `recent` behind those at positions 0 to 98.
    constexpr qsizetype notRecent = 99;
    std::vector<Ranked> ranked;
    for (const ActionDescriptor &d : candidates) {
        const auto s = score(d, q);
        if (!s)
            continue;
        const qsizetype position = recent.indexOf(d.id);
        // The pointer refers into `candidates`, which stays unchanged until the results are copied
        // out.
        ranked.push_back({*s, position < 0 ? notRecent : position, &d});
    }
    // Match quality comes before recency. For "link" with S3 at position 1 and Copy Link at 0,
    // "Link via S3" ranks as (0, 1), "Link via Dropbox" as (0, 99) and "Copy Link" as (1, 0), so
    // Copy Link comes after both. The sort is stable, so full ties keep the order of the
    // candidates.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        return std::tie(a.score, a.recency) < std::tie(b.score, b.recency);
    });
    QList<ActionDescriptor> out;
    out.reserve(qsizetype(ranked.size()));
    for (const Ranked &r : ranked)
        out.append(*r.descriptor);
    return out;
}

} // namespace pondry::ActionCatalog
