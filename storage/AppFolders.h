#pragma once

#include "model/Json.h"
#include "storage/StorageError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace pondry {

// Where Pondry keeps its files: the data folder with the stores' JSON files at the top and one
// subfolder per kind of content Pondry makes itself. An immutable value; safe from any thread.
class AppFolders
{
public:
    // The content folders; the raw string (json::toString) is the folder's name on disk.
    enum class Kind {
        temporary,
        archives,
        textFiles,
        clipboardImages,
        promises,
        shortcuts,
        actionsOutput,
        logs,
        screenshots,
        deviceInbox, // what other devices sent, as the device link received it
    };

    explicit AppFolders(const QString &root);

    // $XDG_DATA_HOME/Pondry (~/.local/share/Pondry); not created.
    static QString defaultRoot();
    // PONDRY_DATA_DIR when it holds an absolute path, else defaultRoot().
    static QString dataRoot();
    static AppFolders fromEnvironment() { return AppFolders(dataRoot()); }

    const QString &root() const { return m_root; }

    // The path of `name` directly inside the data folder, which is created first, or made
    // owner-only when it exists (0700).
    QString file(const QString &name) const;
    // The kind's folder, created when missing. Creation errors are not reported here: they
    // surface as the error of the write that uses the path.
    QString folder(Kind kind) const;
    // A new folder named by a fresh upper-case UUID inside the kind's folder, so two files
    // of the same name never meet.
    QString uniqueFolder(Kind kind) const;

    // Bytes of the regular files below the kind's folder. Symbolic links count as nothing and
    // are never followed, so a link pointing out of the data folder cannot inflate the figure;
    // a kind folder that is itself a link measures 0.
    qint64 size(Kind kind) const;
    // Removes everything directly inside the kind's folder. Links are removed, never their
    // targets; a kind folder that is itself a link is refused. Stops at the first item that
    // cannot be removed and reports it.
    std::optional<StorageError> empty(Kind kind) const;

    // Writes text as UTF-8 into a unique "Text Files" folder, named `name` or after the first
    // 40 characters of the text's first non-empty line, sanitised, "Text" when nothing is left.
    WriteResult saveText(const QString &text, const std::optional<QString> &name = std::nullopt) const;
    // The same for a text that is valid UTF-8 already, written as it stands: a large text is
    // neither decoded nor encoded again on its way to the file.
    WriteResult saveUtf8Text(const QByteArray &utf8) const;
    // Writes a ".webloc" link file (an XML property list whose "URL" is the link) into a unique
    // "Temporary" folder, named `name`, the link's host or "Link".
    WriteResult saveWebloc(const QUrl &url, const std::optional<QString> &name = std::nullopt) const;
    // Writes bytes into a unique folder of `kind` under the sanitised `name`.
    WriteResult saveData(const QByteArray &bytes, const QString &name, Kind kind) const;

    // What the Advanced settings show beside each folder.
    static QString title(Kind kind);
    static QString description(Kind kind);

    bool operator==(const AppFolders &) const = default;

private:
    QString m_root;
};

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::AppFolders::Kind>
{
    using Kind = pondry::AppFolders::Kind;
    static constexpr std::array entries{std::pair{Kind::temporary, "Temporary"},
                                        std::pair{Kind::archives, "Archives"},
                                        std::pair{Kind::textFiles, "Text Files"},
                                        std::pair{Kind::clipboardImages, "Images from Clipboard"},
                                        std::pair{Kind::promises, "Promises"},
                                        std::pair{Kind::shortcuts, "Shortcuts"},
                                        std::pair{Kind::actionsOutput, "Actions Output"},
                                        std::pair{Kind::logs, "Log Files"},
                                        std::pair{Kind::screenshots, "Screenshots"},
                                        std::pair{Kind::deviceInbox, "PondryDirect"}};
};
