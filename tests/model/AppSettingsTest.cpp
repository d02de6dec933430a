/*
 * Checks the JSON form of AppSettings together with its equality and hash. The tests start from an
 * encoded default or a default value, change one thing, then decode or compare again, so a failure
 * points at that one member. The field list from jsonFields() drives the broadest test, and a
 * single changer picks a new value by the field's type. The member counts tie the parts together:
 * 62 fields, of which the two empty bookmarks are left out of the default's JSON, which leaves 60.
 */
#include "model/AppSettings.h"

#include <gtest/gtest.h>

using namespace pondry;
using S = AppSettings;

namespace {

// Encodes a fresh default on each call, so a test may remove or replace members in its object
// without touching another test's.
QJsonObject defaultObject()
{
    return json::encode(AppSettings()).toObject();
}

// Writes *out even when decoding fails, and then it may hold a half-read value, so callers look at
// it only after asserting the result.
bool decodes(const QJsonObject &o, AppSettings *out = nullptr)
{
    AppSettings value;
    const bool ok = json::decode(o, value);
    if (out)
        *out = value;
    return ok;
}

// Gives a field a value other than the one it holds, whatever its type.
struct Change
{
    void operator()(bool &v) const { v = !v; }
    void operator()(QString &v) const { v += QStringLiteral("x"); }
    // A quarter is exact in binary, so the default sensitivity 0.5 becomes exactly 0.75 and the
    // round trip can be compared with plain equality.
    void operator()(double &v) const { v += 0.25; }
    void operator()(qint64 &v) const { v += 1; }
    void operator()(QStringList &v) const { v.append(QStringLiteral("extra")); }
    // Turns an empty bookmark into two bytes and a set one into none. The length is given because
    // the first byte is zero and would otherwise end the literal; neither that byte nor 0xff could
    // pass through JSON as plain text unharmed.
    void operator()(std::optional<QByteArray> &v) const { v = v ? std::nullopt : std::optional(QByteArray("\x00\xff", 2)); }
    // Changes the folder and not the password: encoding blanks the password, so a changed one
    // would not come back and the round trip would fail.
    void operator()(ShareOptions &v) const { v.destinationFolder += QStringLiteral("x"); }
    void operator()(QMap<QString, KeyCombo> &v) const { v.insert(QStringLiteral("newShelf"), KeyCombo{45, KeyCombo::command}); }
    // Steps to the next case in declaration order and wraps from the last to the first. This needs
    // v to be a listed case and the enumeration to have at least two, or the value would not
    // change.
    template <json::CodedEnum E>
    void operator()(E &v) const
    {
        const auto all = json::allCases<E>();
        const auto it = std::find(all.begin(), all.end(), v);
        v = (it + 1 == all.end()) ? all.front() : *(it + 1);
    }
};

} // namespace

TEST(AppSettings, DefaultEncodesSixtyMembersAndDecodesBackEqual)
{
    const QJsonObject o = defaultObject();
    EXPECT_EQ(o.size(), 60);
    // An empty optional is left out of the object altogether, not written as null.
    EXPECT_FALSE(o.contains("screenshotFolderBookmark"));
    EXPECT_FALSE(o.contains("screenshotMonitorBookmark"));
    EXPECT_EQ(o.value("clipboardHistoryLimit"), QJsonValue(50));
    EXPECT_EQ(o.value("shakeSensitivity"), QJsonValue(0.5));
    EXPECT_EQ(o.value("defaultSort"), QJsonValue("dateAdded"));
    EXPECT_EQ(o.value("edgeTriggerEdge"), QJsonValue("right"));
    EXPECT_EQ(o.value("arrangeStyle"), QJsonValue("grid"));
    EXPECT_EQ(o.value("screenshotPrefix"), QJsonValue("Screenshot"));
    EXPECT_EQ(o.value("shortcuts"), QJsonValue(QJsonObject()));
    EXPECT_EQ(o.value("enabledServices"), QJsonValue(QJsonArray{"icloud"}));
    EXPECT_EQ(o.value("favoriteActions"), QJsonValue(QJsonArray{"link.copy", "copy", "compress", "airdrop"}));
    EXPECT_EQ(o.value("quickActions"),
              QJsonValue(QJsonArray{"device.send", "airdrop", "link.copy", "mail", "compress", "copy", "reveal", "open"}));
    EXPECT_EQ(o.value("clipboardHistoryIgnoredApps").toArray().size(), 4);
    const QJsonObject upload = o.value("uploadDefaults").toObject();
    EXPECT_EQ(upload.size(), 11);
    EXPECT_EQ(upload.value("linkType"), QJsonValue("page"));
    EXPECT_EQ(upload.value("expiration"), QJsonValue("oneWeek"));

    AppSettings back;
    // Starts from a value that differs from the default, so the final equality shows that decoding
    // wrote the field and did not just leave it alone.
    back.deviceName = "not the default";
    ASSERT_TRUE(decodes(o, &back));
    EXPECT_EQ(back, AppSettings());
}

TEST(AppSettings, EveryMemberButTheBookmarksIsRequired)
{
    const QJsonObject full = defaultObject();
    // The keys come from the encoded default, where the two bookmarks are absent, so the loop
    // covers just the 60 required members. Null is refused in the same way as a missing key.
    for (const QString &key : full.keys()) {
        QJsonObject missing = full;
        missing.remove(key);
        EXPECT_FALSE(decodes(missing)) << "missing " << key.toStdString();
        QJsonObject null = full;
        null.insert(key, QJsonValue::Null);
        EXPECT_FALSE(decodes(null)) << "null " << key.toStdString();
    }
}

TEST(AppSettings, DecodingTakesValuesAsTheyAreAndRejectsWrongTypes)
{
    struct Case
    {
        const char *key;
        QJsonValue value;
        bool ok;
    };
    // Numbers keep their kind: 50.5 is no integer and "50" is no number, but 7 will do for a
    // fractional field. There is no range check, so -3 is taken as a limit. Names of cases must
    // match in upper and lower case, nested objects must be complete, and an unknown key is
    // ignored.
    const Case cases[] = {
        {"screenshotMonitorBookmark", QJsonValue::Null, true},
        {"screenshotMonitorBookmark", "AAEC", true},
        {"screenshotFolderBookmark", "not base64!", false},
        {"screenshotFolderBookmark", 12, false},
        {"screenshotFormat", "png", true},
        {"screenshotFormat", "gif", false},
        {"screenshotFormat", "PNG", false},
        {"clipboardHistoryLimit", 50.5, false},
        {"clipboardHistoryLimit", -3, true},
        {"clipboardHistoryLimit", "50", false},
        {"shakeSensitivity", 7, true},
        {"shakeSensitivity", "0.5", false},
        {"showInDock", "true", false},
        {"showInDock", 1, false},
        {"lastSeenVersion", 2, false},
        {"ignoredApps", QJsonArray{"com.example", 3}, false},
        {"ignoredApps", "com.example", false},
        {"edgeTriggerEdge", "left", true},
        {"edgeTriggerEdge", "top", false},
        {"arrangeStyle", "Grid", false},
        {"defaultSort", "name", false},
        {"modifierKey", "command", true},
        {"doubleClickEdge", "None", false},
        {"uploadDefaults", QJsonObject{{"linkType", "page"}}, false},
        {"shortcuts", QJsonObject{{"newShelf", QJsonObject{{"keyCode", 45}}}}, false},
        {"shortcuts", QJsonArray{}, false},
        {"someFutureSetting", true, true},
    };
    for (const Case &c : cases) {
        // Each case replaces or adds one member of a complete object, so a refusal can only come
        // from that member.
        QJsonObject o = defaultObject();
        o.insert(QLatin1String(c.key), c.value);
        EXPECT_EQ(decodes(o), c.ok) << c.key << " = " << c.value.toVariant().toString().toStdString();
    }

    // Looks at the values that were accepted above: they arrive unclamped, a shortcut for an
    // unknown action is kept, and "AAEC" is base64 for the bytes 0, 1, 2. The unknown setting is
    // dropped, so it is gone after the next encode.
    QJsonObject o = defaultObject();
    o.insert("clipboardHistoryLimit", -3);
    o.insert("shakeSensitivity", 7);
    o.insert("someFutureSetting", true);
    o.insert("shortcuts", QJsonObject{{"notAnAction", QJsonObject{{"keyCode", 1}, {"modifiers", 256}}}});
    o.insert("screenshotMonitorBookmark", "AAEC");
    AppSettings s;
    ASSERT_TRUE(decodes(o, &s));
    EXPECT_EQ(s.clipboardHistoryLimit, -3);
    EXPECT_EQ(s.shakeSensitivity, 7.0);
    EXPECT_EQ(s.shortcuts.value("notAnAction"), (KeyCombo{1, 256}));
    EXPECT_EQ(s.screenshotMonitorBookmark, QByteArray("\x00\x01\x02", 3));
    EXPECT_FALSE(json::encode(s).toObject().contains("someFutureSetting"));

    EXPECT_FALSE(json::decode(QJsonArray{}, s));
    EXPECT_FALSE(json::fromBytes("{\"launchAtLogin\": tru", s));
}

TEST(AppSettings, EachFieldCountsInEqualityHashAndCoding)
{
    const AppSettings base;
    int fields = 0;
    // Unpacks the tuple of fields and runs the inner lambda once for each. A failed ASSERT leaves
    // only that lambda, so the remaining fields are still checked.
    std::apply(
        [&](const auto &...f) {
            (
                [&](const auto &field) {
                    ++fields;
                    AppSettings changed = base;
                    Change()(changed.*(field.member));
                    EXPECT_NE(changed, base) << field.key;
                    // Unequal values may share a hash in principle; the fixed seed keeps the
                    // comparison on the same terms for both sides.
                    EXPECT_NE(qHash(changed, 11), qHash(base, 11)) << field.key;
                    AppSettings back;
                    ASSERT_TRUE(json::decode(json::encode(changed), back)) << field.key;
                    EXPECT_EQ(back, changed) << field.key;
                }(f),
                ...);
        },
        AppSettings::jsonFields());
    // A new field must raise this count, and also the 60 in the first test if the default writes
    // it.
    EXPECT_EQ(fields, 62);
}

TEST(AppSettings, EqualityFollowsValuesNotConstruction)
{
    AppSettings a, b;
    a.shortcuts.insert("newShelf", {45, KeyCombo::command});
    a.shortcuts.insert("paste", {9, KeyCombo::control});
    a.shortcuts.insert("stale", {1, KeyCombo::option});
    // The same three shortcuts in the opposite order: QMap sorts by key, so the order of insertion
    // must not show in equality or hash.
    b.shortcuts.insert("stale", {1, KeyCombo::option});
    b.shortcuts.insert("paste", {9, KeyCombo::control});
    b.shortcuts.insert("newShelf", {45, KeyCombo::command});
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 1), qHash(b, 1));

    // Zero and minus zero compare equal but differ in their bits, so a hash taken over the raw
    // bytes would break the rule that equal values hash alike.
    a.shakeSensitivity = 0.0;
    b.shakeSensitivity = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 1), qHash(b, 1));

    AppSettings reordered;
    // For the action lists order is part of the value: swapping "device.send" and "airdrop" makes
    // different settings although the same actions are present.
    std::swap(reordered.quickActions[0], reordered.quickActions[1]);
    EXPECT_NE(reordered, AppSettings());
    reordered = AppSettings();
    std::swap(reordered.favoriteActions[2], reordered.favoriteActions[3]);
    EXPECT_NE(reordered, AppSettings());
    EXPECT_NE(qHash(reordered, 1), qHash(AppSettings(), 1));
}

TEST(AppSettings, LinkPasswordNeverReachesTheFile)
{
    AppSettings s;
    s.uploadDefaults.password = QStringLiteral("hunter2-secret");
    s.uploadDefaults.passwordEnabled = true;
    s.uploadDefaults.title = QStringLiteral("kept");
    // Differs from the default oneWeek, so finding it again after loading proves that the rest of
    // the upload options were saved.
    s.uploadDefaults.expiration = ExpirationOption::never;

    const QByteArray bytes = json::toBytes(s);
    EXPECT_FALSE(bytes.contains("hunter2")) << bytes.constData();
    const QJsonObject upload = json::parseDocument(bytes)->toObject().value("uploadDefaults").toObject();
    EXPECT_EQ(upload.value("password"), QJsonValue(""));
    // The switch is cleared along with the text, so loaded settings never ask for a password they
    // do not have.
    EXPECT_EQ(upload.value("passwordEnabled"), QJsonValue(false));

    AppSettings back;
    ASSERT_TRUE(json::fromBytes(bytes, back));
    EXPECT_EQ(back.uploadDefaults.title, QStringLiteral("kept"));
    EXPECT_EQ(back.uploadDefaults.expiration, ExpirationOption::never);
    EXPECT_TRUE(back.uploadDefaults.password.isEmpty());
    EXPECT_FALSE(back.uploadDefaults.passwordEnabled);
    EXPECT_EQ(s.uploadDefaults.password, QStringLiteral("hunter2-secret")) << "the caller's value is left alone";
}

TEST(AppSettings, NestedEnumerationsHaveTheirCases)
{
    // The counts make adding or removing a case a deliberate change, since the case names are what
    // the settings file stores.
    EXPECT_EQ(json::allCases<S::OutboundClose>().size(), 3u);
    EXPECT_EQ(json::allCases<S::DoubleClickFiles>().size(), 4u);
    EXPECT_EQ(json::allCases<S::DoubleClickEdge>().size(), 3u);
    EXPECT_EQ(json::allCases<S::ShelfLocation>().size(), 6u);
    EXPECT_EQ(json::allCases<S::InboundItems>().size(), 3u);
    EXPECT_EQ(json::allCases<S::ModifierKey>().size(), 4u);
    EXPECT_EQ(json::allCases<S::NotchHighlight>().size(), 3u);
    EXPECT_EQ(json::allCases<S::ScreenshotFormat>().size(), 5u);
    EXPECT_EQ(json::allCases<S::ScreenshotDistribution>().size(), 2u);
    EXPECT_EQ(json::toString(S::ShelfLocation::bottomRight), QStringLiteral("bottomRight"));
    EXPECT_EQ(json::toString(S::ScreenshotFormat::heic), QStringLiteral("heic"));
    EXPECT_EQ(json::fromString<S::InboundItems>(u"lastActiveShelf"), S::InboundItems::lastActiveShelf);
    EXPECT_FALSE(json::fromString<S::DoubleClickFiles>(u"QuickLook"));
}
