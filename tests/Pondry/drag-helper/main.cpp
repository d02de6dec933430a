// A stand-in for another program in the end-to-end tests: a plain window at a known place.
// By default it starts a drag of the files named on its command line when pressed; with
// `--urls URL…` of those URLs, as they are written (percent-escapes and all). With
// `--target move|copy FOLDER` it is a drop target instead that answers every drop of files
// with that action, and moves the dropped files into FOLDER when it answers move, as a file
// manager would.
// With `--text TEXT` it starts a drag of that text alone, as an editor does.
// With `--xds save|fail|error|silent NAME` it starts a drag that offers X Direct Save of one
// file it proposes to call NAME, and also the file's bytes; asked to save, it prints the URI it
// was given and answers as told: it writes the file there ("S"), says it cannot ("F"), reports
// an error ("E"), or never answers at all (until its standard input has a line).

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t intern(const char *name)
{
    xcb_connection_t *c = connection();
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Qt's drag source window: the one that owns the drag selection while the drag runs.
xcb_window_t dragSourceWindow()
{
    xcb_connection_t *c = connection();
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, intern("XdndSelection")), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return owner;
}

const QByteArray savedContents = "saved by the source\n";
const QByteArray offeredBytes = "bytes offered by the source\n";

class DirectSaveData final : public QMimeData
{
public:
    explicit DirectSaveData(QString mode)
        : m_mode(std::move(mode))
    {}

    QStringList formats() const override
    {
        return {QStringLiteral("XdndDirectSave0"), QStringLiteral("application/octet-stream")};
    }
    bool hasFormat(const QString &format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString &format, QMetaType) const override
    {
        if (format == QLatin1String("application/octet-stream")) {
            std::printf("bytes asked\n");
            std::fflush(stdout);
            return offeredBytes;
        }
        if (format != QLatin1String("XdndDirectSave0"))
            return {};
        xcb_connection_t *c = connection();
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, dragSourceWindow(), intern("XdndDirectSave0"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        const QByteArray uri = reply ? QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                                                  xcb_get_property_value_length(reply))
                                     : QByteArray();
        std::free(reply);
        std::printf("save asked: %s\n", uri.constData());
        std::fflush(stdout);
        if (m_mode == QLatin1String("save")) {
            QFile file(QUrl::fromEncoded(uri).path());
            if (!file.open(QIODevice::WriteOnly) || file.write(savedContents) != savedContents.size())
                return QByteArray("E");
            return QByteArray("S");
        }
        if (m_mode == QLatin1String("fail"))
            return QByteArray("F");
        if (m_mode == QLatin1String("silent")) {
            char line[16];
            (void)!std::fgets(line, sizeof line, stdin);
        }
        return QByteArray("E");
    }

private:
    QString m_mode;
};

class DirectSaveSource final : public QWidget
{
public:
    DirectSaveSource(QString mode, QString name)
        : m_mode(std::move(mode))
        , m_name(std::move(name))
    {
        setWindowTitle(QStringLiteral("xds-helper"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *drag = new QDrag(this);
        drag->setMimeData(new DirectSaveData(m_mode));
        // The proposed name goes on the source window, which exists once the drag has begun.
        QTimer::singleShot(0, this, [this] {
            const QByteArray name = m_name.toUtf8();
            xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, dragSourceWindow(), intern("XdndDirectSave0"),
                                intern("text/plain"), 8, uint32_t(name.size()), name.constData());
            xcb_flush(connection());
        });
        const Qt::DropAction result = drag->exec(Qt::CopyAction, Qt::CopyAction);
        std::printf("drag ended: %d\n", int(result));
        std::fflush(stdout);
    }

private:
    QString m_mode;
    QString m_name;
};

class DragSource final : public QWidget
{
public:
    explicit DragSource(QList<QUrl> urls, QString text = {})
        : m_urls(std::move(urls))
        , m_text(std::move(text))
    {
        setWindowTitle(QStringLiteral("drag-helper"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *data = new QMimeData;
        if (m_text.isNull())
            data->setUrls(m_urls);
        else
            data->setText(m_text);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("drag ended: %d\n", int(result));
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_urls;
    QString m_text;
};

class DropTarget final : public QWidget
{
public:
    DropTarget(Qt::DropAction answer, QString folder)
        : m_answer(answer)
        , m_folder(std::move(folder))
    {
        setWindowTitle(QStringLiteral("drop-helper"));
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { answer(event); }
    // Said for every position taken, so that a test can let go once the source has heard an answer:
    // a source sends the next position only after the answer to the last one.
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (answer(event)) {
            std::printf("drag over\n");
            std::fflush(stdout);
        }
    }
    void dropEvent(QDropEvent *event) override
    {
        if (!answer(event))
            return;
        int moved = 0;
        if (m_answer == Qt::MoveAction) {
            for (const QUrl &url : event->mimeData()->urls()) {
                const QString path = url.toLocalFile();
                if (QFile::rename(path, QDir(m_folder).filePath(QFileInfo(path).fileName())))
                    ++moved;
            }
        }
        std::printf("dropped: %d %lld moved %d\n", int(m_answer), qlonglong(event->mimeData()->urls().size()), moved);
        std::fflush(stdout);
    }

private:
    bool answer(QDropEvent *event)
    {
        if (!event->mimeData()->hasUrls() || !(event->possibleActions() & m_answer)) {
            event->ignore();
            return false;
        }
        event->setDropAction(m_answer);
        event->accept();
        return true;
    }

    Qt::DropAction m_answer;
    QString m_folder;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    std::unique_ptr<QWidget> window;
    if (arguments.value(0) == QLatin1String("--target") && arguments.size() == 3) {
        const Qt::DropAction answer = arguments.at(1) == QLatin1String("move") ? Qt::MoveAction : Qt::CopyAction;
        window = std::make_unique<DropTarget>(answer, arguments.at(2));
        window->setGeometry(900, 200, 300, 300);
    } else if (arguments.value(0) == QLatin1String("--text") && arguments.size() == 2) {
        window = std::make_unique<DragSource>(QList<QUrl>{}, arguments.at(1));
        window->setGeometry(200, 200, 300, 300);
    } else if (arguments.value(0) == QLatin1String("--xds") && arguments.size() == 3) {
        window = std::make_unique<DirectSaveSource>(arguments.at(1), arguments.at(2));
        window->setGeometry(200, 200, 300, 300);
    } else if (arguments.value(0) == QLatin1String("--urls")) {
        QList<QUrl> urls;
        for (const QString &url : arguments.mid(1))
            urls.append(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode));
        window = std::make_unique<DragSource>(urls);
        window->setGeometry(200, 200, 300, 300);
    } else {
        QList<QUrl> urls;
        for (const QString &path : arguments)
            urls.append(QUrl::fromLocalFile(path));
        window = std::make_unique<DragSource>(urls);
        window->setGeometry(200, 200, 300, 300);
    }
    window->show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
