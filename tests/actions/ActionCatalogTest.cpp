/*
 * Pins down the action catalogue: the stored identifiers, the order of entries, which selections
 * an action accepts, and how stored lists, recent actions and search queries turn into ordered
 * results. Most checks reduce descriptors to raw identifiers or titles and compare whole lists, so
 * a change in order fails as surely as a missing entry. Declaration order, catalogue order and
 * recency are separate orders here, and the search cases show which one wins when they disagree.
 */
#include "actions/ActionCatalog.h"

#include <QJsonValue>

#include <cctype>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

QStringList titles(const QList<ActionDescriptor> &list)
{
    QStringList out;
    for (const auto &d : list)
        out.append(d.title);
    return out;
}

// Raw identifiers are the stored form of an action, so comparing them checks identity and order
// without depending on the displayed titles.
QStringList raws(const QList<ActionDescriptor> &list)
{
    QStringList out;
    for (const auto &d : list)
        out.append(rawValue(d.id));
    return out;
}

} // namespace

// The list is written out by hand on purpose: deriving it from the enum would let a renamed
// identifier pass, and lists that were already stored would then no longer resolve.
TEST(ActionCatalog, IdentifiersInDeclarationOrder)
{
    const QStringList expected{
        "link.copy", "service.dropbox", "service.gdrive", "service.onedrive", "service.icloud",
        "service.s3", "airdrop", "mail", "messages", "notes", "share.more", "device.send", "open",
        "open.with", "quicklook", "reveal", "copy", "copy.paths", "clipboard.add", "paste",
        "compress", "rename", "file.copy-to", "file.move-to", "shelf.copy-new", "shelf.move-new",
        "shelf.remove", "shelf.clear", "shelf.sort", "shelf.dock", "shelf.customize"};
    QStringList actual;
    for (ActionID id : json::allCases<ActionID>())
        actual.append(rawValue(id));
    EXPECT_EQ(actual, expected);
}

TEST(ActionCatalog, CatalogueOrderDiffersFromDeclarationOnlyForSendAndRename)
{
    const auto &all = ActionCatalog::all();
    ASSERT_EQ(all.size(), 31);
    QStringList expected;
    for (ActionID id : json::allCases<ActionID>())
        expected.append(rawValue(id));
    // Both moves start from declaration order. device.send goes from index 11 to 10, just ahead of
    // share.more. rename goes from 21 to 23, and because QList::move takes the item out first, it
    // ends up right after file.move-to, which slides back to 22.
    expected.move(expected.indexOf("device.send"), expected.indexOf("share.more"));
    expected.move(expected.indexOf("rename"), expected.indexOf("file.move-to"));
    EXPECT_EQ(raws(all), expected);

    // Every action has exactly one entry, and descriptor(for:) finds it.
    for (ActionID id : json::allCases<ActionID>()) {
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [id](const auto &d) { return d.id == id; }), 1);
        EXPECT_EQ(ActionCatalog::descriptor(id).id, id);
    }
    const auto &rename = ActionCatalog::descriptor(ActionID::rename);
    EXPECT_EQ(rename.title, QString::fromUtf8("Rename File\u2026"));
    EXPECT_EQ(rename.symbol, "pencil");
    EXPECT_EQ(rename.keywords, QStringList({"rename", "filename", "change"}));
    EXPECT_EQ(rename.group, ActionDescriptor::Group::file);
    EXPECT_EQ(ActionCatalog::descriptor(ActionID::shareMore).title, QString::fromUtf8("More\u2026"));
}

TEST(ActionCatalog, ItemActionsLeaveOutShelfAndClipboardInputActions)
{
    // This keeps 20 of the 31 actions, in catalogue order, which is why rename comes last. Besides
    // the seven shelf actions and the two clipboard ones, share.more and open.with are absent too.
    EXPECT_EQ(raws(ActionCatalog::itemActions()),
              QStringList({"link.copy", "service.dropbox", "service.gdrive", "service.onedrive",
                           "service.icloud", "service.s3", "airdrop", "mail", "messages", "notes",
                           "device.send", "open", "quicklook", "reveal", "copy", "copy.paths",
                           "compress", "file.copy-to", "file.move-to", "rename"}));
}

TEST(ActionCatalog, RawValuesMatchExactly)
{
    // Lookup is case-sensitive and does not trim, so a near miss such as "Copy" or "copy " gives
    // no action rather than a guess.
    EXPECT_EQ(actionID(u"quicklook"), ActionID::quickLook);
    EXPECT_EQ(actionID(u"Copy"), std::nullopt);
    EXPECT_EQ(actionID(u"copy "), std::nullopt);
    EXPECT_EQ(actionID(u""), std::nullopt);

    ActionID decoded{};
    EXPECT_TRUE(json::decode(QJsonValue("service.onedrive"), decoded));
    EXPECT_EQ(decoded, ActionID::oneDrive);
    // Decoding needs the full raw value with its prefix; a shortened form is reported as a failure
    // through the return value.
    EXPECT_FALSE(json::decode(QJsonValue("onedrive"), decoded));
    EXPECT_EQ(json::encode(ActionID::moveToFolder), QJsonValue("file.move-to"));
}

TEST(ActionCatalog, StoredListsResolveAgainstItemActionsInStoredOrder)
{
    // Of five stored strings two survive: the second "copy" is a duplicate, shelf.clear is not an
    // item action and no.such is unknown. The rest keep their stored order, although link.copy
    // precedes copy in the catalogue.
    EXPECT_EQ(raws(ActionCatalog::descriptors({"copy", "copy", "shelf.clear", "no.such", "link.copy"})),
              QStringList({"copy", "link.copy"}));
    EXPECT_TRUE(ActionCatalog::descriptors({"paste", "open.with", "clipboard.add", "share.more"}).isEmpty());

    // All ten are distinct item actions, so only the limit of eight can shorten the list:
    // quicklook and copy.paths fall off the end.
    const QStringList ten{"rename", "mail", "open", "copy", "compress", "reveal", "notes",
                          "airdrop", "quicklook", "copy.paths"};
    EXPECT_EQ(raws(ActionCatalog::descriptors(ten)), ten.mid(0, 8));
}

TEST(ActionCatalog, RecordingMovesTheActionToTheFront)
{
    EXPECT_EQ(ActionCatalog::recording(ActionID::compress, {"copy", "compress", "mail"}),
              QStringList({"compress", "copy", "mail"}));
    // Every older occurrence goes; unknown strings are kept.
    EXPECT_EQ(ActionCatalog::recording(ActionID::mail, {"mail", "gone.action", "mail"}),
              QStringList({"mail", "gone.action"}));
    // The list is already at its limit of eight, so putting "open" in front pushes out the oldest
    // entry, "h".
    const QStringList full{"a", "b", "c", "d", "e", "f", "g", "h"};
    EXPECT_EQ(ActionCatalog::recording(ActionID::open, full),
              QStringList({"open", "a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(ActionCatalog::recording(ActionID::open, {}), QStringList({"open"}));
}

TEST(ActionCatalog, RequirementsAdmitSelections)
{
    struct Case
    {
        ActionDescriptor::Requirement requirement;
        int count;
        bool allImages;
        bool allowed;
    };
    using R = ActionDescriptor::Requirement;
    // `allImages` matters only for the images requirement, and it never makes up for an empty
    // selection: images with a count of 0 is refused even when the flag is true.
    const Case cases[] = {
        {R::none, 0, false, true},      {R::none, 3, false, true},
        {R::anyItems, 0, true, false},  {R::anyItems, 2, false, true},
        {R::oneItem, 0, false, false},  {R::oneItem, 1, false, true},
        {R::oneItem, 2, true, false},   {R::images, 0, true, false},
        {R::images, 2, false, false},   {R::images, 2, true, true},
    };
    for (const Case &c : cases) {
        // Only the requirement is set on a default descriptor, so the table tests the rule itself,
        // apart from what any catalogue entry declares.
        ActionDescriptor d;
        d.requirement = c.requirement;
        EXPECT_EQ(d.allows(c.count, c.allImages), c.allowed)
            << int(c.requirement) << " count " << c.count << " images " << c.allImages;
    }
    // These must stay available with nothing selected, since they act on the shelf or the
    // clipboard rather than on chosen items.
    for (ActionID id : {ActionID::sort, ActionID::dock, ActionID::customize, ActionID::paste,
                        ActionID::addFromClipboard})
        EXPECT_TRUE(ActionCatalog::descriptor(id).allows(0, false)) << rawValue(id).toStdString();
    EXPECT_TRUE(ActionCatalog::descriptor(ActionID::rename).allows(1, false));
    EXPECT_FALSE(ActionCatalog::descriptor(ActionID::rename).allows(2, false));
}

TEST(ActionCatalog, DescriptorsCompareAndHashByEveryField)
{
    ActionDescriptor a = ActionCatalog::descriptor(ActionID::copy);
    ActionDescriptor b = a;
    EXPECT_EQ(a, b);
    // Equal descriptors must hash alike, or hashed containers would lose them. Differing hashes
    // are not guaranteed in general; the check below holds for this particular pair.
    EXPECT_EQ(qHash(a), qHash(b));
    b.keywords.append("more");
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
}

// Search ------------------------------------------------------------------------------------

struct SearchCase
{
    const char *query;
    std::vector<ActionID> recent;
    QStringList expected;
};

// GoogleTest finds this overload through the argument's type and uses it to print the parameter.
// Anything but letters and digits becomes an underscore, so "to fo" prints as to_fo. The cast is
// needed because std::isalnum is undefined for negative char values.
void PrintTo(const SearchCase &c, std::ostream *os)
{
    for (const char *p = c.query; *p; ++p)
        *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
}

class ActionSearch : public ::testing::TestWithParam<SearchCase>
{};

// Score decides first, recency orders equal scores, and catalogue order settles what is left. For
// "link", Copy Link comes last although it is first in the catalogue, because titles that begin
// with the query score better. For "send" with notes and mail recent, those two lead their tie in
// recency order, yet stay behind Send to Device.
TEST_P(ActionSearch, RanksByScoreThenRecencyThenCatalogueOrder)
{
    const SearchCase &c = GetParam();
    const QList<ActionID> recent(c.recent.begin(), c.recent.end());
    EXPECT_EQ(titles(ActionCatalog::search(QString::fromUtf8(c.query), ActionCatalog::all(), recent)),
              c.expected);
}

// The queries also cover what counts as a match. "ic" finds the start of iCloud before the middle
// of Device or Quick, "to fo" matches across a space, and " \tPaste  " matches despite its case
// and outer blanks. AirDrop appears for "send" without having it in its title, so more than titles
// is searched.
INSTANTIATE_TEST_SUITE_P(
    Queries, ActionSearch,
    ::testing::Values(
        SearchCase{"link", {}, {"Link via Dropbox", "Link via Google Drive", "Link via OneDrive",
                                "Link via iCloud", "Link via S3", "Copy Link"}},
        SearchCase{"link", {ActionID::s3}, {"Link via S3", "Link via Dropbox", "Link via Google Drive",
                                            "Link via OneDrive", "Link via iCloud", "Copy Link"}},
        // Recency only breaks ties: a recent score-1 action stays behind the score-0 ones.
        SearchCase{"link", {ActionID::copyLink}, {"Link via Dropbox", "Link via Google Drive",
                                                  "Link via OneDrive", "Link via iCloud",
                                                  "Link via S3", "Copy Link"}},
        SearchCase{"copy", {}, {"Copy Link", "Copy", "Copy Paths", "Copy to Folder\u2026",
                                "Duplicate onto New Shelf"}},
        SearchCase{"sh", {}, {"Show in File Manager", "Duplicate onto New Shelf", "Split onto New Shelf",
                              "Take Off Shelf", "Empty This Shelf", "Customize Shelf\u2026",
                              "Copy Link", "More\u2026"}},
        SearchCase{"send", {}, {"Send to Device", "AirDrop", "Mail", "Messages", "Notes", "More\u2026"}},
        SearchCase{"send", {ActionID::notes, ActionID::mail},
                   {"Send to Device", "Notes", "Mail", "AirDrop", "Messages", "More\u2026"}},
        SearchCase{"ic", {}, {"Link via iCloud", "Send to Device", "Quick Look", "Duplicate onto New Shelf"}},
        SearchCase{"fol", {}, {"Copy to Folder\u2026", "Move to Folder\u2026"}},
        SearchCase{"to fo", {}, {"Copy to Folder\u2026", "Move to Folder\u2026"}},
        SearchCase{" \tPaste  ", {}, {"Paste", "Copy", "Add Copied Items"}},
        SearchCase{"zzz", {}, {}},
        // A line break is not trimmed, so it can never match.
        SearchCase{"copy\n", {}, {}}));

TEST(ActionSearchDefaults, EmptyQueryPutsRecentFirst)
{
    const QList<ActionID> recent{ActionID::compress, ActionID::mail};
    // Blank queries behave like an empty one: nothing is filtered out, so all 31 entries come
    // back. Compress leads mail because the recent list says so, against catalogue order, and the
    // remaining 29 keep their catalogue order.
    for (const char *query : {"", "   ", "\t"}) {
        const auto result = ActionCatalog::search(QString::fromUtf8(query), ActionCatalog::all(), recent);
        ASSERT_EQ(result.size(), 31);
        EXPECT_EQ(result[0].id, ActionID::compress);
        EXPECT_EQ(result[1].id, ActionID::mail);
        QList<ActionDescriptor> rest = ActionCatalog::all();
        rest.removeIf([](const auto &d) { return d.id == ActionID::compress || d.id == ActionID::mail; });
        EXPECT_EQ(result.mid(2), rest);
    }
    // A recent action that is not a candidate contributes nothing.
    const QList<ActionDescriptor> two{ActionCatalog::descriptor(ActionID::copy),
                                      ActionCatalog::descriptor(ActionID::open)};
    // Recency can only reorder the given candidates, not add to them: mail is skipped, open moves
    // to the front and copy follows.
    EXPECT_EQ(titles(ActionCatalog::search("", two, {ActionID::mail, ActionID::open})),
              QStringList({"Open", "Copy"}));
}
