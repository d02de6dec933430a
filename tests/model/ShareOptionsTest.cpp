/*
 * Tests the options for sharing a link: their defaults, their validation against what a service
 * supports, their JSON form and their hashing. Validation takes the options and a set of
 * capabilities and returns the first broken rule or nothing, so most of the work is a table of
 * single deviations from a valid default. The JSON part requires all fields to be present, unlike
 * the optional limits in the capabilities.
 */
#include "model/ShareOptions.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace pondry;
using VE = ShareOptions::ValidationError;

namespace {

// A service that supports everything and sets no limits; tests copy it and switch off one ability
// at a time.
ShareCapabilities everything()
{
    return ShareCapabilities{.linkTypes = {LinkType::page},
                             .expiration = true,
                             .password = true,
                             .email = true,
                             .longLink = true,
                             .folder = true,
                             .zip = true};
}

// Used in failure messages only. Indexing by the enum value works as long as the traits entries
// are listed in the order of the enumerators.
const char *name(std::optional<VE> e)
{
    return e ? json::EnumTraits<VE>::entries[static_cast<size_t>(*e)].second : "ok";
}

} // namespace

TEST(ShareOptions, DefaultIsThePageLinkForOneWeekWithNothingElse)
{
    const ShareOptions o;
    EXPECT_EQ(o.linkType, LinkType::page);
    EXPECT_EQ(o.expiration, ExpirationOption::oneWeek);
    // Positional initialisation ties this line to the declaration order of the members, so
    // reordering them would change what it compares.
    EXPECT_EQ(o, (ShareOptions{LinkType::page, ExpirationOption::oneWeek, {}, {}, false, false, {},
                               false, {}, false, {}}));
}

// Rules are checked in a fixed order, e-mail, password, folder, then expiration, and the first
// failure is returned. The last three table entries show this by removing one failure at a time
// from the front.
TEST(ShareOptions, ValidateChecksEachRuleAgainstTheCapabilities)
{
    struct Case
    {
        const char *what;
        ShareOptions options;
        ShareCapabilities caps;
        std::optional<VE> expected;
    };
    ShareCapabilities noEmail = everything();
    noEmail.email = false;
    ShareCapabilities noFolder = everything();
    noFolder.folder = false;
    ShareCapabilities noExpiry = everything();
    noExpiry.expiration = false;
    ShareCapabilities noPassword = everything();
    noPassword.password = false;

    // The two lengths sit on either side of the limit for the last part of an address, which takes
    // 2 to 64 letters.
    const QString letters64(64, u'a');
    const QString letters65(65, u'a');
    // A rule applies only when the option is switched on and the service offers the feature, so a
    // nonsense address passes if either is missing. Tabs, no-break spaces and ideographic spaces
    // count as blank in a password, but a lone line break does not. Expiration works the other way
    // round: without support for it, "never" passes and an hour is refused.
    const Case cases[] = {
        {"defaults", {}, everything(), std::nullopt},
        {"good address", {.email = "ann.lee+x@mail.example.com", .emailEnabled = true}, everything(), std::nullopt},
        {"e-mail off", {.email = "nonsense", .emailEnabled = false}, everything(), std::nullopt},
        {"service sends no mail", {.email = "nonsense", .emailEnabled = true}, noEmail, std::nullopt},
        {"leading space", {.email = " a@b.co", .emailEnabled = true}, everything(), VE::invalidEmail},
        {"trailing space", {.email = "a@b.co ", .emailEnabled = true}, everything(), VE::invalidEmail},
        {"trailing line break", {.email = "a@b.co\n", .emailEnabled = true}, everything(), VE::invalidEmail},
        {"one-letter ending", {.email = "a@b.c", .emailEnabled = true}, everything(), VE::invalidEmail},
        {"64-letter ending", {.email = "a@b." + letters64, .emailEnabled = true}, everything(), std::nullopt},
        {"65-letter ending", {.email = "a@b." + letters65, .emailEnabled = true}, everything(), VE::invalidEmail},
        {"empty address", {.email = "", .emailEnabled = true}, everything(), VE::invalidEmail},
        {"blank password", {.password = " \t\u00a0\u3000", .passwordEnabled = true}, everything(), VE::invalidPassword},
        {"empty password", {.password = "", .passwordEnabled = true}, everything(), VE::invalidPassword},
        {"line-break password", {.password = "\n", .passwordEnabled = true}, everything(), std::nullopt},
        {"padded password", {.password = "  pw  ", .passwordEnabled = true}, everything(), std::nullopt},
        {"password off", {.password = "  ", .passwordEnabled = false}, everything(), std::nullopt},
        {"service has no passwords", {.password = "", .passwordEnabled = true}, noPassword, std::nullopt},
        {"slash in folder", {.destinationFolder = "a/b"}, everything(), VE::invalidFolder},
        {"backslash in folder", {.destinationFolder = "a\\b"}, everything(), VE::invalidFolder},
        {"empty folder", {.destinationFolder = ""}, everything(), std::nullopt},
        {"folder ignored", {.destinationFolder = "a/b"}, noFolder, std::nullopt},
        {"never without expiry", {.expiration = ExpirationOption::never}, noExpiry, std::nullopt},
        {"an hour without expiry", {.expiration = ExpirationOption::oneHour}, noExpiry, VE::expirationNotAllowed},
        {"first failure wins",
         {.expiration = ExpirationOption::oneHour, .password = "", .passwordEnabled = true, .email = "x",
          .emailEnabled = true, .destinationFolder = "/"},
         noExpiry, VE::invalidEmail},
        {"then the password",
         {.expiration = ExpirationOption::oneHour, .password = "", .passwordEnabled = true, .destinationFolder = "/"},
         noExpiry, VE::invalidPassword},
        {"then the folder", {.expiration = ExpirationOption::oneHour, .destinationFolder = "/"}, noExpiry, VE::invalidFolder},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.options.validate(c.caps), c.expected) << c.what << ": got " << name(c.options.validate(c.caps));

    // With expiration supported, each of the choices has to pass.
    for (const ExpirationOption e : json::allCases<ExpirationOption>())
        EXPECT_EQ(ShareOptions{.expiration = e}.validate(everything()), std::nullopt);
}

TEST(ShareOptions, JsonHasEveryFieldAndRequiresThemAll)
{
    const ShareOptions o{LinkType::direct, ExpirationOption::never, "Trip", "", false, true,
                         "a@b.co", true, "hi", true, "Photos"};
    const QJsonObject j = json::encode(o).toObject();
    // All eleven fields are written, even the empty password and the flags that are false.
    EXPECT_EQ(j.size(), 11);
    EXPECT_EQ(j.value("linkType").toString(), QStringLiteral("direct"));
    EXPECT_EQ(j.value("expiration").toString(), QStringLiteral("never"));
    ShareOptions back;
    ASSERT_TRUE(json::decode(j, back));
    EXPECT_EQ(back, o);

    // An empty folder is a valid value, but a missing key is not read as one.
    QJsonObject missing = j;
    missing.remove("destinationFolder");
    EXPECT_FALSE(json::decode(missing, back));

    // Stored names are case-sensitive, so a capitalised one fails both here and in the direct
    // lookup.
    QJsonObject capitalised = j;
    capitalised.insert("linkType", "Page");
    EXPECT_FALSE(json::decode(capitalised, back));
    EXPECT_FALSE(json::fromString<LinkType>(u"Page"));
    // The title is display text and differs from the stored name. "Direct Download" belongs to
    // download, not to the separate link type direct.
    EXPECT_EQ(title(LinkType::download), QStringLiteral("Direct Download"));
}

TEST(ShareOptions, EqualOptionsHashAlikeAndEachFieldCounts)
{
    // The same seed is needed on both sides, since hashes made with different seeds cannot be
    // compared.
    const ShareOptions a{.title = "x", .email = "e"};
    ShareOptions b = a;
    EXPECT_EQ(qHash(a, 7), qHash(b, 7));
    b.createZip = true;
    EXPECT_NE(a, b);
    // The second a is dropped as a duplicate while b stays, because it differs in a single flag.
    const QSet<ShareOptions> set{a, b, a};
    EXPECT_EQ(set.size(), 2);
}
