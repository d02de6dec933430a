/*
 * Pins down the texts and equality rules of the API and share errors, the parsing of S3 error
 * bodies, and two small value types. A share error can wrap an API error, so several checks follow
 * text and cancellation through that wrapping. The tests are independent and compare values built
 * in place, without any network.
 */
#include "api/APIError.h"
#include "api/DeviceKind.h"
#include "api/S3ErrorParser.h"
#include "api/ShareError.h"
#include "api/UploadProgress.h"

#include <gtest/gtest.h>

using namespace pondry;

TEST(APIErrorTest, DescriptionsAreTheUserTexts)
{
    EXPECT_EQ(APIError::network(QStringLiteral("offline")).errorDescription(),
              QStringLiteral("Pondry couldn't connect (offline). Make sure you're online and try again."));
    // A server message is shown as it stands, without the status 500.
    EXPECT_EQ(APIError::server(500, QStringLiteral("boom")).errorDescription(), QStringLiteral("boom"));
    EXPECT_EQ(APIError::storage(QStringLiteral("AccessDenied"), QStringLiteral("Access Denied")).errorDescription(),
              QStringLiteral("Access Denied (AccessDenied)"));
    // The storage text is the message, a space and the code in parentheses, so an empty message
    // leaves a leading space.
    EXPECT_EQ(APIError::storage(QStringLiteral("Unknown"), QString()).errorDescription(), QStringLiteral(" (Unknown)"));
    EXPECT_EQ(APIError::invalidResponse(QStringLiteral("not HTTP")).errorDescription(),
              QStringLiteral("Unexpected response: not HTTP"));
    EXPECT_EQ(APIError::cancelled().errorDescription(), QStringLiteral("Cancelled"));
}

TEST(APIErrorTest, EqualityComparesCaseAndEveryPayloadField)
{
    const QString m = QStringLiteral("m");
    EXPECT_EQ(APIError::server(400, m), APIError::server(400, m));
    // The third argument is optional but takes part in equality, so leaving it out differs from
    // passing "c".
    EXPECT_NE(APIError::server(400, m), APIError::server(400, m, QStringLiteral("c")));
    EXPECT_NE(APIError::server(400, m), APIError::server(401, m));
    // The same payload under two different cases must not compare equal.
    EXPECT_NE(APIError::network(m), APIError::invalidResponse(m));
    EXPECT_NE(APIError::network(m), APIError::network(QStringLiteral("M")));
    EXPECT_EQ(APIError::cancelled(), APIError::cancelled());
    EXPECT_TRUE(APIError::cancelled().isCancelled());
    EXPECT_FALSE(APIError::network(m).isCancelled());
}

TEST(ShareErrorTest, Messages)
{
    using V = ShareOptions::ValidationError;
    // Each row pairs an error with its complete text. A wrapped API error shows its own
    // description unchanged, and the texts given to other and UnsupportedFiles also pass through
    // as they are, while TooManyItems puts its limit of 10 into the sentence.
    const struct
    {
        ShareError error;
        QString text;
    } cases[] = {
        {ShareError::validation(V::invalidEmail), QStringLiteral("That email address doesn't look right.")},
        {ShareError::validation(V::invalidPassword), QStringLiteral("Enter a password, or turn password protection off.")},
        {ShareError::validation(V::invalidFolder), QStringLiteral("Folder names cannot contain slashes.")},
        {ShareError::validation(V::expirationNotAllowed),
         QStringLiteral("This service does not allow an expiration date for public links.")},
        {ShareError(ShareError::TooManyItems{10}), QStringLiteral("You can share at most 10 items at once.")},
        {ShareError::notConfigured(QStringLiteral("Dropbox")), QStringLiteral("Set up Dropbox in Settings \u203a Services first.")},
        {ShareError::passwordNotSupported(QStringLiteral("Dropbox")),
         QStringLiteral("This account can't put a password on links (that needs a paid Dropbox plan). Turn the "
                        "password off and try again.")},
        {ShareError(APIError::invalidResponse(QStringLiteral("no link"))), QStringLiteral("Unexpected response: no link")},
        {ShareError::other(QStringLiteral("as is")), QStringLiteral("as is")},
        {ShareError(ShareError::UnsupportedFiles{QStringLiteral("Only images.")}), QStringLiteral("Only images.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.error.errorDescription(), c.text);

    // The limit is 250 * 1024 * 1024 bytes. Only the text around the formatted size is compared,
    // so the way the size is written may change without breaking this test.
    const QString large = ShareError(ShareError::ItemTooLarge{QStringLiteral("big.mov"), 262144000}).errorDescription();
    EXPECT_TRUE(large.startsWith(QStringLiteral("big.mov is larger than the "))) << large.toStdString();
    EXPECT_TRUE(large.endsWith(QStringLiteral(" limit.")));
}

TEST(ShareErrorTest, EqualityAndCancellation)
{
    EXPECT_EQ(ShareError::notConfigured(QStringLiteral("A")), ShareError::notConfigured(QStringLiteral("A")));
    EXPECT_NE(ShareError::notConfigured(QStringLiteral("A")), ShareError::other(QStringLiteral("A")));
    // Cancellation has one representation: wrapping a cancelled API error equals the share error's
    // own cancelled value, so callers can ask isCancelled() whichever way it arose.
    EXPECT_EQ(ShareError(APIError::cancelled()), ShareError::cancelled());
    EXPECT_TRUE(ShareError::cancelled().isCancelled());
    EXPECT_FALSE(ShareError(APIError::network(QStringLiteral("x"))).isCancelled());
    // Same name, different limit: both fields of the payload count.
    EXPECT_NE(ShareError(ShareError::ItemTooLarge{QStringLiteral("a"), 1}),
              ShareError(ShareError::ItemTooLarge{QStringLiteral("a"), 2}));
}

TEST(S3ErrorParserTest, ReadsCodeAndMessage)
{
    // A successful parse gives a pair, the code first and the message second.
    const auto parsed = S3ErrorParser::parse(
        "<?xml version=\"1.0\"?><Error><Code>NoSuchBucket</Code><Message>The specified bucket does not exist</Message></Error>");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first, QStringLiteral("NoSuchBucket"));
    EXPECT_EQ(parsed->second, QStringLiteral("The specified bucket does not exist"));

    // An Error element without children still counts as an S3 error. The code becomes "Unknown"
    // and the message stays empty, the same pair whose description is checked above as "
    // (Unknown)".
    const auto empty = S3ErrorParser::parse("<Error></Error>");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->first, QStringLiteral("Unknown"));
    EXPECT_EQ(empty->second, QString());

    // None of these three gives a result: JSON is not XML, the bytes ff fe are not valid UTF-8,
    // and XML element names are case-sensitive, so a lowercase error element does not match.
    EXPECT_FALSE(S3ErrorParser::parse("{\"Error\":{\"Code\":\"x\"}}"));
    EXPECT_FALSE(S3ErrorParser::parse("<Error>\xff\xfe</Error>"));
    EXPECT_FALSE(S3ErrorParser::parse("<error><code>x</code></error>"));
}

TEST(DeviceKindTest, RawValuesAreExact)
{
    // Decoding takes the exact raw string and encoding gives the same one back. A string that
    // matches no raw value yields no value instead of a default kind.
    EXPECT_EQ(json::fromString<DeviceKind>(u"ipad"), DeviceKind::ipad);
    EXPECT_FALSE(json::fromString<DeviceKind>(u"iPhone"));
    EXPECT_EQ(json::encode(DeviceKind::ipad).toString(), QStringLiteral("ipad"));
}

TEST(UploadProgressTest, EqualWhenEveryFieldIs)
{
    using P = UploadProgress::Phase;
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ((UploadProgress{P::uploading, 1, 2}), (UploadProgress{P::uploading, 1, 2}));
    // Only the phase differs here, so equal counts alone must not make two progress values equal.
    EXPECT_NE((UploadProgress{P::uploading, 1, 2}), (UploadProgress{P::finalizing, 1, 2}));
}
