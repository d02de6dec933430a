#include "Pondry/Actions/ActionsTestFixture.h"

#include "Actions/ActionMenu.h"
#include "Common/SettingsState.h"
#include "Sharing/ClientIDs.h"
#include "Sharing/ServiceRegistry.h"
#include "actions/ScriptsFolder.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QMenu>

using namespace pondry;
using namespace pondry::test;

namespace {

// Holds the helpers for building a menu and reading it back. They compare an entry's raw text,
// except seen(), which gives the text as the user meets it.
class ActionMenuTest : public ActionsTest
{
protected:
    // The entries' titles, "-" for a separator.
    static QStringList titles(const QMenu *menu)
    {
        QStringList list;
        // The text is taken raw, mnemonic marks included: a device named "A & B Laptop" is listed
        // as "A && B Laptop".
        for (const QAction *action : menu->actions())
            list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    }
    // Finds an entry by its raw text, so an ampersand in a name has to be given doubled; with
    // equal titles the first one wins. An absent entry is recorded as a test failure and gives
    // null.
    static QAction *entry(const QMenu *menu, const QString &title)
    {
        for (QAction *action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        // ADD_FAILURE rather than an ASSERT macro, because those return without a value and cannot
        // be used in a function that returns one.
        ADD_FAILURE() << "no entry " << title.toStdString();
        return nullptr;
    }
    static QMenu *sub(const QMenu *menu, const QString &title)
    {
        QAction *action = entry(menu, title);
        // Null has two causes: no such entry, which entry() has already recorded as a failure, or
        // an entry without a submenu, which records nothing here.
        return action ? action->menu() : nullptr;
    }
    // What an entry shows and the accelerator it answers to, as assistive technology reads them
    // from Qt's menu (a plain "&" in the title is an accelerator's mark, "&&" an "&").
    static std::pair<QString, QString> seen(QMenu *menu, QAction *action)
    {
        // Without an accessible interface for the menu the loop does not run at all, and the
        // failure below is reported instead.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; list && i < list->childCount(); ++i) {
            // Matched by the action object, not by text, since the text is the very thing the
            // callers want to examine.
            QAccessibleInterface *child = list->child(i);
            if (child && child->object() == action)
                return {child->text(QAccessible::Name), child->text(QAccessible::Accelerator)};
        }
        ADD_FAILURE() << "no accessible entry for " << action->text().toStdString();
        return {};
    }
    // Takes the favourites section off the top of the menu, so that a test can rely on "Open With"
    // being the first entry.
    void noFavourites()
    {
        editSettings([](AppSettings &s) { s.favoriteActions.clear(); });
    }
    // Builds a menu for `items`, which need not be the shelf's selection or even its contents. The
    // caller owns the returned menu, while its maker stays in `actionMenu`, so it is still there
    // when a test triggers an entry later. Each call replaces the previous maker.
    std::unique_ptr<QMenu> build(const QList<ShelfItem> &items)
    {
        actionMenu = std::make_unique<ActionMenu>(*vm, items);
        return std::unique_ptr<QMenu>(actionMenu->makeMenu());
    }
    // Puts a script into the scripts folder, creating the folder when needed. The file is closed
    // as the function returns, so the text is on disk before the next menu is built. A failed open
    // ends this helper alone: the test that called it goes on.
    void writeScript(const QString &name, const QByteArray &text)
    {
        QDir().mkpath(ScriptsFolder::path());
        QFile file(ScriptsFolder::path() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // A registry of its own, on the test's settings, signed in nowhere.
    ServiceRegistry::Environment servicesOn(const TempDataDir &data)
    {
        ServiceRegistry::Environment env;
        env.dataFolder = data.path();
        // Reads and writes both go through the fixture's model, so the registry and editSettings()
        // work on the same values. The lambdas hold `this`: a registry made from this environment
        // must not be used after the fixture is gone.
        env.settings = [this] { return model->settings(); };
        env.setSettings = [this](const AppSettings &s) { model->setSettings(s); };
        env.tokens = std::make_shared<MemoryTokenStore>();
        env.scheduler = std::make_shared<ManualScheduler>();
        return env;
    }

    // The maker of the menu built last. The next build() destroys it, so the tests trigger entries
    // on the newest menu and not on an older one.
    std::unique_ptr<ActionMenu> actionMenu;
};

// Pins the complete top level for a single file, order and separators included. An entry added,
// dropped or moved anywhere in the menu has to be reflected here.
TEST_F(ActionMenuTest, WithoutFavouritesAOneItemMenuStartsWithOpenWith)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    open({a});
    noFavourites();
    const auto menu = build({a});
    EXPECT_EQ(titles(menu.get()),
              (QStringList{QStringLiteral("Open With"), QStringLiteral("Show in File Manager"), QStringLiteral("Quick Look"),
                           QStringLiteral("-"), QStringLiteral("AirDrop"), QStringLiteral("Mail"),
                           QStringLiteral("Messages"), QStringLiteral("More"), QStringLiteral("-"),
                           QStringLiteral("Copy Link"), QStringLiteral("-"), QStringLiteral("Copy “a.txt”"),
                           QStringLiteral("Copy to Folder…"), QStringLiteral("Move to Folder…"), QStringLiteral("Compress"),
                           QStringLiteral("More Actions"), QStringLiteral("-"), QStringLiteral("Sort By"),
                           QStringLiteral("Empty This Shelf"), QStringLiteral("Tuck to Side"),
                           QStringLiteral("Customize Shelf…"), QStringLiteral("Settings…")}));
    // The submenu "More" and its one entry "More…" differ by the ellipsis alone, which matters
    // when looking them up by title.
    EXPECT_EQ(titles(sub(menu.get(), QStringLiteral("More"))), QStringList{QStringLiteral("More…")});
    EXPECT_EQ(titles(sub(menu.get(), QStringLiteral("More Actions"))),
              (QStringList{QStringLiteral("Open"), QStringLiteral("Rename File…"), QStringLiteral("Copy Paths"),
                           QStringLiteral("Add Copied Items"), QStringLiteral("-"),
                           QStringLiteral("Duplicate onto New Shelf"), QStringLiteral("Split onto New Shelf"),
                           QStringLiteral("Take Off Shelf"), QStringLiteral("-"), QStringLiteral("Your Scripts")}));
    // An entry carries its action's identifier as data. The title varies with the items, here with
    // the file's name, and so cannot serve to tell actions apart.
    EXPECT_EQ(entry(menu.get(), QStringLiteral("Copy “a.txt”"))->data().toString(), QStringLiteral("copy"));
    EXPECT_EQ(entry(menu.get(), QStringLiteral("Settings…"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(entry(menu.get(), QStringLiteral("Compress"))->property("symbol").toString(), QStringLiteral("archivebox"));
}

// Favourites are matched by exact identifier and are not made unique.
TEST_F(ActionMenuTest, FavouritesComeFirstAsStoredAndUnknownOnesAreSkipped)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    open({a});
    // Of these five, "Compress" with a capital and "nothing" name no action and are dropped. The
    // second "compress" stays, which leaves three entries: Compress, Copy Paths, Compress.
    editSettings([](AppSettings &s) {
        s.favoriteActions = {QStringLiteral("compress"), QStringLiteral("Compress"), QStringLiteral("nothing"),
                             QStringLiteral("copy.paths"), QStringLiteral("compress")};
    });
    const auto menu = build({a});
    // Five titles are compared: the three favourites, the separator that closes their section, and
    // the first entry of the regular menu.
    EXPECT_EQ(titles(menu.get()).mid(0, 5),
              (QStringList{QStringLiteral("Compress"), QStringLiteral("Copy Paths"), QStringLiteral("Compress"),
                           QStringLiteral("-"), QStringLiteral("Open With")}));
}

// "Copy Link" already stands for the default service, so that service gets no "Link via" entry of
// its own even when it is enabled.
TEST_F(ActionMenuTest, CloudLinksFollowTheServicesOrderLeavingOutTheDefaultOne)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    open({a});
    struct Case
    {
        QString linkService;
        QStringList enabled;
        QStringList links;
    };
    // In the first case iCloud is the default, which leaves Dropbox. In the second, Google Drive
    // comes before S3 although the enabled list has S3 first, so that list does not set the order;
    // "nowhere" is no known service and yields no entry.
    const Case cases[] = {
        {QStringLiteral("icloud"), {QStringLiteral("dropbox"), QStringLiteral("icloud")},
         {QStringLiteral("Copy Link"), QStringLiteral("Link via Dropbox")}},
        {QStringLiteral("dropbox"),
         {QStringLiteral("s3"), QStringLiteral("dropbox"), QStringLiteral("gdrive"), QStringLiteral("nowhere")},
         {QStringLiteral("Copy Link"), QStringLiteral("Link via Google Drive"), QStringLiteral("Link via S3")}},
    };
    noFavourites();
    for (const Case &c : cases) {
        editSettings([&](AppSettings &s) {
            s.linkService = c.linkService;
            s.enabledServices = c.enabled;
        });
        // The menu is gone at the end of this statement; the titles are strings of their own and
        // outlive it.
        const QStringList all = titles(build({a}).get());
        const qsizetype from = all.indexOf(QStringLiteral("Copy Link"));
        // One title more than the expected links is taken. It has to be the separator, which
        // proves that no further link follows.
        EXPECT_EQ(all.mid(from, c.links.size() + 1), c.links + QStringList{QStringLiteral("-")});
    }
}

// The menus read a fixed order, so dragging services in Settings › Services changed nothing.
TEST_F(ActionMenuTest, CloudLinksInTheMenuAndMorePopUpFollowTheOrderTheUserArranged)
{
    TempDataDir data;
    ServiceRegistry::Environment env = servicesOn(data);
    // A copy without these would not offer their links at all.
    env.clientIDs = ClientIDs::fromMap({{ClientIDs::dropboxKey, QStringLiteral("app-key")},
                                        {ClientIDs::googleKey, QStringLiteral("client-id")}});
    ServiceRegistry services(env);
    // The menu and the More pop-up find their services through this pointer. The registry is a
    // local of the test, so the last line sets the pointer back to the fixture's registry before
    // this one is destroyed.
    ShellServices::shared().serviceRegistry = &services;

    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    openInWindow({a});
    noFavourites();
    // The default is a service outside the enabled list, so none of the three enabled ones is
    // absorbed by "Copy Link" and each shows as a link of its own.
    editSettings([](AppSettings &s) {
        s.linkService = QStringLiteral("onedrive");
        s.enabledServices = {QStringLiteral("dropbox"), QStringLiteral("gdrive"), QStringLiteral("s3")};
    });
    // As the Services pane does when S3 is dragged above Dropbox.
    ASSERT_EQ(services.serviceOrder().indexOf(QStringLiteral("s3")), 4);
    // Takes the service at index 4, just checked to be S3, and puts it at the front.
    services.moveServices({4}, 0);
    ASSERT_EQ(services.serviceOrder().first(), QStringLiteral("s3"));

    // S3 was last in the enabled list set above, so its coming first shows the effect of the move.
    // Dropbox and Google Drive keep their order relative to each other.
    const QStringList links{QStringLiteral("Copy Link"), QStringLiteral("Link via S3"),
                            QStringLiteral("Link via Dropbox"), QStringLiteral("Link via Google Drive")};
    const QStringList all = titles(build({a}).get());
    const qsizetype from = all.indexOf(QStringLiteral("Copy Link"));
    EXPECT_EQ(all.mid(from, links.size()), links);

    // The More pop-up is made by the executor and not by ActionMenu, so the order has to be
    // checked there separately; the window records the titles it was asked to show.
    executor.perform(ActionID::shareMore, {a}, *vm);
    const qsizetype popUp = window.menuTitles.indexOf(QStringLiteral("Copy Link"));
    // Compared through to the end of the pop-up: nothing may come after the links.
    EXPECT_EQ(window.menuTitles.mid(popUp), links);
    ShellServices::shared().serviceRegistry = &registry;
}

// Without a drive folder an iCloud Drive link can only ask to be set up: the item menu and the
// More pop-up offered it all the same, while the command bar left it out.
TEST_F(ActionMenuTest, LinksOfServicesThisComputerLacksAreLeftOutOfTheMenuAndMorePopUp)
{
    TempDataDir data;
    ServiceRegistry::Environment env = servicesOn(data);
    std::optional<QString> driveFolder;
    // The lambda holds `driveFolder` by reference, so the test can make the folder appear later on
    // while keeping the same registry.
    env.icloud = ICloudService::Platform{[&driveFolder] { return driveFolder; }, nullptr, {}};
    ServiceRegistry services(env);
    ShellServices::shared().serviceRegistry = &services;

    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    openInWindow({a});
    noFavourites();
    // iCloud is enabled but is not the default. Its absence below therefore comes from the drive
    // folder and not from the rule that leaves out the default service.
    editSettings([](AppSettings &s) {
        s.linkService = QStringLiteral("s3");
        s.enabledServices = {QStringLiteral("icloud"), QStringLiteral("s3")};
    });
    const auto links = [this, &a] {
        const QStringList all = titles(build({a}).get());
        const qsizetype from = all.indexOf(QStringLiteral("Copy Link"));
        // Cuts out the section from "Copy Link" up to the next separator. With "Copy Link" at
        // index 9 and the separator at 10 the length is 1, the link alone.
        return all.mid(from, all.indexOf(QStringLiteral("-"), from) - from);
    };
    const auto popUpLinks = [this, &a] {
        // Emptied first, so that titles recorded for an earlier pop-up cannot be taken for those
        // of this one.
        window.menuTitles.clear();
        executor.perform(ActionID::shareMore, {a}, *vm);
        return window.menuTitles.mid(window.menuTitles.indexOf(QStringLiteral("Copy Link")));
    };
    EXPECT_EQ(links(), QStringList{QStringLiteral("Copy Link")});
    EXPECT_EQ(popUpLinks(), QStringList{QStringLiteral("Copy Link")});

    // A computer with the drive folder offers it again.
    driveFolder = data.path();
    const QStringList withDrive{QStringLiteral("Copy Link"), QStringLiteral("Link via iCloud")};
    // The registry is the one made while there was no folder, so this also shows that the drive
    // folder is asked for again and not remembered from the first menu.
    EXPECT_EQ(links(), withDrive);
    EXPECT_EQ(popUpLinks(), withDrive);
    ShellServices::shared().serviceRegistry = &registry;
}

// Send to Device was only an entry of More…, there with no device paired.
TEST_F(ActionMenuTest, SendToDeviceListsThePairedDevicesInTheLinksOrderAndIsAbsentWithNone)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    const ShelfItem b = fileItem(QStringLiteral("b.txt"));
    open({a, b});
    noFavourites();
    const auto sectionAfterQuickLook = [](const QStringList &all) {
        // Skips "Quick Look" and the separator after it. With "Quick Look" at index 2 the section
        // starts at 4, and its first two titles are returned.
        const qsizetype from = all.indexOf(QStringLiteral("Quick Look")) + 2;
        return all.mid(from, 2);
    };
    EXPECT_EQ(sectionAfterQuickLook(titles(build({a}).get())),
              (QStringList{QStringLiteral("AirDrop"), QStringLiteral("Mail")}));

    // The last value of a target says whether the device is nearby. It gives the first one the
    // "Nearby" suffix and leaves the second with its bare name.
    devices.targets = {{QStringLiteral("P1"), QStringLiteral("Kim's Phone"), QStringLiteral("iphone"), true},
                       {QStringLiteral("L2"), QStringLiteral("A & B Laptop"), QStringLiteral("laptopcomputer"), false}};
    const auto menu = build({a, b});
    EXPECT_EQ(sectionAfterQuickLook(titles(menu.get())), (QStringList{QStringLiteral("Send to Device"), QStringLiteral("AirDrop")}));
    QMenu *send = sub(menu.get(), QStringLiteral("Send to Device"));
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(titles(send), (QStringList{QStringLiteral("Kim's Phone \u2014 Nearby"), QStringLiteral("A && B Laptop")}));
    // Chosen by its escaped title, yet the target is found by identifier: the record below has to
    // say "L2". Both items go in one sending, in the order the menu was given.
    entry(send, QStringLiteral("A && B Laptop"))->trigger();
    ASSERT_EQ(devices.sentTo.size(), 1);
    EXPECT_EQ(devices.sentTo[0].first, QStringLiteral("L2"));
    EXPECT_EQ(devices.sentTo[0].second, (QList<ShelfItem>{a, b}));

    // With no items the devices are listed but cannot be chosen.
    const auto empty = build({});
    // The submenu itself must still exist, as its presence depends on the paired devices and not
    // on the items.
    QMenu *none = sub(empty.get(), QStringLiteral("Send to Device"));
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->actions().constFirst()->isEnabled());
}

// A file named "R&D.txt" showed as "Copy “RD.txt”" with the D underlined, and choosing it by
// Alt+D was possible; the names of scripts, applications and devices went the same way.
TEST_F(ActionMenuTest, NamesInEntriesShowAsTheyAreAndAnswerToNoAccelerator)
{
    // Covers an ampersand in the middle, several of them, one already doubled, and one at either
    // end, where a mark is easily lost. The underscore has to come through unchanged too.
    const QString names[] = {QStringLiteral("R&D"), QStringLiteral("Tom & Jerry & Co"), QStringLiteral("A && B"),
                             QStringLiteral("my_notes"), QStringLiteral("&first"), QStringLiteral("last&")};
    noFavourites();
    for (const QString &name : names) {
        // Names the current round in each failure message, since the same checks run for all six
        // names.
        SCOPED_TRACE(name.toStdString());
        const ShelfItem file = fileItem(name + QStringLiteral(".txt"));
        open({file});
        writeScript(name + QStringLiteral(".sh"), "#!/bin/sh\n");
        // One name is used for the file, the script, the application and the device, so each of
        // the four places that put a foreign name into an entry is tried with it.
        desktop->applications = {{QStringLiteral("app.desktop"), name, QString()}};
        devices.targets = {{QStringLiteral("D1"), name, QStringLiteral("iphone"), false}};
        const auto menu = build({file});

        // Looks an entry up by what is displayed, where entry() uses the raw text, so the expected
        // names need no escaping. A submenu that was not found counts as empty and ends in the
        // recorded failure.
        const auto entryShowing = [](QMenu *in, const QString &shown) -> QAction * {
            for (QAction *action : in ? in->actions() : QList<QAction *>()) {
                if (seen(in, action).first == shown)
                    return action;
            }
            ADD_FAILURE() << "nothing shows " << shown.toStdString();
            return nullptr;
        };
        QMenu *scripts = sub(sub(menu.get(), QStringLiteral("More Actions")), QStringLiteral("Your Scripts"));
        QMenu *openWith = sub(menu.get(), QStringLiteral("Open With"));
        QMenu *send = sub(menu.get(), QStringLiteral("Send to Device"));
        const std::pair<QMenu *, QString> shown[] = {
            {menu.get(), QStringLiteral("Copy “%1.txt”").arg(name)},
            {scripts, name},
            {openWith, name},
            {send, name},
        };
        // Two things are checked for each place: the name appears exactly as given, and no
        // accelerator was made out of it.
        for (const auto &[in, text] : shown) {
            QAction *action = entryShowing(in, text);
            if (action)
                EXPECT_EQ(seen(in, action).second, QString()) << text.toStdString();
        }
        // What the entries do still comes from their data, never from what they show.
        if (QAction *script = entryShowing(scripts, name))
            EXPECT_EQ(script->data().toUrl().fileName(), name + QStringLiteral(".sh"));
        // Triggering must reach the application by its desktop identifier, whatever its displayed
        // name contains.
        if (QAction *application = entryShowing(openWith, name)) {
            application->trigger();
            ASSERT_FALSE(desktop->calls.isEmpty());
            EXPECT_EQ(desktop->calls.constLast().kind, QStringLiteral("open with app.desktop"));
        }
        // The scripts folder is kept from round to round; without this the next menu would list
        // the earlier scripts as well.
        QFile::remove(ScriptsFolder::path() + u'/' + name + QStringLiteral(".sh"));
    }
}

// A name of up to 28 visible characters is shown whole; a longer one loses its middle.
TEST_F(ActionMenuTest, CopyTitlesCountCharactersAsTheyAreSeen)
{
    open({});
    const auto title = [this](const QString &name) {
        return ActionMenu::copyTitle({fileItem(name)});
    };
    const QString twentyEight = QStringLiteral("abcdefghijklmnopqrstuvwx.txt");
    ASSERT_EQ(twentyEight.size(), 28);
    EXPECT_EQ(title(twentyEight), QStringLiteral("Copy “") + twentyEight + QStringLiteral("”"));
    // This name has 29 characters, one too many. The first 13 and the last 14 are kept around an
    // ellipsis, 28 in all, so only "n" and "o" disappear and the extension stays readable.
    EXPECT_EQ(title(QStringLiteral("abcdefghijklmnopqrstuvwxy.txt")), QStringLiteral("Copy “abcdefghijklm…pqrstuvwxy.txt”"));
    // "é" written as e and a combining accent is one character: 28 of them are kept whole.
    const QString accented = QStringLiteral("e\u0301").repeated(24) + QStringLiteral(".txt");
    // The string holds 24 pairs and ".txt", 52 UTF-16 units, but 28 characters as seen. Counting
    // units would shorten it, and could cut an accent off its letter.
    EXPECT_EQ(title(accented), QStringLiteral("Copy “") + accented + QStringLiteral("”"));
    // From several items the title gives their number and no names. With none it is the bare verb,
    // without "0 Items".
    EXPECT_EQ(ActionMenu::copyTitle({fileItem(QStringLiteral("x")), fileItem(QStringLiteral("y")), fileItem(QStringLiteral("z"))}),
              QStringLiteral("Copy 3 Items"));
    EXPECT_EQ(ActionMenu::copyTitle({}), QStringLiteral("Copy"));
}

// Entries that cannot be used stay in the menu, disabled, so its layout does not change with the
// items.
TEST_F(ActionMenuTest, EntriesAreEnabledByWhatTheyNeed)
{
    const QList<ShelfItem> three{fileItem(QStringLiteral("x.txt")), fileItem(QStringLiteral("y.txt")),
                                 fileItem(QStringLiteral("z.txt"))};
    open(three);
    noFavourites();
    const auto many = build(three);
    EXPECT_EQ(entry(many.get(), QStringLiteral("Copy 3 Items"))->isEnabled(), true);
    // Renaming works on a single file, so it is off for three while copying stays on.
    EXPECT_FALSE(entry(sub(many.get(), QStringLiteral("More Actions")), QStringLiteral("Rename File…"))->isEnabled());

    // The shelf still holds three files. The menu is built for no items, and that is what decides
    // here, even for "Empty This Shelf".
    const auto none = build({});
    QStringList enabled;
    for (const QAction *action : none->actions()) {
        // Separators are passed over: their enabled state means nothing to the user.
        if (!action->isSeparator() && action->isEnabled())
            enabled.append(action->text());
    }
    EXPECT_EQ(enabled, (QStringList{QStringLiteral("More Actions"), QStringLiteral("Sort By"),
                                    QStringLiteral("Tuck to Side"), QStringLiteral("Customize Shelf…"),
                                    QStringLiteral("Settings…")}));
    // The disabled entry keeps its identifier, and its title falls back to the plain "Copy".
    EXPECT_EQ(entry(none.get(), QStringLiteral("Copy"))->data().toString(), QStringLiteral("copy"));
    EXPECT_TRUE(entry(sub(none.get(), QStringLiteral("More Actions")), QStringLiteral("Add Copied Items"))->isEnabled());
}

TEST_F(ActionMenuTest, SortByShowsTheShelfsModeAndChoosingAnotherSortsTheShelf)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    open({a});
    // Set on the shelf directly, so that the check mark is known to come from the shelf's stored
    // mode and not from an earlier choice in the menu.
    editShelf([](Shelf &s) { s.sort = ShelfSort::kind; });
    const auto menu = build({a});
    QMenu *sortBy = sub(menu.get(), QStringLiteral("Sort By"));
    EXPECT_EQ(titles(sortBy), (QStringList{QStringLiteral("Date Added"), QStringLiteral("Name, A to Z"),
                                           QStringLiteral("Name, Z to A"), QStringLiteral("Kind"),
                                           QStringLiteral("Size, biggest first")}));
    // All checked entries are collected instead of testing "Kind" alone, which also shows that no
    // second mode is marked.
    QStringList checked;
    for (const QAction *action : sortBy->actions()) {
        if (action->isChecked())
            checked.append(action->data().toString());
    }
    EXPECT_EQ(checked, QStringList{QStringLiteral("kind")});
    entry(sortBy, QStringLiteral("Name, Z to A"))->trigger();
    EXPECT_EQ(shelf()->sort, ShelfSort::nameDescending);

    // Data of the wrong kind does nothing.
    actionMenu->sort(QVariant(3));
    actionMenu->sort(QStringLiteral("sideways"));
    // A string that names no sort mode and an unknown action identifier are ignored just like the
    // number, so the mode chosen through the menu still stands below.
    actionMenu->run(QStringLiteral("no.such.action"));
    EXPECT_EQ(shelf()->sort, ShelfSort::nameDescending);
}

TEST_F(ActionMenuTest, ScriptsAreListedByNameUnlessSwitchedOff)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    open({a});
    // Written in the reverse of the expected order, so that the listing shows sorting by name and
    // not the order of creation. The titles leave out the extensions.
    writeScript(QStringLiteral("Tidy.sh"), "#!/bin/sh\n");
    writeScript(QStringLiteral("Archive.py"), "print()\n");
    const auto scriptsOf = [this](const QList<ShelfItem> &items) {
        const auto menu = build(items);
        return titles(sub(sub(menu.get(), QStringLiteral("More Actions")), QStringLiteral("Your Scripts")));
    };
    EXPECT_EQ(scriptsOf({a}), (QStringList{QStringLiteral("Archive"), QStringLiteral("Tidy"), QStringLiteral("-"),
                                          QStringLiteral("Manage Scripts…")}));
    // The files remain in the folder. Switching scripts off removes their entries and the
    // separator, but "Manage Scripts…" stays, as the way to the settings that turn them on again.
    editSettings([](AppSettings &s) { s.scriptsEnabled = false; });
    EXPECT_EQ(scriptsOf({a}), QStringList{QStringLiteral("Manage Scripts…")});
}

TEST_F(ActionMenuTest, SettingsAndManageScriptsOpenTheSettingsWindow)
{
    open({});
    QStringList presented;
    // Replaces the opening of windows with a record of the identifiers asked for, so no real
    // window is needed.
    ShellServices::shared().presentWindow = [&](const QString &id) { presented.append(id); };
    // Starts from a section other than the scripts' one. That makes it visible which of the two
    // entries changes the section.
    SettingsState::shared().setSection(SettingsSection::general);
    const auto menu = build({});
    entry(menu.get(), QStringLiteral("Settings…"))->trigger();
    // "Settings…" opens the window at the section last shown, while "Manage Scripts…" below
    // switches to the actions section.
    EXPECT_EQ(SettingsState::shared().section(), SettingsSection::general);
    QMenu *scripts = sub(sub(menu.get(), QStringLiteral("More Actions")), QStringLiteral("Your Scripts"));
    entry(scripts, QStringLiteral("Manage Scripts…"))->trigger();
    EXPECT_EQ(SettingsState::shared().section(), SettingsSection::actions);
    // Both entries present the same window, one request for each trigger.
    EXPECT_EQ(presented, (QStringList{QStringLiteral("settings"), QStringLiteral("settings")}));
}

// A group's menu used to hand cloud links and scripts the shelf's selection instead of the
// group's items.
TEST_F(ActionMenuTest, AGroupsMenuActsOnTheGroupsItemsForEveryEntry)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    const ShelfItem b = fileItem(QStringLiteral("b.txt"));
    const ShelfItem c = fileItem(QStringLiteral("c.txt"));
    open({a, b, c});
    // The selected item is deliberately not part of the group, so an entry that used the selection
    // would give a different result in every check below.
    vm->setSelection({a.id});
    auto dropbox = std::make_shared<FakeShareService>();
    dropbox->identifier = QStringLiteral("dropbox");
    dropbox->displayName = QStringLiteral("Dropbox");
    dropbox->caps.linkTypes = {LinkType::page};
    registry.services.insert(QStringLiteral("dropbox"), dropbox);
    // With askForEachUpload on, "Copy Link" stops at the options and uploads nothing yet, which
    // lets the test look at the targets in between.
    editSettings([](AppSettings &s) {
        s.linkService = QStringLiteral("dropbox");
        s.enabledServices = {QStringLiteral("dropbox")};
        s.askForEachUpload = true;
    });

    const QList<ShelfItem> group{b, c};
    const auto menu = build(group);
    entry(menu.get(), QStringLiteral("Copy Link"))->trigger();
    ASSERT_NE(vm->share().as<ShelfViewModel::ShareState::Options>(), nullptr);
    // The options sheet counts the group's items, and the upload takes them.
    EXPECT_EQ(vm->actionTargets(), group);
    // Goes on with the options the share is waiting with, as confirming them unchanged would.
    vm->startShare(QStringLiteral("link"), vm->share().as<ShelfViewModel::ShareState::Options>()->options);
    ASSERT_EQ(dropbox->uploads.size(), 1);
    EXPECT_EQ(dropbox->uploads[0].files, (QStringList{b.url.toLocalFile(), c.url.toLocalFile()}));
    vm->cancelShare();
    // Ending the share gives up the group: the targets are the shelf's selection again.
    EXPECT_EQ(vm->actionTargets(), QList<ShelfItem>{a});

    // A link that cannot be made leaves the targets as they were.
    dropbox->configured = false;
    // The temporary menu lives until the end of the whole statement, so it still exists while its
    // entry is triggered.
    entry(build(group).get(), QStringLiteral("Copy Link"))->trigger();
    EXPECT_EQ(vm->actionTargets(), QList<ShelfItem>{a});

    // Other entries pass the group's items too.
    actionDialogs->folderAnswers = {std::nullopt};
    // The folder dialog is answered with nothing, as if dismissed, so no file is copied. Its
    // prompt is enough to check: it counts 2 items, the group, where the selection would make it
    // one.
    const auto again = build(group);
    entry(again.get(), QStringLiteral("Copy to Folder…"))->trigger();
    EXPECT_EQ(actionDialogs->folderCalls.last().first, QStringLiteral("Choose where the 2 items go."));
}

TEST_F(ActionMenuTest, OpenWithListsWhatTheDesktopOffersForTheItemsAndOpensThemThere)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    const ShelfItem b = fileItem(QStringLiteral("b.pdf"));
    open({a, b});
    noFavourites();

    // No items: nothing is asked. None offered: "No Applications".
    EXPECT_EQ(titles(sub(build({}).get(), QStringLiteral("Open With"))), QStringList{QStringLiteral("No Applications")});
    EXPECT_TRUE(desktop->applicationQueries.isEmpty());
    // Here the desktop is asked but offers nothing, and the user sees the same placeholder as with
    // no items.
    EXPECT_EQ(titles(sub(build({a}).get(), QStringLiteral("Open With"))), QStringList{QStringLiteral("No Applications")});

    // One application has an icon path that leads nowhere and the other has none. Neither may keep
    // its entry out of the list.
    desktop->applications = {{QStringLiteral("editor.desktop"), QStringLiteral("Editor"), QStringLiteral("/no/icon.png")},
                             {QStringLiteral("viewer.desktop"), QStringLiteral("Viewer"), QString()}};
    const auto menu = build({a, b});
    // The desktop is asked about all the items together, in menu order, and not only about the
    // first.
    EXPECT_EQ(desktop->applicationQueries.constLast(), (QList<QUrl>{a.url, b.url}));
    QMenu *openWith = sub(menu.get(), QStringLiteral("Open With"));
    ASSERT_NE(openWith, nullptr);
    EXPECT_EQ(titles(openWith), (QStringList{QStringLiteral("Editor"), QStringLiteral("Viewer")}));
    entry(openWith, QStringLiteral("Viewer"))->trigger();
    ASSERT_FALSE(desktop->calls.isEmpty());
    // Both files are handed to the application in one call, as local paths.
    EXPECT_EQ(desktop->calls.constLast(),
              (RecordingDesktop::Call{QStringLiteral("open with viewer.desktop"),
                                      {a.url.toLocalFile(), b.url.toLocalFile()}}));
    EXPECT_EQ(vm->notification(), std::nullopt);

    // An application that ended with a failure is said so on the shelf.
    desktop->error = QStringLiteral("Viewer ended with status 1");
    // The same menu is used again: the outcome is taken when the entry is triggered, not when the
    // menu is built.
    entry(openWith, QStringLiteral("Viewer"))->trigger();
    // With no notification at all the comparison fails against an empty string, instead of reading
    // an empty optional.
    EXPECT_EQ(vm->notification().value_or(QString()),
              QStringLiteral("Couldn't open it with that application: Viewer ended with status 1"));
}

} // namespace
