/*
 * Checks direct save, where a drop source proposes a file name and writes the file itself, without
 * a real drag. Two table-driven tests cover the name's path from raw bytes through decodeName to
 * the cleaned result of safeName. The other two cover which formats a snapshot may fetch from a
 * source, using a fake that logs requests, and how a receiver reports failure when it has no
 * source.
 */
#include "DragDrop/DirectSaveReceiver.h"
#include "DragDrop/PasteboardSnapshot.h"
#include "platform/DirectSaveTransfer.h"

#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pondry::test {
namespace {

TEST(DirectSaveTest, AProposedNameBecomesOnePlainNameThatStaysInTheFolder)
{
    struct Case
    {
        QString proposed;
        QString expected;
    };
    // Separators and control characters become dashes, NUL is dropped, and only a leading dot
    // becomes an underscore. So "../../.bashrc" gives "_.-..-.bashrc": the later dots may stay
    // because no slash is left to make them path steps. A name with nothing but whitespace falls
    // back to "Untitled".
    const Case cases[] = {
        {QStringLiteral("Quarterly report.pdf"), QStringLiteral("Quarterly report.pdf")},
        {QStringLiteral("../../.bashrc"), QStringLiteral("_.-..-.bashrc")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("-etc-passwd")},
        {QStringLiteral(".."), QStringLiteral("_.")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral(".hidden"), QStringLiteral("_hidden")},
        {QStringLiteral("  \t "), QStringLiteral("Untitled")},
        {QString(), QStringLiteral("Untitled")},
        {QString::fromUtf8("a\0b", 3), QStringLiteral("ab")},
        // Control characters a source may propose: a line break, an escape sequence.
        {QStringLiteral("line1\nline2.txt"), QStringLiteral("line1-line2.txt")},
        {QStringLiteral("\x1b]0;title\x07name.txt"), QStringLiteral("-]0;title-name.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.proposed.toStdString());
        EXPECT_EQ(DirectSaveTransfer::safeName(c.proposed), c.expected);
    }
    // The limit counts UTF-8 bytes, not characters: 300 two-byte letters make 600 bytes, so at
    // most 100 of them fit in 200.
    const QString name = DirectSaveTransfer::safeName(QString(300, QChar(0x00E9)));
    EXPECT_LE(name.toUtf8().size(), 200);
    EXPECT_FALSE(name.isEmpty());
}

TEST(DirectSaveTest, TheProposedNameIsReadInItsCharsetAndLatin1WhenItNamesNone)
{
    const QByteArray utf8 = QStringLiteral("Caf\u00e9.txt").toUtf8();
    const QByteArray latin1 = QStringLiteral("Caf\u00e9.txt").toLatin1();
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QByteArray type;
    };
    // Undeclared bytes can be told apart because Latin-1 stores the accented letter as the single
    // byte E9, which is not valid UTF-8 before a dot. In the last case the explicit length 5 keeps
    // the NUL and "junk" in the array, so decoding has to stop at the NUL.
    const Case cases[] = {
        {"declared UTF-8", utf8, "text/plain;charset=UTF-8"},
        {"declared Latin-1", latin1, "text/plain;charset=ISO-8859-1"},
        {"undeclared but valid UTF-8", utf8, "text/plain"},
        {"undeclared Latin-1", latin1, "text/plain"},
        {"ended by a NUL", utf8 + QByteArray("\0junk", 5), "text/plain"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DirectSaveTransfer::decodeName(c.bytes, c.type), QStringLiteral("Caf\u00e9.txt"));
    }
}

// Asking a direct-save source for its format is what makes it save, so the drop's copy never
// does; its raw bytes are the fallback and are only fetched when it cannot save.
class RecordingData final : public QMimeData
{
public:
    QStringList offered;
    // Mutable because retrieveData is const yet must log each request.
    mutable QStringList asked;

    QStringList formats() const override { return offered; }
    // Answers from the list, so merely checking for a format is not logged as a fetch.
    bool hasFormat(const QString &format) const override { return offered.contains(format); }

protected:
    QVariant retrieveData(const QString &format, QMetaType) const override
    {
        asked.append(format);
        return QByteArray("data");
    }
};

TEST(DirectSaveTest, TheDropsCopyNeverAsksADirectSaveSourceToSave)
{
    RecordingData promised;
    promised.offered = {QStringLiteral("XdndDirectSave0"), QStringLiteral("application/octet-stream"),
                        QStringLiteral("text/plain")};
    const PasteboardSnapshot snapshot = PasteboardSnapshot::of(&promised);
    // Compares the whole list, so a repeated fetch of the text would fail too.
    EXPECT_EQ(promised.asked, QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(snapshot.formatNames(), QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(DirectSaveReceiver::promisesOf(&promised).size(), 1);

    // Without direct save, raw bytes are content like any other.
    RecordingData plain;
    plain.offered = {QStringLiteral("application/octet-stream")};
    EXPECT_EQ(PasteboardSnapshot::of(&plain).formatNames(), plain.offered);
    EXPECT_TRUE(DirectSaveReceiver::promisesOf(&plain).isEmpty());
}

TEST(DirectSaveTest, ADropWithoutAnXSourceFailsAtOnceInsteadOfWaiting)
{
    QTemporaryDir folder;
    DirectSaveReceiver receiver(std::nullopt, true);
    int calls = 0;
    std::optional<QString> error;
    receiver.receive(folder.path(), [&](const QString &path, const std::optional<QString> &why) {
        ++calls;
        EXPECT_TRUE(path.isEmpty());
        error = why;
    });
    // No event loop runs after receive, so the callback must have fired before it returned, and
    // exactly once.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(error.has_value());
}

} // namespace
} // namespace pondry::test
