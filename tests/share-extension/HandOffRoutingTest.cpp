// The hand-off URL read back by the router that receives it, through the same parsing a
// `pondry URL` start and the D-Bus OpenUrl call use.

#include "HandOffUrl.h"
#include "Shell/UrlRouter.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

TEST(HandOffRouting, PathsComeBackExactlyAsTheyWent)
{
    const QStringList paths{
        "/home/u/a.txt",
        "/home/u/b c.pdf",
        "/home/u/R&D #1 + 100%.txt",
        "/home/u/a=b?c;d,e",
        "/home/u/%41%2F already encoded",
        "/home/u/Ünïcødé 文件 🐟.md",
        "/home/u/tab\tand\nnewline",
    };
    const QUrl url(HandOffUrl::build(paths));
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(UrlRouter::routeOf(url), "shelf/add");
    QStringList files;
    for (const UrlRouter::QueryItem &item : UrlRouter::queryItems(url)) {
        EXPECT_EQ(item.first, "file");
        files.append(item.second.value_or("<none>"));
    }
    EXPECT_EQ(files, paths);
}

} // namespace
