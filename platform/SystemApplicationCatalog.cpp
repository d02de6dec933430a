/*
 * Builds a sorted list of applications, identified by window class, from two sources: desktop
 * entry files and the windows now open on the X display. applications() joins them, letting an
 * entry stand for the windows of its class and adding windows no entry covers. activeWindowClass()
 * separately reads the class of the focused window. The X queries each open a connection of their
 * own and close it before returning, so nothing is shared between calls.
 */
#include "platform/SystemApplicationCatalog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace pondry {

namespace {

// The keys of the [Desktop Entry] group that matter here, unlocalised.
struct Entry
{
    QString name;
    QString windowClass;
    bool hidden = false;
};

// A file that cannot be opened gives an empty entry, which desktopEntries() drops for want of a
// window class.
Entry readEntry(const QString &path)
{
    Entry entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as those for actions, have a Name of their own that would
            // overwrite the application's.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        // Only the first "=" divides the line, so "Name=A=B" gives "A=B". Lines without one, or
        // with nothing before it, are passed over; "Name[de]" is a different key and matches none
        // below.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.windowClass = value;
        else if ((key == QLatin1String("Hidden") || key == QLatin1String("NoDisplay")) && value == QLatin1String("true"))
            entry.hidden = true;
    }
    return entry;
}

QByteArray property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t atom, xcb_atom_t type)
{
    // The length counts 32-bit units, so at most 4096 bytes are read: 1024 window ids, for
    // instance. A property of another type comes back empty.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, atom, type, 0, 1024);
    // XCB replies are allocated with malloc, so the pointer releases them with free.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &free);
    if (!reply)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(xcb_intern_atom_reply(connection, cookie, nullptr),
                                                                    &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

// An empty list makes applications() search the standard application folders.
SystemApplicationCatalog::SystemApplicationCatalog(QStringList folders)
    : m_folders(std::move(folders))
{
}

SystemApplicationCatalog &SystemApplicationCatalog::shared()
{
    static SystemApplicationCatalog catalog;
    return catalog;
}

QList<ApplicationInfo> SystemApplicationCatalog::desktopEntries(const QStringList &folders)
{
    QList<ApplicationInfo> out;
    QSet<QString> seenFiles;
    for (const QString &folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // An entry in an earlier folder overrides one of the same name in a later folder.
            const QString id = QDir(folder).relativeFilePath(path);
            if (seenFiles.contains(id))
                continue;
            // Marked before the entry is read, so that a hidden entry in an earlier folder also
            // suppresses the later one it overrides.
            seenFiles.insert(id);
            const Entry entry = readEntry(path);
            // Without a window class an entry could not be matched to any window.
            if (entry.hidden || entry.windowClass.isEmpty())
                continue;
            out.append({entry.windowClass, entry.name.isEmpty() ? entry.windowClass : entry.name});
        }
    }
    return out;
}

QList<ApplicationInfo> SystemApplicationCatalog::runningWindows()
{
    QList<ApplicationInfo> out;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns an object even on failure, and that too must be released with
    // xcb_disconnect().
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return out;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t clientList = atom(connection, "_NET_CLIENT_LIST");
    const QByteArray windows = property(connection, screen->root, clientList, XCB_ATOM_WINDOW);
    const auto *ids = reinterpret_cast<const xcb_window_t *>(windows.constData());
    for (qsizetype i = 0; i < windows.size() / qsizetype(sizeof(xcb_window_t)); ++i) {
        // WM_CLASS holds the instance name and the class name, each ending in a zero byte.
        const QList<QByteArray> parts = property(connection, ids[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
        // "xterm", zero, "XTerm", zero splits into "xterm", "XTerm" and an empty part, so index 1
        // is the class. A window without the property gives a single part and is skipped.
        if (parts.size() < 2 || parts.at(1).isEmpty())
            continue;
        const QString windowClass = QString::fromLocal8Bit(parts.at(1));
        // Several windows of one program repeat its class here; applications() removes the
        // repeats.
        out.append({windowClass, windowClass});
    }
    xcb_disconnect(connection);
    return out;
}

QStringList SystemApplicationCatalog::activeWindowClass()
{
    QStringList out;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return out;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const QByteArray active = property(connection, screen->root, atom(connection, "_NET_ACTIVE_WINDOW"),
                                       XCB_ATOM_WINDOW);
    // The array is empty when the window manager does not set the property, so the size is checked
    // before copying.
    if (active.size() >= qsizetype(sizeof(xcb_window_t))) {
        xcb_window_t window = 0;
        std::memcpy(&window, active.constData(), sizeof window);
        // The property may exist but hold 0 while no window is active.
        if (window != XCB_WINDOW_NONE) {
            const QList<QByteArray> parts =
                property(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
            // Instance name first, then class name; the limit of 2 leaves out the empty part after
            // the last zero byte.
            for (qsizetype i = 0; i < std::min<qsizetype>(parts.size(), 2); ++i)
                out.append(QString::fromLocal8Bit(parts.at(i)));
        }
    }
    xcb_disconnect(connection);
    return out;
}

QList<ApplicationInfo> SystemApplicationCatalog::applications()
{
    const QStringList folders = m_folders.isEmpty()
                                    ? QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)
                                    : m_folders;
    QList<ApplicationInfo> entries = desktopEntries(folders);
    // A running window takes the name of the desktop entry for its class.
    QHash<QString, QString> names;
    // Keys are in lower case because programs and their entries often differ in case.
    for (const ApplicationInfo &entry : std::as_const(entries))
        names.insert(entry.windowClass.toLower(), entry.name);
    for (const ApplicationInfo &window : runningWindows()) {
        // An entry for "Firefox" thus keeps out a window of class "firefox", and the insert keeps
        // out further windows of a class just added.
        if (!names.contains(window.windowClass.toLower())) {
            names.insert(window.windowClass.toLower(), window.name);
            entries.append(window);
        }
    }
    QList<ApplicationInfo> out;
    QSet<QString> seen;
    for (const ApplicationInfo &entry : std::as_const(entries)) {
        // The first entry of a class wins, so earlier folders take precedence. This comparison is
        // exact: "Foo" and "foo" from two entries both stay.
        if (seen.contains(entry.windowClass))
            continue;
        seen.insert(entry.windowClass);
        out.append(entry);
    }
    // Classes are unique by now, so comparing them on equal names gives a fixed order, which
    // std::sort alone does not promise for ties.
    std::sort(out.begin(), out.end(), [](const ApplicationInfo &a, const ApplicationInfo &b) {
        const int byName = QString::localeAwareCompare(a.name, b.name);
        return byName != 0 ? byName < 0 : a.windowClass < b.windowClass;
    });
    return out;
}

} // namespace pondry
