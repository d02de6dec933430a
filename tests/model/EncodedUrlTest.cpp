#include "model/EncodedUrl.h"
#include "model/Json.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

using namespace pondry;

// An item's URL is held as text and read back as a QUrl whenever it is asked for; what it
// answers must be what the QUrl it was given answers, and what a save and a load of that QUrl
// give, for every kind of URL an item may hold.
TEST(EncodedUrl, AnswersAsTheQUrlItWasMadeFromAndAsASavedAndLoadedOne)
{
    QStringList paths{QStringLiteral("/"), QStringLiteral("/home/someone/draft 1 final.pdf"),
                      QStringLiteral("/tmp/ré sumé/😀.txt"), QStringLiteral("/tmp/100%/x"),
                      QStringLiteral("/tmp/[x]/y;z"), QStringLiteral("/tmp/a\\b"), QStringLiteral("/tmp/dir/"),
                      QStringLiteral("/tmp/q?x#y"), QStringLiteral("/a b/c+d/e%20f"), QStringLiteral("//host/share/x"),
                      QStringLiteral("/x\uFDD0\uFFFE"), QStringLiteral("/x") + QString::fromUcs4(U"\U0001FFFF", 1)};
    for (int c = 1; c < 128; ++c)
        paths << QStringLiteral("/a") + QChar(c) + QStringLiteral("b");
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    urls << QUrl(QStringLiteral("https://example.org/a%20b?q=1#top")) << QUrl(QStringLiteral("file://host/x"))
         << QUrl(QStringLiteral("file:///x?y")) << QUrl(QStringLiteral("mailto:someone@example.org")) << QUrl()
         << QUrl(QStringLiteral("https://bücher.example/ü"));

    for (const QUrl &url : urls) {
        SCOPED_TRACE(qPrintable(url.toString()));
        const EncodedUrl held(url);
        // Through the documents' own spelling, as a save and a load would give it.
        QList<QUrl> loaded;
        ASSERT_TRUE(json::readBytes(json::toBytes(QList<QUrl>{url}), loaded) || url.isEmpty());
        const QUrl saved = url.isEmpty() ? QUrl() : loaded.value(0);

        EXPECT_EQ(held.toUrl(), saved);
        EXPECT_EQ(held.encoded(), json::Codec<QUrl>::encoded(saved));
        EXPECT_EQ(EncodedUrl(held.toUrl()), held) << "made again from what it gives, it is the same text";
        EXPECT_EQ(held.isEmpty(), url.isEmpty());
        EXPECT_EQ(held.isLocalFile(), url.isLocalFile());
        EXPECT_EQ(held.toLocalFile(), saved.toLocalFile());
        EXPECT_EQ(held.fileName(), saved.fileName());
        if (!paths.contains(url.toLocalFile()) || url.toLocalFile().toUcs4().contains(0xFDD0)
            || url.toLocalFile().toUcs4().contains(0x1FFFF)) {
            continue;
        }
        // Apart from noncharacters (which a parsed URL keeps escaped), the very URL it was given.
        EXPECT_EQ(held.toUrl(), url);
        EXPECT_EQ(held.toLocalFile(), url.toLocalFile());
        EXPECT_EQ(held.fileName(), url.fileName());
        EXPECT_TRUE(held == url);
    }
}

// An item read from a document keeps the document's own text for a local file, and any other
// URL is spelled as a save spells it, so a library written again is written the same.
TEST(EncodedUrl, ReadFromADocumentAndWrittenAgainIsTheSameText)
{
    for (const QByteArray &document :
         {QByteArray(R"(["file:\/\/\/home\/someone\/draft%201.pdf","file:///tmp/r%C3%A9sum%C3%A9.txt"])"),
          QByteArray(R"(["https:\/\/example.org\/a%20b?q=1","file:\/\/\/x%5Bb%5D"])")}) {
        SCOPED_TRACE(document.constData());
        QList<EncodedUrl> held;
        QList<QUrl> parsed;
        ASSERT_TRUE(json::readBytes(document, held));
        ASSERT_TRUE(json::readBytes(document, parsed));
        ASSERT_EQ(held.size(), parsed.size());
        for (qsizetype i = 0; i < held.size(); ++i)
            EXPECT_EQ(held[i].toUrl(), parsed[i]);
        EXPECT_EQ(json::toBytes(held), json::toBytes(parsed));
    }
    QList<EncodedUrl> refused;
    for (const QByteArray &document : {QByteArray(R"([""])"), QByteArray(R"(["http://[bad"])"), QByteArray("[7]")})
        EXPECT_FALSE(json::readBytes(document, refused)) << document.constData();
}
