#include "Shell/CommandLine.h"

#include "Pondry/Common/ShellDoubles.h"

#include <gtest/gtest.h>

using namespace pondry;
using K = LaunchRequest::Kind;

namespace {
LaunchRequest parse(std::initializer_list<const char *> args)
{
    QStringList list;
    for (const char *a : args)
        list.append(QString::fromUtf8(a));
    return CommandLine::parse(list, QStringLiteral("/home/me/work"));
}
} // namespace

TEST(CommandLine, FormsAndTheirRequests)
{
    EXPECT_EQ(parse({}).kind, K::launch);
    EXPECT_EQ(parse({"--help"}).kind, K::help);
    EXPECT_EQ(parse({"--reopen"}).kind, K::reopen);
    EXPECT_EQ(parse({"--quit"}).kind, K::quit);
    EXPECT_EQ(parse({"--new-shelf"}).kind, K::newShelf);
    EXPECT_EQ(parse({"--paste-into-new-shelf"}).kind, K::pasteIntoNewShelf);
    EXPECT_EQ(parse({"--bring-back-last-shelf"}).kind, K::bringBackLastShelf);

    const LaunchRequest urls = parse({"pondry://settings", "pondry://shelf/new"});
    EXPECT_EQ(urls.kind, K::openUrls);
    EXPECT_EQ(urls.urls, (QStringList{"pondry://settings", "pondry://shelf/new"}));

    const LaunchRequest take = parse({"--take-files-from-shelf", "--close-shelf"});
    EXPECT_EQ(take.kind, K::takeFilesFromShelf);
    EXPECT_TRUE(take.closeShelf);
}

TEST(CommandLine, FilesAreMadeAbsoluteAgainstTheCallersFolder)
{
    // The running instance has a working folder of its own.
    const LaunchRequest add = parse({"--add", "notes.txt", "/tmp/a b.png", "../up", "file:///tmp/x%20y"});
    EXPECT_EQ(add.kind, K::addFiles);
    EXPECT_EQ(add.files, (QStringList{"/home/me/work/notes.txt", "/tmp/a b.png", "/home/me/up", "/tmp/x y"}));

    const LaunchRequest put = parse({"--put-files-on-shelf", "--new-shelf", "--", "--odd-name"});
    EXPECT_EQ(put.kind, K::putFilesOnShelf);
    EXPECT_TRUE(put.newShelf);
    EXPECT_EQ(put.files, QStringList{"/home/me/work/--odd-name"});
}

// A file URL is read as a pasted one is: any case of the scheme, no host or "localhost". One
// with a fragment or a query is refused, naming it, instead of naming the folder before its
// "#"; in a plain path "#" and "?" are part of the name. So is one whose name no file can
// have.
TEST(CommandLine, FileUrlsAreReadAsThePasteboardReadsThem)
{
    struct Case
    {
        const char *argument;
        const char *file;  // what --add is handed, or nothing
        const char *error; // else the refusal
    };
    const Case cases[] = {
        {"file:///tmp/docs/%231%20notes.txt", "/tmp/docs/#1 notes.txt", nullptr},
        {"/tmp/docs/#1 notes.txt", "/tmp/docs/#1 notes.txt", nullptr},
        {"docs/#1 notes?.txt", "/home/me/work/docs/#1 notes?.txt", nullptr},
        {"file://localhost/tmp/x%20y", "/tmp/x y", nullptr},
        {"FILE:///tmp/x", "/tmp/x", nullptr},
        {"File://LocalHost/tmp/x", "/tmp/x", nullptr},
        {"file:///tmp/docs/#1 notes.txt",
         nullptr,
         "“file:///tmp/docs/#1 notes.txt” can't be added: a file URL has no fragment (“#1 notes.txt”); a “#” in a "
         "name is written %23."},
        {"file:///tmp/docs/#", nullptr, "no fragment (“#”)"},
        {"file:///tmp/docs/what?.txt", nullptr, "a file URL has no query (“?.txt”); a “?” in a name is written %3F."},
        {"file://otherhost/tmp/x", nullptr, "“file://otherhost/tmp/x” can't be added: it names a file on another computer"},
        {"file:notes.txt", nullptr, "it names no full path"},
        // No name holds a NUL or a "/": escaped, the one would end the name early where the
        // system reads it, the other make a folder of part of it.
        {"file:///tmp/docs/id_secret%00.png", nullptr,
         "“file:///tmp/docs/id_secret%00.png” can't be added: no file name holds an escaped NUL (%00)."},
        {"file:///tmp/docs/a%2Fb.txt", nullptr, "“file:///tmp/docs/a%2Fb.txt” can't be added: no file name holds an escaped “/” (%2F)."},
        {"file:///tmp/docs/..%2F..%2Fetc/passwd", nullptr, "no file name holds an escaped “/” (%2F)"},
        {"file:///tmp/docs/a%2fb.txt", nullptr, "no file name holds an escaped “/” (%2F)"},
        {"file:///tmp/caf%E9.txt", nullptr, "“file:///tmp/caf%E9.txt” can't be added: its name is not valid UTF-8."},
        // An escaped "%" is only a "%" of the name.
        {"file:///tmp/docs/a%252Fb%2500.txt", "/tmp/docs/a%2Fb%00.txt", nullptr},
        {"file:///tmp/caf%C3%A9.txt", "/tmp/café.txt", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        for (const char *command : {"--add", "--put-files-on-shelf", "--create-share-link"}) {
            const LaunchRequest r = parse({command, "/tmp/first", c.argument});
            if (c.file) {
                EXPECT_EQ(r.files, (QStringList{"/tmp/first", QString::fromUtf8(c.file)})) << qPrintable(r.error);
            } else {
                EXPECT_EQ(r.kind, K::invalid);
                EXPECT_TRUE(r.files.isEmpty());
                EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.error))) << qPrintable(r.error);
            }
        }
    }
}

TEST(CommandLine, ShareLinkOptionsDefaultAsTheActionDoes)
{
    const LaunchRequest plain = parse({"--create-share-link", "/tmp/a"});
    EXPECT_EQ(plain.linkType, "page");
    EXPECT_EQ(plain.expiration, "oneWeek");
    EXPECT_TRUE(plain.copyLink);
    EXPECT_TRUE(plain.linkTitle.isEmpty());

    const LaunchRequest full = parse({"--create-share-link", "--link-title", "Holiday", "--link-type", "direct",
                                      "--expiration", "never", "--no-copy-link", "/tmp/a"});
    EXPECT_EQ(full.linkTitle, "Holiday");
    EXPECT_EQ(full.linkType, "direct");
    EXPECT_EQ(full.expiration, "never");
    EXPECT_FALSE(full.copyLink);
}

// The launcher's "Add to a Pondry Shelf" runs `pondry --add %F`, with no files when it is chosen
// from the menu: Pondry then offers a file chooser.
TEST(CommandLine, AddWithNoFilesAsksPondryToOfferAChooser)
{
    const LaunchRequest add = CommandLine::parse(QStringList{"--add"}, QStringLiteral("/"));
    EXPECT_EQ(add.kind, K::addFiles);
    EXPECT_TRUE(add.files.isEmpty());
}

TEST(CommandLine, RefusesWhatItCannotCarry)
{
    const std::vector<std::vector<const char *>> refused{
        {"--frobnicate"},
        {"--put-files-on-shelf"},                    // no files
        {"--quit", "/tmp/a"},                        // takes no files
        {"--new-shelf", "--close-shelf"},            // option of another action
        {"--create-share-link", "--link-type", "Page", "/tmp/a"}, // raw values are case-sensitive
        {"--create-share-link", "--expiration"},     // value missing
        {"pondry://settings", "--quit"},             // options after URLs
    };
    for (const auto &args : refused) {
        QStringList list;
        for (const char *a : args)
            list.append(QString::fromUtf8(a));
        const LaunchRequest r = CommandLine::parse(list, QStringLiteral("/"));
        EXPECT_EQ(r.kind, K::invalid) << qPrintable(list.join(' '));
        EXPECT_FALSE(r.error.isEmpty());
    }
}

TEST(CommandLine, WhatWouldDoNothingIsRefusedWithTheReason)
{
    // A file where a URL belongs would be ignored by the running Pondry.
    const LaunchRequest file = parse({"/etc/hostname"});
    EXPECT_EQ(file.kind, K::invalid);
    EXPECT_TRUE(file.error.contains("“/etc/hostname” is not a pondry:// URL")) << qPrintable(file.error);
    EXPECT_TRUE(file.error.contains("--add")) << qPrintable(file.error);
    EXPECT_EQ(parse({"pondry://settings", "https://example.com/"}).kind, K::invalid);

    // A name that is not UTF-8 cannot be carried: it is named, escaped, instead of turning into
    // another name of replacement characters.
    const LaunchRequest bad = CommandLine::parse(QList<QByteArray>{"--add", "/tmp/ok.txt", "/tmp/caf\xe9\n.txt"},
                                                 QStringLiteral("/"));
    EXPECT_EQ(bad.kind, K::invalid);
    EXPECT_EQ(bad.error, "“/tmp/caf\\xe9\\n.txt” can't be added: its name is not valid UTF-8.");

    const LaunchRequest good = CommandLine::parse(QList<QByteArray>{"--add", "caf\xc3\xa9.txt"}, QStringLiteral("/tmp"));
    EXPECT_EQ(good.kind, K::addFiles);
    EXPECT_EQ(good.files, QStringList{QStringLiteral("/tmp/café.txt")});
}
