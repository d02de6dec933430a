// A stand-in for another program in the end-to-end tests: a plain window at a known place.
// By default it starts a drag of the files named on its command line when pressed. With
// `--target move|copy FOLDER` it is a drop target instead that answers every drop of files
// with that action, and moves the dropped files into FOLDER when it answers move, as a file
// manager would.

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

class DragSource final : public QWidget
{
public:
    explicit DragSource(QList<QUrl> urls)
        : m_urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("drag-helper"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *data = new QMimeData;
        data->setUrls(m_urls);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("drag ended: %d\n", int(result));
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_urls;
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
    void dragMoveEvent(QDragMoveEvent *event) override { answer(event); }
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
