#pragma once

// Desktop entries, mimeapps.list and files in private XDG folders, for the tests that launch
// through GIO. GLib reads the XDG folders once per process, so every test of this program
// shares the one set that is written before GIO is first asked.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pondry::test {

class PrivateApplications
{
public:
    // The folders, set up and made the process's XDG folders on the first call.
    static PrivateApplications &shared()
    {
        static PrivateApplications applications;
        return applications;
    }

    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QString file(const QString &name) const { return path(QStringLiteral("files/") + name); }
    QString applicationsFolder() const { return path(QStringLiteral("data/applications")); }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
    }
    static void writeProgram(const QString &path, const QByteArray &body)
    {
        write(path, body);
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A desktop entry in the private applications folder.
    void entry(const QString &id, const QString &name, const QString &exec, const QString &types = {}) const
    {
        write(applicationsFolder() + u'/' + id,
              ("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec
               + (types.isEmpty() ? QString() : "\nMimeType=" + types) + "\nIcon=" + name.toLower() + '\n')
                  .toUtf8());
    }

    // The "recorder" program: appends one line per run to the file named by its first
    // argument, the rest of its arguments separated by "|" and whether QT_QPA_PLATFORM reached
    // it, in one write, so that launches running at once never mix their lines.
    QString recorder() const { return path(QStringLiteral("recorder")); }

private:
    PrivateApplications()
    {
        const QString data = path(QStringLiteral("data")), config = path(QStringLiteral("config"));
        QDir().mkpath(applicationsFolder());
        QDir().mkpath(config);
        // The system's MIME database without the system's applications.
        QDir().mkpath(path(QStringLiteral("system")));
        QFile::link(QStringLiteral("/usr/share/mime"), path(QStringLiteral("system/mime")));
        QDir().mkpath(path(QStringLiteral("files")));
        for (const auto &[name, value] :
             {std::pair{"XDG_DATA_HOME", data}, std::pair{"XDG_CONFIG_HOME", config},
              std::pair{"XDG_DATA_DIRS", path(QStringLiteral("system"))},
              std::pair{"XDG_CONFIG_DIRS", path(QStringLiteral("system"))}})
            qputenv(name, value.toUtf8());
        writeProgram(recorder(), "#!/bin/sh\nlog=\"$1\"; shift\nline=\n"
                                 "for a in \"$@\"; do line=\"$line|$a\"; done\n"
                                 "printf '%s qpa=%s\\n' \"${line#|}\" \"${QT_QPA_PLATFORM-unset}\" >> \"$log\"\n");

        // "Open With": the launched "application" writes its arguments, one per line, and
        // whether Pondry's own platform variable reached it, to launched-<id>.
        const QString tool = path(QStringLiteral("tool"));
        writeProgram(tool, "#!/bin/sh\nlog=\"$1\"; shift\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done;"
                           " printf 'qpa=%s\\n' \"${QT_QPA_PLATFORM-unset}\"; } > \"$log.tmp\" && mv \"$log.tmp\" \"$log\"\n");
        const auto logged = [&](const QString &id, const QString &name, const QString &types, const QString &codes) {
            entry(id, name, tool + u' ' + path("launched-" + id) + u' ' + codes, types);
        };
        logged("viewer.desktop", "Viewer", "application/pdf;text/plain;", "%F");
        logged("editor.desktop", "Editor", "text/plain;", "%F");
        logged("reader.desktop", "Reader", "application/pdf;", "%U");
        QByteArray cache = "[MIME Cache]\napplication/pdf=reader.desktop;viewer.desktop;\n"
                           "text/plain=editor.desktop;viewer.desktop;\nimage/png=";
        for (int i = 0; i < 24; ++i) {
            const QString id = QStringLiteral("paint%1.desktop").arg(i, 2, 10, QLatin1Char('0'));
            logged(id, QStringLiteral("Paint %1").arg(i), "image/png;", "%F");
            cache += id.toUtf8() + ';';
        }
        // GIO finds the applications of a type through the folder's cache, as
        // update-desktop-database writes it; a default in mimeapps.list needs none.
        write(applicationsFolder() + "/mimeinfo.cache", cache + '\n');

        // Opening: each kind of file, link and folder with a default of its own.
        entry("opener.desktop", "Opener", recorder() + u' ' + path("opened.log") + " %U", "text/csv;");
        entry("browser.desktop", "Browser", recorder() + u' ' + path("browsed.log") + " %u", "x-scheme-handler/https;");
        entry("folders.desktop", "Folders", recorder() + u' ' + path("folders.log") + " %U", "inode/directory;");
        // An application that ends at once with a failure of its own.
        writeProgram(path("broken"), "#!/bin/sh\nexit 1\n");
        entry("broken.desktop", "Broken", path("broken") + " %F");
        // An application that runs until the test lets it end, and then fails.
        writeProgram(path("lingering"), ("#!/bin/sh\ntouch '" + path("lingering.started") + "'\nwhile [ ! -e '"
                                         + path("lingering.go") + "' ]; do sleep 0.05; done\ntouch '"
                                         + path("lingering.ended") + "'\nexit 3\n")
                                            .toUtf8());
        entry("lingering.desktop", "Lingering", path("lingering") + " %F", "text/calendar;");
        write(config + "/mimeapps.list",
              "[Default Applications]\ntext/plain=editor.desktop\napplication/pdf=reader.desktop\n"
              "text/csv=opener.desktop\nx-scheme-handler/https=browser.desktop\ninode/directory=folders.desktop\n"
              "text/calendar=lingering.desktop\n");

        write(file("notes.txt"), "plain words\n");
        write(file("paper.pdf"), "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n");
        write(file("picture.png"), QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
        write(file("$(touch owned) 'a b'.txt"), "hostile name\n");
        for (const char *name : {"a b.csv", "-c.csv", "meeting.ics", "letter.odt"})
            write(file(QString::fromLatin1(name)), "x\n");
    }

    QTemporaryDir m_root;
};

} // namespace pondry::test
